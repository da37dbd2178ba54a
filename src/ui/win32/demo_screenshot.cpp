/*
 * Drives the scripted run as a small state machine on the window thread. onWindowReady()
 * subclasses the main window, starts the time-limit timer, selects the simulator entry and posts a
 * Connect click. After the window has handled each WM_USER, advance() looks at the fields. It
 * moves from Connecting to Reading once the status line shows the established text, and calls
 * finish() once every position field is filled. finish() and fail() both end in Done, stop the
 * timer and post WM_CLOSE. fail() does nothing once Done, so only the first outcome sets the exit
 * code.
 */
#include "ui/win32/demo_screenshot.h"

#include <commctrl.h>

#include "model/status.h"
#include "ui/port_chooser.h"
#include "ui/win32/dialog_controls.h"
#include "ui/win32/standard_streams.h"
#include "ui/win32/wide_text.h"
#include "ui/win32/window_picture.h"

namespace qv2::ui::win32 {

namespace {

namespace ids = main_window;

// Subclass ids and timer ids are looked up separately by Windows, so one value serves both.
constexpr UINT_PTR kWatchSubclass = 0x5157;
constexpr UINT_PTR kTimeLimitTimer = 0x5157;

// Checked for text only in finish(), and printed there before the position fields.
constexpr ControlId kDeviceFields[] = {
    ids::kRaGearRatio,  ids::kRaMicrosteps,  ids::kRaBitsPerRev,  ids::kRaCountsPerRev,  ids::kRaOffset,
    ids::kDecGearRatio, ids::kDecMicrosteps, ids::kDecBitsPerRev, ids::kDecCountsPerRev, ids::kDecOffset,
};
// The Reading step ends when all six have text; on the time limit, the ones still empty are named.
constexpr ControlId kPositionFields[] = {
    ids::kRaPositionCount,  ids::kRaPositionArcsec,  ids::kRaPositionDms,
    ids::kDecPositionCount, ids::kDecPositionArcsec, ids::kDecPositionDms,
};

// EnumThreadWindows callback: posts WM_CLOSE to every visible top-level window of this thread
// except the main window. It returns TRUE so that enumeration goes on.
BOOL CALLBACK closeOtherWindow(HWND window, LPARAM mainWindow) {
    if (window != reinterpret_cast<HWND>(mainWindow) && IsWindowVisible(window)) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

}  // namespace

void DemoScreenshot::onWindowReady(HWND window) {
    window_ = window;
    // this is passed as the subclass's reference data, so the object must outlive the window;
    // WM_NCDESTROY removes the subclass.
    SetWindowSubclass(window, watchWindow, kWatchSubclass, reinterpret_cast<DWORD_PTR>(this));
    SetTimer(window, kTimeLimitTimer, kTimeLimitMs, nullptr);

    HWND portList = GetDlgItem(window, ids::kPortList);
    const std::wstring simulator = toWide(PortChooser::kSimulatorEntry);
    // A start index of -1 searches the whole list from its first entry.
    const LRESULT entry = SendMessageW(portList, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(simulator.c_str()));
    if (entry == CB_ERR) {
        fail("the port list has no entry \"" + std::string(PortChooser::kSimulatorEntry) + "\"");
        return;
    }
    SendMessageW(portList, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
    // press() posts rather than sends, so the click is handled after this returns, like a real
    // one.
    press(ids::kConnect);
}

void DemoScreenshot::onNoWindow(unsigned long error) {
    exitCode_ = 1;
    writeStandardError("qv2-encoder: screenshot run failed: the main window could not be made (error " +
                       std::to_string(error) + ")\n");
}

LRESULT CALLBACK DemoScreenshot::watchWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                             UINT_PTR, DWORD_PTR self) {
    auto* demo = reinterpret_cast<DemoScreenshot*>(self);
    switch (message) {
        case WM_USER: {
            // Let the window show what arrived first, then look at it.
            const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
            demo->advance();
            return result;
        }
        case WM_TIMER:
            // Other timers of the window go on to the default handling.
            if (wParam != kTimeLimitTimer) break;
            // The failure text depends on the step: either the connection never came, or some
            // positions stayed empty.
            if (demo->step_ == Step::Connecting) {
                demo->fail("no \"" + std::string(statusText(code(StatusCode::ConnectionEstablished))) +
                           "\" within the time limit; the status line reads \"" +
                           demo->fieldText(ids::kStatusLine) + "\"");
            } else {
                demo->fail("no encoder positions within the time limit; empty: " +
                           demo->emptyFields(kPositionFields));
            }
            return 0;
        case WM_NCDESTROY:
            RemoveWindowSubclass(window, watchWindow, kWatchSubclass);
            break;
        default:
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

void DemoScreenshot::advance() {
    if (step_ == Step::Done) return;
    const std::string status = fieldText(ids::kStatusLine);
    // A status starting with "Error" ends the run at either step.
    if (status.starts_with("Error")) {
        fail("the status line reads \"" + status + "\"");
        return;
    }
    // This is the only move from Connecting to Reading, and it needs the status text to match
    // exactly.
    if (step_ == Step::Connecting && status == statusText(code(StatusCode::ConnectionEstablished))) {
        step_ = Step::Reading;
        press(ids::kReadEncoders);
        return;
    }
    // The position fields decide when reading is over; the device fields are checked afterwards,
    // in finish().
    if (step_ == Step::Reading && emptyFields(kPositionFields).empty()) finish();
}

void DemoScreenshot::finish() {
    const std::string emptyDeviceFields = emptyFields(kDeviceFields);
    if (!emptyDeviceFields.empty()) {
        fail("device fields left empty: " + emptyDeviceFields);
        return;
    }
    std::string lines;
    // Each output line is the numeric control id, "=", and that field's text.
    for (const ControlId id : kDeviceFields) lines += std::to_string(id) + "=" + fieldText(id) + "\n";
    for (const ControlId id : kPositionFields) lines += std::to_string(id) + "=" + fieldText(id) + "\n";
    writeStandardOutput(lines);

    // Forces a full repaint, including the frame and all child controls, at once, so the saved
    // picture shows the latest texts.
    RedrawWindow(window_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    std::string problem;
    if (!saveWindowPicture(window_, file_, problem)) {
        fail("no picture saved to " + toUtf8(file_) + ": " + problem);
        return;
    }
    // Done is set before WM_CLOSE is posted, so a queued WM_USER or failure does nothing.
    step_ = Step::Done;
    exitCode_ = 0;
    KillTimer(window_, kTimeLimitTimer);
    PostMessageW(window_, WM_CLOSE, 0, 0);
}

void DemoScreenshot::fail(const std::string& why) {
    // A second failure, such as one from a still-queued message after the first, is ignored.
    if (step_ == Step::Done) return;
    step_ = Step::Done;
    exitCode_ = 1;
    writeStandardError("qv2-encoder: screenshot run failed: " + why + "\n");
    KillTimer(window_, kTimeLimitTimer);
    // A message box or dialog in front of the window would keep it open.
    EnumThreadWindows(GetCurrentThreadId(), closeOtherWindow, reinterpret_cast<LPARAM>(window_));
    PostMessageW(window_, WM_CLOSE, 0, 0);
}

void DemoScreenshot::press(ControlId id) {
    // Builds the same WM_COMMAND a click sends: the control id in the low word, BN_CLICKED in the
    // high word, and the control's handle in lParam.
    PostMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window_, id)));
}

std::string DemoScreenshot::fieldText(ControlId id) const {
    return toUtf8(windowText(GetDlgItem(window_, id)));
}

// Returns the numeric ids of the fields without text, separated by ", ", or an empty string when
// all are filled.
std::string DemoScreenshot::emptyFields(std::span<const ControlId> fields) const {
    std::string empty;
    for (const ControlId id : fields) {
        if (!fieldText(id).empty()) continue;
        if (!empty.empty()) empty += ", ";
        empty += std::to_string(id);
    }
    return empty;
}

}  // namespace qv2::ui::win32
