// The encoder data format dialog (template 101): edits an EncoderFormat in place, normally
// the window side's copy (AppModel::windowCopy.encoderSettings.format). Sends nothing itself:
// after Ok the main window shows the new resolution and writes the format to the controller.
#pragma once

#include <cstdint>
#include <optional>

#include "model/records.h"
#include "ui/view.h"

namespace qv2::ui {

class EncoderFormatDialog final : public iDialogLogic {
public:
    static constexpr int32_t kResultOk = 1;
    static constexpr int32_t kResultCancel = 0;
    static constexpr uint64_t kLargestCount = 255;  // each count is one byte

    explicit EncoderFormatDialog(EncoderFormat& format) : format_(format) {}

    void initialise(iView& view) override;
    // Ok writes the record only when all six counts are valid numbers; otherwise it names the
    // first bad field and the dialog stays open. Cancel writes nothing.
    std::optional<int32_t> onCommand(iView& view, ControlId id) override;

private:
    bool readCounts(iView& view, uint8_t (&counts)[6]) const;

    EncoderFormat& format_;
};

}  // namespace qv2::ui
