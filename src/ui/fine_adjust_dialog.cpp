#include "ui/fine_adjust_dialog.h"

#include <string>

#include "text/number_text.h"
#include "ui/input_text.h"

namespace qv2::ui {

namespace {
using namespace fine_adjust_dialog;
constexpr uint64_t kTenthsPerArcsec = 10;
}  // namespace

void FineAdjustDialog::initialise(iView& view) {
    view.setText(kChannel, record_.channel != 0 ? "Dec" : "RA");

    const std::string counts = decimalText(static_cast<uint32_t>(record_.offset));
    const uint32_t tenths = countsToTenthArcsec(record_.offset, record_.countsPerRev);
    record_.tenthsBefore = tenths;
    record_.tenthsAfter = tenths;
    // Rounded half up; in 64 bits so that the largest tenths do not wrap to 0.
    const auto arcsec = static_cast<uint32_t>((uint64_t{tenths} + kTenthsPerArcsec / 2) / kTenthsPerArcsec);
    const std::string arcsecText = decimalText(arcsec);
    const std::string dms = dmsText(arcsec);

    view.setText(kOriginalCounts, counts);
    view.setText(kOriginalArcsec, arcsecText);
    view.setText(kOriginalDms, dms);
    view.setText(kNewCounts, counts);
    view.setText(kNewArcsec, arcsecText);
    view.setText(kNewDms, dms);
}

std::optional<int32_t> FineAdjustDialog::onCommand(iView&, ControlId id) {
    if (id == kOk) return kResultOk;
    if (id == kCancel) return kResultCancel;
    return std::nullopt;  // the step buttons among them
}

}  // namespace qv2::ui
