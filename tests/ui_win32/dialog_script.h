// Drives the modal dialogs of the test thread while a modal call (DialogBoxParamW, a
// MessageBox) runs its own message loop: a thread timer gives each step, in turn, the dialog
// that has the input now (the thread's enabled, visible dialog window: a message box in front
// of a dialog, a dialog in front of the main window). One step per tick, so that each sees
// what the messages posted by the one before have done.
//
// A dialog still open a while after the last step is ended with kLeftOpen, so that a test
// whose dialog does not close fails instead of hanging.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv2::ui::win32::testing {

class DialogScript {
public:
    using Step = std::function<void(HWND dialog)>;
    static constexpr INT_PTR kLeftOpen = -2;

    explicit DialogScript(std::vector<Step> steps);
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    // Every step has run.
    bool finished() const { return next_ == steps_.size(); }
    bool endedLeftOpenDialog() const { return endedLeftOpen_; }

private:
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD);
    void onTick();

    std::vector<Step> steps_;
    size_t next_ = 0;
    int idleTicks_ = 0;
    bool endedLeftOpen_ = false;
    UINT_PTR timer_ = 0;
};

// The dialog window of this thread that has the input now, or null.
HWND activeDialog();

// Posts a key press to the dialog's focus (or to the dialog when nothing has it), as the
// keyboard would deliver it: the dialog manager sees it in the modal loop.
void pressKey(HWND dialog, WPARAM virtualKey);
// Posts a click of the control `id` (BM_CLICK, as a mouse click on it does).
void click(HWND dialog, int id);

std::wstring itemText(HWND dialog, int id);

}  // namespace qv2::ui::win32::testing
