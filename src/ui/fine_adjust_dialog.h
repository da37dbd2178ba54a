// The fine adjust encoder offset dialog (template 102): shows one axis' encoder offset as
// counts, arcseconds and degrees:minutes:seconds. It only displays: its fourteen step
// buttons change nothing and the main window does not use its result.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/view.h"

namespace qv2::ui {

struct OffsetAdjustRecord {
    int32_t channel = 0;  // 0 RA, 1 Dec
    uint64_t countsPerRev = 0;
    uint64_t offset = 0;        // the 32-bit offset, high half 0
    uint32_t tenthsBefore = 0;  // offset in tenths of an arcsecond, computed by the dialog
    uint32_t tenthsAfter = 0;   // the same: nothing changes it
};

class FineAdjustDialog final : public iDialogLogic {
public:
    static constexpr int32_t kResultOk = 1;
    static constexpr int32_t kResultCancel = 0;

    explicit FineAdjustDialog(OffsetAdjustRecord& record) : record_(record) {}

    void initialise(iView& view) override;
    std::optional<int32_t> onCommand(iView& view, ControlId id) override;

private:
    OffsetAdjustRecord& record_;
};

}  // namespace qv2::ui
