#include "ui/fine_adjust_dialog.h"

#include <array>
#include <string>

#include "text/number_text.h"
#include "ui/input_text.h"

namespace qv2::ui {

namespace {
using namespace fine_adjust_dialog;
constexpr uint64_t kTenthsPerArcsec = 10;
// The offset travels in 32 bits: an encoder that resolves more than that wraps there.
constexpr uint64_t kOffsetRange = uint64_t{1} << 32;

// "0.1 sec" to "10 degs", in tenths of an arcsecond, in the order of the buttons.
constexpr std::array<int64_t, kStepCount> kStepTenths = {1, 10, 100, 600, 6000, 36000, 360000};

// Shows one offset three ways and gives its tenths of an arcsecond.
uint32_t showOffset(iView& view, uint64_t offset, uint64_t countsPerRev, ControlId counts, ControlId arcsec,
                    ControlId dms) {
    const uint32_t tenths = countsToTenthArcsec(offset, countsPerRev);
    // Rounded half up; in 64 bits so that the largest tenths do not wrap to 0.
    const auto seconds = static_cast<uint32_t>((uint64_t{tenths} + kTenthsPerArcsec / 2) / kTenthsPerArcsec);
    view.setText(counts, decimalText(static_cast<uint32_t>(offset)));
    view.setText(arcsec, decimalText(seconds));
    view.setText(dms, dmsText(seconds));
    return tenths;
}

// The count nearest to an angle of `tenths` tenths of an arcsecond (below one revolution),
// modulo `range` (at most 2^32). tenths x countsPerRev overflows 64 bits for fine encoders,
// so countsPerRev is split into whole revolutions' worth of tenths and a remainder, and the
// large product is taken modulo the range, where both factors are below 2^32.
uint64_t nearestCounts(uint64_t tenths, uint64_t countsPerRev, uint64_t range) {
    constexpr auto kRevolution = static_cast<uint64_t>(FineAdjustDialog::kTenthsPerRevolution);
    const uint64_t quotient = countsPerRev / kRevolution;
    const uint64_t remainder = countsPerRev % kRevolution;
    const uint64_t whole = (tenths % range) * (quotient % range) % range;
    const uint64_t part = (tenths * remainder + kRevolution / 2) / kRevolution;
    return (whole + part % range) % range;
}

}  // namespace

void FineAdjustDialog::initialise(iView& view) {
    view.setText(kChannel, record_.channel != 0 ? "Dec" : "RA");
    steppedTenths_ = 0;
    record_.newOffset = record_.offset;
    record_.tenthsBefore = showOffset(view, record_.offset, record_.countsPerRev, kOriginalCounts,
                                      kOriginalArcsec, kOriginalDms);
    showNew(view);
}

std::optional<int32_t> FineAdjustDialog::onCommand(iView& view, ControlId id) {
    if (id == kOk) return kResultOk;
    if (id == kCancel) return kResultCancel;
    if (id >= kFirstPlusStep && id < kFirstPlusStep + kStepCount) {
        step(view, kStepTenths[static_cast<size_t>(id - kFirstPlusStep)]);
    } else if (id >= kFirstMinusStep && id < kFirstMinusStep + kStepCount) {
        step(view, -kStepTenths[static_cast<size_t>(id - kFirstMinusStep)]);
    }
    return std::nullopt;
}

void FineAdjustDialog::step(iView& view, int64_t tenths) {
    // Without a resolution there is no count to step to.
    if (record_.countsPerRev == 0) return;
    steppedTenths_ = (steppedTenths_ + tenths) % kTenthsPerRevolution;

    const uint64_t range = record_.countsPerRev < kOffsetRange ? record_.countsPerRev : kOffsetRange;
    const uint64_t start = record_.offset % range;
    // Halves round away from 0 both ways, so that a plus step and a minus step cancel.
    const bool backwards = steppedTenths_ < 0;
    const uint64_t counts = nearestCounts(static_cast<uint64_t>(backwards ? -steppedTenths_ : steppedTenths_),
                                          record_.countsPerRev, range);
    const uint64_t moved = backwards ? (range - counts) % range : counts;
    record_.newOffset = (start + moved) % range;
    showNew(view);
}

void FineAdjustDialog::showNew(iView& view) {
    record_.tenthsAfter =
        showOffset(view, record_.newOffset, record_.countsPerRev, kNewCounts, kNewArcsec, kNewDms);
}

}  // namespace qv2::ui
