// Events are Win32 event objects, so that the serial port can wait for an event and an
// overlapped transfer in one WaitForMultipleObjects.
#include "sys/event.h"

#include <windows.h>

namespace qv2::sys {
namespace {

DWORD waitMilliseconds(std::chrono::milliseconds timeout) {
    if (timeout.count() < 0) return INFINITE;
    // INFINITE is 0xFFFFFFFF; anything longer than the largest finite wait is cut to it.
    constexpr long long kLongest = INFINITE - 1;
    return static_cast<DWORD>(timeout.count() > kLongest ? kLongest : timeout.count());
}

}  // namespace

Event::Event(Reset reset)
    : handle_(::CreateEventW(nullptr, reset == Reset::Manual ? TRUE : FALSE, FALSE, nullptr)),
      reset_(reset) {}

Event::~Event() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
}

bool Event::valid() const {
    return handle_ != nullptr;
}

void Event::set() {
    if (handle_ != nullptr) ::SetEvent(handle_);
}

void Event::reset() {
    if (handle_ != nullptr) ::ResetEvent(handle_);
}

bool Event::isSet() const {
    if (handle_ == nullptr || ::WaitForSingleObject(handle_, 0) != WAIT_OBJECT_0) return false;
    // Win32 has no look at an event that leaves it as it was: a wait takes an auto-reset
    // event's signal, so it is given back. A waiter that looks in between misses it for that
    // instant only; one that waits gets it with the set.
    if (reset_ == Reset::Auto) ::SetEvent(handle_);
    return true;
}

Event::WaitResult Event::wait(std::chrono::milliseconds timeout) {
    if (handle_ == nullptr) return WaitResult::Failed;
    switch (::WaitForSingleObject(handle_, waitMilliseconds(timeout))) {
        case WAIT_OBJECT_0:
            return WaitResult::First;
        case WAIT_TIMEOUT:
            return WaitResult::TimedOut;
        default:
            return WaitResult::Failed;
    }
}

Event::WaitResult Event::waitAny(Event& first, Event& second, std::chrono::milliseconds timeout) {
    if (!first.valid() || !second.valid()) return WaitResult::Failed;
    // WaitForMultipleObjects refuses the same handle twice.
    if (&first == &second) return first.wait(timeout);
    // The lowest index wins when both are signalled, and only the winner's signal is taken.
    const HANDLE handles[2] = {first.handle_, second.handle_};
    switch (::WaitForMultipleObjects(2, handles, FALSE, waitMilliseconds(timeout))) {
        case WAIT_OBJECT_0:
            return WaitResult::First;
        case WAIT_OBJECT_0 + 1:
            return WaitResult::Second;
        case WAIT_TIMEOUT:
            return WaitResult::TimedOut;
        default:
            return WaitResult::Failed;
    }
}

}  // namespace qv2::sys
