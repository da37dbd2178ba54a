#include "ui/win32/dialog_window.h"

#include "ui/control_ids.h"
#include "ui/win32/control_font.h"
#include "ui/win32/link_label.h"

namespace qv2::ui::win32 {

namespace {

// Posted to itself when the dpi changes, so that the fonts are made again after the dialog
// manager has rescaled the dialog and its font.
constexpr UINT kRedecorateMessage = WM_APP;

constexpr FontChange kChannelFont{.height = 24, .weight = FW_BOLD};
constexpr FontChange kAboutHeadingFont{.height = 16, .weight = FW_BOLD, .underline = false};
constexpr FontChange kLinkFont{.underline = true};

}  // namespace

DialogWindow::DialogWindow(HINSTANCE instance, DialogKind kind, iDialogLogic& logic)
    : instance_(instance), kind_(kind), logic_(logic) {}

int32_t DialogWindow::run(HWND owner) {
    const INT_PTR result = DialogBoxParamW(instance_, MAKEINTRESOURCEW(static_cast<int>(kind_)), owner,
                                           dialogProc, reinterpret_cast<LPARAM>(this));
    // The controls that used the fonts are gone with the dialog.
    headingFont_.reset();
    linkFont_.reset();
    return static_cast<int32_t>(result);
}

INT_PTR CALLBACK DialogWindow::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
    auto* self = reinterpret_cast<DialogWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self != nullptr ? self->handle(window, message, wParam, lParam) : FALSE;
}

INT_PTR DialogWindow::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            attach(window);
            decorate();
            giveHandCursor(kind_ == DialogKind::About ? item(about_dialog::kWebLink) : nullptr);
            logic_.initialise(*this);
            // The fine-adjust dialog only shows values: nothing in it wants the first focus.
            return kind_ == DialogKind::FineAdjustOffset ? FALSE : TRUE;
        case WM_COMMAND:
            // Only a plain click (BN_CLICKED, STN_CLICKED) or Enter and Esc (IDOK, IDCANCEL)
            // is a command; a double click or an edit field's notices are not.
            if (HIWORD(wParam) != 0) return FALSE;
            command(LOWORD(wParam));
            return TRUE;
        case WM_CTLCOLORSTATIC:
            if (kind_ == DialogKind::About &&
                reinterpret_cast<HWND>(lParam) == item(about_dialog::kWebLink)) {
                return linkLabelColours(reinterpret_cast<HDC>(wParam));
            }
            return FALSE;
        case WM_DPICHANGED:
            PostMessageW(window, kRedecorateMessage, 0, 0);
            return FALSE;  // the dialog manager rescales the dialog
        case kRedecorateMessage:
            decorate();
            return TRUE;
        case WM_NCDESTROY:
            detach();
            return FALSE;
        default:
            return FALSE;
    }
}

void DialogWindow::decorate() {
    // Each font is made from the dialog's font, which the labels start with, and set before
    // the old one is let go: the label may still use that.
    switch (kind_) {
        case DialogKind::FineAdjustOffset: {
            OwnedFont channel = deriveFont(window(), kChannelFont);
            setControlFont(item(fine_adjust_dialog::kChannel), channel);
            headingFont_ = std::move(channel);
            break;
        }
        case DialogKind::About: {
            OwnedFont link = deriveFont(window(), kLinkFont);
            OwnedFont heading = deriveFont(window(), kAboutHeadingFont);
            setControlFont(item(about_dialog::kWebLink), link);
            setControlFont(item(about_dialog::kHeading), heading);
            linkFont_ = std::move(link);
            headingFont_ = std::move(heading);
            break;
        }
        case DialogKind::EncoderFormat:
        case DialogKind::MeridianFlip:
            break;
    }
}

void DialogWindow::command(ControlId id) {
    if (const auto result = logic_.onCommand(*this, id)) EndDialog(window(), *result);
}

}  // namespace qv2::ui::win32
