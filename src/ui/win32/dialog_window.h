// One secondary dialog (templates 101 to 104) run modally from its template, driving an
// iDialogLogic: initialise() fills the controls, every plain button click goes to onCommand(),
// and so do Enter (IDOK, the Ok command) and Esc or the close box (IDCANCEL, the Cancel
// command). The dialog ends when the logic returns a result, with that result.
//
// It also draws what the templates cannot say: the fine-adjust channel label in a big bold
// font, the about heading in bold, the about link underlined in the hot-light colour with the
// hand cursor. Those fonts are made at each opening and deleted when the dialog has ended.
//
// Window thread only; owned by the window that runs it.
#pragma once

#include <windows.h>

#include "ui/view.h"
#include "ui/win32/dialog_controls.h"
#include "ui/win32/owned_handles.h"

namespace qv2::ui::win32 {

class DialogWindow final : public DialogControls<iView> {
public:
    DialogWindow(HINSTANCE instance, DialogKind kind, iDialogLogic& logic);
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // Runs the dialog owned by `owner` and returns its result (-1 if it could not be made).
    int32_t run(HWND owner);

private:
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void decorate();
    void command(ControlId id);

    HINSTANCE instance_;
    DialogKind kind_;
    iDialogLogic& logic_;
    OwnedFont headingFont_;  // fine adjust: the channel label; about: the heading
    OwnedFont linkFont_;     // about: the web link
};

}  // namespace qv2::ui::win32
