/*
 * Plays a list of steps against the modal dialog now in front on the test thread, one step per
 * tick of a thread timer, reached through one file-scope pointer to the live script. Helpers find
 * that dialog by class and post keys and clicks so the dialog's modal loop handles them. A dialog
 * left open too long after the last step is ended with kLeftOpen.
 */
#include "dialog_script.h"

namespace qv2::ui::win32::testing {

namespace {

constexpr UINT kTickMs = 15;
constexpr int kTicksBeforeGivingUp = 200;  // 3 s after the last step
// Only one script runs at a time: the constructor overwrites this, the destructor clears it.
DialogScript* running = nullptr;

BOOL CALLBACK findActiveDialog(HWND window, LPARAM found) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    // "#32770" is the system dialog class, which message boxes also use; returning FALSE stops
    // enumeration at the first visible, enabled match.
    if (std::wstring_view(name) == L"#32770" && IsWindowVisible(window) && IsWindowEnabled(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND activeDialog() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findActiveDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

void pressKey(HWND dialog, WPARAM virtualKey) {
    HWND focus = GetFocus();
    HWND target = focus != nullptr && (focus == dialog || IsChild(dialog, focus)) ? focus : dialog;
    PostMessageW(target, WM_KEYDOWN, virtualKey, 1);
    // Repeat count 1; bit 30 (key was down) and bit 31 (being released) mark a key-up.
    PostMessageW(target, WM_KEYUP, virtualKey, 1 | (1u << 30) | (1u << 31));
}

void click(HWND dialog, int id) {
    PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

std::wstring itemText(HWND dialog, int id) {
    wchar_t text[512] = {};
    GetDlgItemTextW(dialog, id, text, 512);
    return text;
}

DialogScript::DialogScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    running = this;
    timer_ = SetTimer(nullptr, 0, kTickMs, tick);
}

DialogScript::~DialogScript() {
    KillTimer(nullptr, timer_);
    running = nullptr;
}

void CALLBACK DialogScript::tick(HWND, UINT, UINT_PTR, DWORD) {
    if (running != nullptr) running->onTick();
}

void DialogScript::onTick() {
    HWND dialog = activeDialog();
    if (dialog == nullptr) return;
    if (!finished()) {
        // Moved on first: a step that opens a modal loop sees the next steps run inside it.
        const Step& step = steps_[next_++];
        step(dialog);
        idleTicks_ = 0;
        return;
    }
    // 200 ticks of 15 ms give 3 s with no step left before the dialog is ended.
    if (++idleTicks_ >= kTicksBeforeGivingUp) {
        endedLeftOpen_ = true;
        EndDialog(dialog, kLeftOpen);
        idleTicks_ = 0;
    }
}

}  // namespace qv2::ui::win32::testing
