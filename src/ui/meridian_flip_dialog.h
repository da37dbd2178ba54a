// The meridian flip dialog (template 103): asks the operator how a positioning that needs or
// allows a meridian flip should go on. The answer is a MeridianFlipAnswer: 0 cancels the
// positioning, 1 positions without a flip, 2 with one. Enter does not close it; Esc cancels.
#pragma once

#include <cstdint>
#include <optional>

#include "model/interfaces.h"
#include "ui/view.h"

namespace qv2::ui {

class MeridianFlipDialog final : public iDialogLogic {
public:
    // `question` is the link's code: 2 and 3 a flip is recommended, 4 and 5 it is needed;
    // any other code (1: positioning is not possible now) offers only the flip or cancelling.
    explicit MeridianFlipDialog(int32_t question) : question_(question) {}

    void initialise(iView& view) override;
    // Ends with the answer as result.
    std::optional<int32_t> onCommand(iView& view, ControlId id) override;

    int32_t answer() const { return answer_; }

private:
    bool withoutFlipAllowed() const;

    int32_t question_;
    int32_t answer_ = kCancelPositioning;
};

}  // namespace qv2::ui
