/*
 * Holds the link's meridian flip question and turns the dialog's buttons into a
 * MeridianFlipAnswer. initialise fills the three texts and enables "without flip" only for
 * questions 2 and 3. onCommand returns the answer that ends the dialog, or nothing to keep it
 * open.
 */
#include "ui/meridian_flip_dialog.h"

namespace qv2::ui {

namespace {

namespace ids = meridian_dialog;

constexpr const char* kWestSide = "West side: Scope looks to east.";
constexpr const char* kEastSide = "East side: Scope looks to west.";
constexpr const char* kFlipRecommended = "Meridian flip recommended.";
constexpr const char* kFlipNeeded = "Meridian flip needed.";

struct QuestionTexts {
    const char* present;
    const char* target;
    const char* advice;
};

// Picks present side, target side and advice for the question. Codes 2 and 4 read west then east,
// and 3 and 5 read east then west. Any other code shows east for both, with the flip needed.
QuestionTexts textsFor(int32_t question) {
    switch (question) {
        case 2:
            return {kWestSide, kEastSide, kFlipRecommended};
        case 3:
            return {kEastSide, kWestSide, kFlipRecommended};
        case 4:
            return {kWestSide, kEastSide, kFlipNeeded};
        case 5:
            return {kEastSide, kWestSide, kFlipNeeded};
        default:
            return {kEastSide, kEastSide, kFlipNeeded};
    }
}

}  // namespace

bool MeridianFlipDialog::withoutFlipAllowed() const {
    return question_ == 2 || question_ == 3;
}

void MeridianFlipDialog::initialise(iView& view) {
    // Starts from cancelling, so answer() reads kCancelPositioning until a button ends the dialog
    // otherwise.
    answer_ = kCancelPositioning;
    const QuestionTexts texts = textsFor(question_);
    view.setText(ids::kPresentState, texts.present);
    view.setText(ids::kTargetState, texts.target);
    view.setText(ids::kAdvice, texts.advice);
    view.setEnabled(ids::kWithoutFlip, withoutFlipAllowed());
}

std::optional<int32_t> MeridianFlipDialog::onCommand(iView&, ControlId id) {
    switch (id) {
        case ids::kWithFlip:
            answer_ = kWithFlip;
            return answer_;
        case ids::kWithoutFlip:
            // Only reachable while the button is enabled; a flip that is needed cannot be skipped.
            if (!withoutFlipAllowed()) return std::nullopt;
            answer_ = kWithoutFlip;
            return answer_;
        case ids::kCancelPositioning:
        // kCancelCommand ends the dialog the same way as the Cancel button does.
        case kCancelCommand:
            answer_ = kCancelPositioning;
            return answer_;
        default:
            return std::nullopt;  // Enter among them: the operator must choose
    }
}

}  // namespace qv2::ui
