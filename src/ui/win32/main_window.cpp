#include "ui/win32/main_window.h"

#include "ui/control_ids.h"
#include "ui/win32/dialog_window.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/wide_text.h"

namespace qv2::ui::win32 {

namespace {

// Posted to itself when the dpi changes, so that the arrows and the icon are loaded again
// after the dialog manager has rescaled the window.
constexpr UINT kReloadImagesMessage = WM_APP;

constexpr POINT kMinimumTrackingSize{200, 200};

// The window logic's clock: awaited readings age by it.
constexpr UINT_PTR kClockTimer = 1;
constexpr UINT kClockTimerMilliseconds = 1000;

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, DlgMain& logic) : instance_(instance), logic_(logic) {}

MainWindow::~MainWindow() {
    postTarget_.store(nullptr);
    logic_.detachView();
}

int32_t MainWindow::run() {
    const INT_PTR result = DialogBoxParamW(instance_, MAKEINTRESOURCEW(QV2_DIALOG_MAIN_WINDOW), nullptr,
                                           dialogProc, reinterpret_cast<LPARAM>(this));
    images_.release();
    return static_cast<int32_t>(result);
}

int32_t MainWindow::runDialog(DialogKind kind, iDialogLogic& logic) {
    DialogWindow dialog(instance_, kind, logic);
    return dialog.run(window());
}

void MainWindow::postUserMessage(uint32_t kind, int32_t value) {
    if (HWND target = postTarget_.load()) PostMessageW(target, WM_USER, kind, value);
}

// Yes, No and Cancel carry the two choices, which the text spells out.
int32_t MainWindow::askChoice(std::string_view question, std::string_view firstChoice,
                              std::string_view secondChoice) {
    const std::string text = std::string(question) + "\n\nYes: " + std::string(firstChoice) +
                             "\nNo: " + std::string(secondChoice) + "\nCancel: neither";
    const int answer = MessageBoxW(window(), toWide(text).c_str(), title().c_str(),
                                   MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON1);
    if (answer == IDYES) return 0;
    if (answer == IDNO) return 1;
    return -1;
}

void MainWindow::closeWindow() {
    if (window() != nullptr) PostMessageW(window(), WM_CLOSE, 0, 0);
}

INT_PTR CALLBACK MainWindow::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self != nullptr ? self->handle(window, message, wParam, lParam) : FALSE;
}

INT_PTR MainWindow::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            initialise(window);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == main_window::kPortList) {
                if (HIWORD(wParam) == CBN_DROPDOWN) logic_.refreshPortList();
                return TRUE;
            }
            // IDOK (Enter) and IDCANCEL (Esc) are no commands here, so neither closes it.
            return logic_.onCommand(LOWORD(wParam)) ? TRUE : FALSE;
        case WM_USER:
            // Also the dialog manager's DM_GETDEFID, with kind 0: the shared state ignores that
            // kind, and the answer 0 (no default button) makes Enter give IDOK, which is ignored.
            logic_.onUserMessage(static_cast<uint32_t>(wParam), static_cast<int32_t>(lParam));
            return TRUE;
        case WM_CLOSE:
            if (logic_.onCloseRequested()) EndDialog(window, 1);
            return TRUE;
        case WM_TIMER:
            if (wParam == kClockTimer) logic_.onClockTick();
            return TRUE;
        case WM_GETMINMAXINFO:
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = kMinimumTrackingSize;
            return TRUE;
        case WM_SIZE:
        case WM_HSCROLL:  // the speed is read when an arrow is pressed
            return TRUE;
        case WM_DPICHANGED:
            PostMessageW(window, kReloadImagesMessage, 0, 0);
            return FALSE;  // the dialog manager rescales the window
        case kReloadImagesMessage:
            images_.apply(instance_, window);
            return TRUE;
        case WM_DESTROY:
            KillTimer(window, kClockTimer);
            postTarget_.store(nullptr);
            logic_.detachView();
            return FALSE;
        case WM_NCDESTROY:
            detach();
            return FALSE;
        default:
            return FALSE;
    }
}

void MainWindow::initialise(HWND window) {
    attach(window);
    images_.apply(instance_, window);
    postTarget_.store(window);
    logic_.initialise(*this);
    SetTimer(window, kClockTimer, kClockTimerMilliseconds, nullptr);
    if (observer_ != nullptr) observer_->onWindowReady(window);
}

}  // namespace qv2::ui::win32
