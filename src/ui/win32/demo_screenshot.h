// The scripted run behind the hidden option --demo-screenshot FILE, an end-to-end check of
// this face, the link and the built-in controller simulator: through the real window it
// chooses the simulator, presses Connect, waits for "Connection established.", presses Read
// encoders, waits for the positions, checks that the device and position fields are filled,
// prints them on standard output ("id=text" per line), saves the window's picture to FILE
// (24-bit BMP) and closes the window. A failure or the time limit closes it too, with the
// reason on standard error.
//
// Window thread: it watches the main window through a subclass of it.
#pragma once

#include <windows.h>

#include <span>
#include <string>

#include "ui/control_ids.h"
#include "ui/win32/main_window.h"

namespace qv2::ui::win32 {

class DemoScreenshot final : public iMainWindowObserver {
public:
    static constexpr UINT kTimeLimitMs = 30000;

    explicit DemoScreenshot(std::wstring file) : file_(std::move(file)) {}

    void onWindowReady(HWND window) override;
    // The main window could not be made (GetLastError() gave `error`): says so, as a failure.
    void onNoWindow(unsigned long error);
    // 0 once the picture is saved; 1 before that and after a failure.
    int exitCode() const { return exitCode_; }

private:
    enum class Step { Connecting, Reading, Done };

    static LRESULT CALLBACK watchWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR self);
    void advance();
    void finish();
    void fail(const std::string& why);
    void press(ControlId id);
    std::string fieldText(ControlId id) const;
    std::string emptyFields(std::span<const ControlId> fields) const;

    std::wstring file_;
    HWND window_ = nullptr;
    Step step_ = Step::Connecting;
    int exitCode_ = 1;
};

}  // namespace qv2::ui::win32
