// Signalling events: the one waiting primitive the link's threads use.
//
// A manual-reset event stays signalled until reset; an auto-reset event is reset by the wait
// that it ends. waitAny() waits for either of two events with a time-out and is how every
// thread of the link waits for "work or stop". Any thread may set or reset an event.
#pragma once

#include <chrono>

namespace qv2::sys {

class Event {
public:
    enum class Reset { Manual, Auto };
    enum class WaitResult { First, Second, TimedOut, Failed };

    explicit Event(Reset reset);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    bool valid() const;
    void set();
    void reset();
    bool isSet() const;  // does not consume an auto-reset event

    // Waits until this event is signalled. A negative time-out waits without limit.
    // Failed means the wait itself cannot work (an event that could not be created): it
    // will fail again at once, so callers treat it as "stop" and never wait again in a loop.
    WaitResult wait(std::chrono::milliseconds timeout);

    // Waits until `first` or `second` is signalled; when both are, `first` wins.
    static WaitResult waitAny(Event& first, Event& second, std::chrono::milliseconds timeout);

#if defined(_WIN32)
    // For sys/ only: the event HANDLE, for waits on it together with other objects.
    void* nativeHandle() const {
        return handle_;
    }
#else
    // For sys/ only: a descriptor that polls readable while the event is signalled.
    int pollHandle() const {
        return fd_;
    }
    // For sys/ only: after a poll saw pollHandle() readable, take the signal if this is an
    // auto-reset event. Returns false when another waiter took it first.
    bool consumeAfterPoll();
#endif

private:
#if defined(_WIN32)
    void* handle_;
#else
    int fd_;
#endif
    Reset reset_;
};

inline constexpr std::chrono::milliseconds kWaitForever{-1};

}  // namespace qv2::sys
