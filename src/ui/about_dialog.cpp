/*
 * Shows the web host as the link text and maps commands: Enter and Esc end the dialog with
 * kResultClosed, and a link click opens the site.
 */
#include "ui/about_dialog.h"

#include "ui/product_info.h"

namespace qv2::ui {

void AboutDialog::initialise(iView& view) {
    view.setText(about_dialog::kWebLink, kWebHost);
}

std::optional<int32_t> AboutDialog::onCommand(iView& view, ControlId id) {
    switch (id) {
        case kOkCommand:
        case kCancelCommand:
            return kResultClosed;
        case about_dialog::kWebLink:
            view.openWebAddress(kWebAddress);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace qv2::ui
