// The controls of the four dialog templates, in their groups, order and texts.
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/control_ids.h"
#include "ui/product_info.h"
#include "ui/qt/dialog_window.h"
#include "ui/qt/form_widgets.h"
#include "ui/qt/link_label.h"

namespace qv2::ui::qt {

namespace {

// Scale handed to makeBold for the fine adjust dialog's channel label; kHeadingFontScale is for
// the about dialog's heading.
constexpr double kChannelFontScale = 1.8;
constexpr double kHeadingFontScale = 1.4;
// Samples handed to editField and readOnlyField. Count fields get kCountSample, offset counts and
// arcseconds kOffsetSample, degree fields kDmsSample.
constexpr const char* kCountSample = "0000";
constexpr const char* kOffsetSample = "4294967295";
constexpr const char* kDmsSample = "+000:00:00";

// Ok comes first. The trailing stretch holds both buttons at the left.
QHBoxLayout* okCancelRow(QPushButton* ok, QPushButton* cancel) {
    auto* row = new QHBoxLayout;
    row->addWidget(ok);
    row->addWidget(cancel);
    row->addStretch();
    return row;
}

}  // namespace

// Builds one group per axis through addAxis, RA on the left and Dec on the right, each binding
// five controls to its own ids. Ok and Cancel go through bindButton, so their clicks reach
// command().
void DialogWindow::buildEncoderFormat() {
    namespace ids = format_dialog;
    setWindowTitle(toQString(kEncoderFormatTitle));

    auto* axes = new QHBoxLayout;
    const auto addAxis = [&](const char* title, ControlId invert, ControlId gray, ControlId bitsPerRev,
                             ControlId revBits, ControlId leadingBits) {
        auto* group = new QGroupBox(title);
        auto* grid = new QGridLayout(group);
        auto* invertBox = new QCheckBox("Invert data");
        auto* grayBox = new QCheckBox("Gray format");
        grid->addWidget(invertBox, 0, 0, 1, 2);
        grid->addWidget(grayBox, 1, 0, 1, 2);
        // Row 2 stays empty, one check box high, as a gap between the check boxes and the count
        // rows that start at row 3.
        grid->setRowMinimumHeight(2, invertBox->sizeHint().height());
        const std::pair<const char*, ControlId> counts[] = {
            {"Bits per one revolution:", bitsPerRev},
            {"Bits for revolutions:", revBits},
            {"Leading bits:", leadingBits},
        };
        int row = 3;
        for (const auto& [caption, id] : counts) {
            QLineEdit* field = editField(kCountSample);
            // A count field grows to no more than twice its minimum width.
            field->setMaximumWidth(field->minimumWidth() * 2);
            grid->addWidget(captionLabel(caption), row, 0);
            grid->addWidget(field, row, 1);
            bind(id, field);
            ++row;
        }
        // The row below the last field takes any extra height, keeping the fields at the top of
        // the group.
        grid->setRowStretch(row, 1);
        bind(invert, invertBox);
        bind(gray, grayBox);
        axes->addWidget(group);
    };
    addAxis("RA", ids::kRaInvertData, ids::kRaGrayFormat, ids::kRaBitsPerRev, ids::kRaRevBits,
            ids::kRaLeadingBits);
    addAxis("Dec", ids::kDecInvertData, ids::kDecGrayFormat, ids::kDecBitsPerRev, ids::kDecRevBits,
            ids::kDecLeadingBits);

    auto* ok = new QPushButton("Ok");
    auto* cancel = new QPushButton("Cancel");
    bindButton(ids::kOk, ok);
    bindButton(ids::kCancel, cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(axes);
    layout->addLayout(okCancelRow(ok, cancel));
}

// Builds a grid with captions in column 0 and the system, arcseconds and degree columns from
// column 1 on. Rows 2 and 3 hold the original and new offsets, all read-only. The channel label
// starts as "RA" and is bound to kChannel.
void DialogWindow::buildFineAdjust() {
    namespace ids = fine_adjust_dialog;
    setWindowTitle(toQString(kFineAdjustTitle));

    auto* channel = new QLabel("RA");
    makeBold(channel, kChannelFontScale);
    bind(ids::kChannel, channel);

    auto* values = new QGridLayout;
    values->addWidget(captionLabel("Selected channel:"), 0, 0);
    values->addWidget(channel, 0, 1);
    values->addWidget(headingLabel("System"), 1, 1);
    values->addWidget(headingLabel("Arcseconds"), 1, 2);
    values->addWidget(headingLabel("Degs / min / sec"), 1, 3);
    // Each row binds its three fields left to right, so column 1 is counts, 2 arcseconds and 3
    // degrees.
    const auto addRow = [&](int row, const char* caption, ControlId counts, ControlId arcsec, ControlId dms) {
        values->addWidget(captionLabel(caption), row, 0);
        const std::pair<ControlId, const char*> fields[] = {
            {counts, kOffsetSample}, {arcsec, kOffsetSample}, {dms, kDmsSample}};
        int column = 1;
        for (const auto& [id, sample] : fields) {
            QLineEdit* field = readOnlyField(sample);
            values->addWidget(field, row, column++);
            bind(id, field);
        }
    };
    addRow(2, "Original offset:", ids::kOriginalCounts, ids::kOriginalArcsec, ids::kOriginalDms);
    addRow(3, "New offset:", ids::kNewCounts, ids::kNewArcsec, ids::kNewDms);

    static constexpr const char* kSteps[ids::kStepCount] = {"0.1 sec", "1 sec", "10 secs", "1 min",
                                                            "10 mins", "1 deg", "10 degs"};
    auto* steps = new QGridLayout;
    // Column i stacks the plus step over the minus step. For i = 3, "+ 1 min" is bound to
    // kFirstPlusStep + 3 and "- 1 min" to kFirstMinusStep + 3.
    for (int i = 0; i < ids::kStepCount; ++i) {
        auto* plus = new QPushButton(QString("+ ") + kSteps[i]);
        auto* minus = new QPushButton(QString("- ") + kSteps[i]);
        steps->addWidget(plus, 0, i);
        steps->addWidget(minus, 1, i);
        bindButton(ids::kFirstPlusStep + i, plus);
        bindButton(ids::kFirstMinusStep + i, minus);
    }

    auto* ok = new QPushButton("Ok");
    auto* cancel = new QPushButton("Cancel");
    bindButton(ids::kOk, ok);
    bindButton(ids::kCancel, cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(values);
    // Half a line of the enlarged channel font separates the values from the step buttons.
    layout->addSpacing(channel->fontMetrics().height() / 2);
    layout->addLayout(steps);
    layout->addLayout(okCancelRow(ok, cancel));
}

// Builds three read-only state rows and three stacked buttons. Every field gets the same sample
// text as the first pier-side choice's text.
void DialogWindow::buildMeridianFlip() {
    namespace ids = meridian_dialog;
    setWindowTitle(toQString(kMeridianFlipTitle));

    auto* heading = headingLabel("Positioning with Meridian flip");
    auto* states = new QGridLayout;
    const std::pair<const char*, ControlId> rows[] = {
        {"Present state:", ids::kPresentState},
        {"Target state:", ids::kTargetState},
        {"Optional:", ids::kAdvice},
    };
    int row = 0;
    for (const auto& [caption, id] : rows) {
        QLineEdit* field = readOnlyField("East side: Scope looks to west.");
        states->addWidget(captionLabel(caption), row, 0);
        states->addWidget(field, row, 1);
        bind(id, field);
        ++row;
    }

    auto* withFlip = new QPushButton("Positioning with Meridian flip");
    auto* withoutFlip = new QPushButton("Positioning without Meridian flip");
    auto* cancel = new QPushButton("Cancel positioning");
    bindButton(ids::kWithFlip, withFlip);
    bindButton(ids::kWithoutFlip, withoutFlip);
    bindButton(ids::kCancelPositioning, cancel);

    auto* buttons = new QVBoxLayout;
    // The buttons are stacked; the stretch beside the column keeps it at the left.
    for (QPushButton* button : {withFlip, withoutFlip, cancel}) buttons->addWidget(button);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addLayout(buttons);
    buttonRow->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(states);
    layout->addLayout(buttonRow);
}

// Builds the about dialog. The link label's action runs command(kWebLink), so the dialog logic
// handles the link as it would a button. The link's text is not set here.
void DialogWindow::buildAbout() {
    namespace ids = about_dialog;
    setWindowTitle(toQString(kAboutTitle));

    auto* heading = new QLabel("QV2-Encoder config");
    makeBold(heading, kHeadingFontScale);
    auto* description = new QLabel("Configurating absolute encoders for QV4");
    description->setWordWrap(true);
    auto* link = new LinkLabel;
    link->setAction([this] { command(ids::kWebLink); });
    auto* exit = new QPushButton("Exit");
    bind(ids::kHeading, heading);
    bind(ids::kDescription, description);
    bind(ids::kWebLink, link);
    bindButton(ids::kExit, exit);

    auto* exitRow = new QHBoxLayout;
    exitRow->addWidget(exit);
    exitRow->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(description);
    layout->addStretch();
    layout->addWidget(link);
    layout->addLayout(exitRow);
    // The dialog is at least one and a half times as wide as the heading wants to be.
    setMinimumWidth(heading->sizeHint().width() * 3 / 2);
    // The keyboard starts on "Exit", as in the template where the link takes no focus; Tab
    // then reaches the link.
    setTabOrder(exit, link);
    exit->setFocus(Qt::OtherFocusReason);
}

}  // namespace qv2::ui::qt
