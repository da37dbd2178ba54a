// The main window (template 100) as a modal Win32 dialog, and the face DlgMain works through:
// its controls are the template's items, every command id goes to DlgMain::onCommand, posted
// user messages come back on the window thread as WM_USER and go to DlgMain::onUserMessage,
// and the secondary dialogs run owned by it.
//
// Closing it (the close box, the system menu, Alt+F4) ends it with 1; Enter and Esc do not.
// The port list looks for devices again each time it drops down.
//
// Window thread, except postUserMessage(), which any thread may call: it posts WM_USER while
// the window exists and does nothing before or after. The link must be stopped before this
// object is destroyed.
#pragma once

#include <windows.h>

#include <atomic>

#include "ui/dlg_main.h"
#include "ui/win32/dialog_controls.h"
#include "ui/win32/window_images.h"

namespace qv2::ui::win32 {

// For a scripted run of the window (DemoScreenshot). Window thread.
class iMainWindowObserver {
public:
    // The window's controls exist and DlgMain has set them up; the window is not shown yet.
    virtual void onWindowReady(HWND window) = 0;

protected:
    ~iMainWindowObserver() = default;
};

class MainWindow final : public DialogControls<iMainView> {
public:
    MainWindow(HINSTANCE instance, DlgMain& logic);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void setObserver(iMainWindowObserver* observer) { observer_ = observer; }

    // Shows the window with no owner and returns when it has been closed: 1 (-1 when the
    // window could not be made).
    int32_t run();

    int32_t runDialog(DialogKind kind, iDialogLogic& logic) override;
    void postUserMessage(uint32_t kind, int32_t value) override;
    int32_t askChoice(std::string_view question, std::string_view firstChoice,
                      std::string_view secondChoice) override;
    void closeWindow() override;
    // This face has no log panel.
    void appendLine(ControlId, std::string_view) override {}
    void copyToClipboard(std::string_view) override {}
    std::string chooseFileToSave(std::string_view) override { return {}; }
    std::string chooseFileToOpen() override { return {}; }

private:
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void initialise(HWND window);

    HINSTANCE instance_;
    DlgMain& logic_;
    WindowImages images_;
    iMainWindowObserver* observer_ = nullptr;
    // Read by the link thread to post; set at WM_INITDIALOG, cleared at WM_DESTROY.
    std::atomic<HWND> postTarget_{nullptr};
};

}  // namespace qv2::ui::win32
