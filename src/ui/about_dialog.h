// The about dialog (template 104): the program's name and a link to the project's web site.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/view.h"

namespace qv2::ui {

class AboutDialog final : public iDialogLogic {
public:
    static constexpr int32_t kResultClosed = 1;

    void initialise(iView& view) override;
    // Enter, Esc and "Exit" close it; a click on the link opens the web site and keeps it open.
    std::optional<int32_t> onCommand(iView& view, ControlId id) override;
};

}  // namespace qv2::ui
