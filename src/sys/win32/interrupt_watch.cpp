// Windows calls the console control handler on a thread of its own, so the handler may take
// a lock and wait. Ctrl-C and Ctrl-Break only set the interrupt. For a closing console, a
// log-off or a shut-down, Windows ends the program as soon as the handler returns: the
// handler waits until finished() or kCloseGrace, so that a command can stop the mount first.
#include "sys/interrupt_watch.h"

#include <windows.h>

#include <mutex>

namespace qv2::sys {
namespace {

constexpr int kStatusInterrupted = 130;  // 128 + SIGINT, as a shell reports Ctrl-C
constexpr int kStatusHungUp = 129;       // 128 + SIGHUP

struct WatchState {
    std::mutex mutex;
    Event* interrupt = nullptr;  // while a watch lives
    int status = 0;              // of the first request
    // Made once and never closed: a handler may still be waiting on it when the watch goes.
    HANDLE finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

WatchState& state() {
    static WatchState instance;
    return instance;
}

BOOL WINAPI onControl(DWORD type) {
    WatchState& watch = state();
    int status = 0;
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            status = kStatusInterrupted;
            break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            status = kStatusHungUp;
            break;
        default:
            return FALSE;
    }
    {
        std::lock_guard lock(watch.mutex);
        if (watch.interrupt == nullptr) return FALSE;  // the watch is gone: the default handling
        if (watch.status == 0) watch.status = status;
        watch.interrupt->set();
    }
    if (status == kStatusHungUp && watch.finished != nullptr)
        ::WaitForSingleObject(watch.finished, static_cast<DWORD>(InterruptWatch::kCloseGrace.count()));
    return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch(Event& interrupt) {
    WatchState& watch = state();
    {
        std::lock_guard lock(watch.mutex);
        watch.interrupt = &interrupt;
        watch.status = 0;
    }
    if (watch.finished != nullptr) ::ResetEvent(watch.finished);
    // A program started with Ctrl-C ignored (a new process group) still watches it, as the
    // POSIX side watches an ignored SIGINT: a moving mount must be stoppable.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::SetConsoleCtrlHandler(onControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
    WatchState& watch = state();
    // First let a closing console's handler go: the system may hold its console lock while
    // the handler waits, and taking the handler away would then wait for that lock.
    finished();
    ::SetConsoleCtrlHandler(onControl, FALSE);
    std::lock_guard lock(watch.mutex);
    watch.interrupt = nullptr;
}

int InterruptWatch::exitStatus() const {
    WatchState& watch = state();
    std::lock_guard lock(watch.mutex);
    return watch.status;
}

const char* InterruptWatch::reason() const {
    switch (exitStatus()) {
        case 0:
            return "";
        case kStatusInterrupted:
            return "interrupted";
        default:
            return "hung up";
    }
}

void InterruptWatch::holdSuspend(bool) {}

bool InterruptWatch::suspendRequested() const {
    return false;
}

void InterruptWatch::suspendNow() {}

void InterruptWatch::finished() {
    WatchState& watch = state();
    if (watch.finished != nullptr) ::SetEvent(watch.finished);
}

}  // namespace qv2::sys
