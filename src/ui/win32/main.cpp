// qv2-encoder.exe: the desktop tool on Windows. Prepares the common controls, builds the
// session's objects, runs the main window until it is closed and then shuts the link down in
// order. Nothing is sent to the controller at exit. Arguments have no effect, except the
// hidden --demo-screenshot FILE of the screenshot script.
// The other Windows headers build on windows.h.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <optional>

#include "ui/app_session.h"
#include "ui/win32/command_line.h"
#include "ui/win32/demo_screenshot.h"
#include "ui/win32/main_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // The trackbar, and the rebar classes with it.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES | ICC_COOL_CLASSES};
    if (!InitCommonControlsEx(&controls)) {
        MessageBoxA(nullptr, "Init Common Controls failed", "Error", MB_OK);
        return 0;
    }

    const std::optional<std::wstring> screenshotFile = qv2::ui::win32::demoScreenshotFile(GetCommandLineW());
    int status = 0;
    {
        qv2::ui::AppSession session;
        qv2::ui::win32::MainWindow window(instance, session.mainDlg());
        std::optional<qv2::ui::win32::DemoScreenshot> demo;
        if (screenshotFile) window.setObserver(&demo.emplace(*screenshotFile));
        session.start();
        const int32_t result = window.run();
        const DWORD error = GetLastError();
        session.shutDown();
        if (demo && result < 0) demo->onNoWindow(error);
        if (demo) status = demo->exitCode();
    }
    return status;
}
