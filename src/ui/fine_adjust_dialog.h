// The fine adjust encoder offset dialog (template 102): shows one axis' encoder offset as
// counts, arcseconds and degrees:minutes:seconds, and lets the operator step a new offset by
// fixed angles from a tenth of an arcsecond to ten degrees. Ok hands the new offset back to
// the main window, which puts it into the offset field; nothing is sent from here.
//
// Window thread, inside DlgMain's command handling.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/view.h"

namespace qv2::ui {

struct OffsetAdjustRecord {
    int32_t channel = 0;  // 0 RA, 1 Dec
    uint64_t countsPerRev = 0;
    uint64_t offset = 0;        // the 32-bit offset the dialog starts from, high half 0
    uint32_t tenthsBefore = 0;  // offset in tenths of an arcsecond, computed by the dialog
    uint32_t tenthsAfter = 0;   // the new offset in tenths of an arcsecond
    uint64_t newOffset = 0;     // the stepped offset, below one revolution and 2^32
};

class FineAdjustDialog final : public iDialogLogic {
public:
    static constexpr int32_t kResultOk = 1;
    static constexpr int32_t kResultCancel = 0;
    static constexpr int64_t kTenthsPerRevolution = 12960000;

    explicit FineAdjustDialog(OffsetAdjustRecord& record) : record_(record) {}

    void initialise(iView& view) override;
    std::optional<int32_t> onCommand(iView& view, ControlId id) override;

private:
    void step(iView& view, int64_t tenths);
    void showNew(iView& view);

    OffsetAdjustRecord& record_;
    // The angle stepped so far, within one revolution. The new offset is the start plus the
    // count nearest to this angle, so that steps finer than one count add up instead of
    // each rounding away to nothing.
    int64_t steppedTenths_ = 0;
};

}  // namespace qv2::ui
