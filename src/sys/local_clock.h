// The wall clock as the operator reads it: the instant now, and the local time of day of an
// instant. An interface so that tests can fix both. The log of the desktop tool takes the
// instant of a traced frame on the link thread and shows it later on the window thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace qv2::sys {

struct LocalTimeOfDay {
    int32_t hour = 0;  // 0..23
    int32_t minute = 0;
    int32_t second = 0;  // 0..60 (a leap second)
    int32_t millisecond = 0;
};

class LocalClock {
public:
    using Instant = std::chrono::system_clock::time_point;

    // Any thread; neither blocks nor allocates.
    virtual Instant now() const = 0;
    // The time of day of `instant` in the computer's time zone.
    virtual LocalTimeOfDay timeOfDay(Instant instant) const = 0;

protected:
    ~LocalClock() = default;
};

// The operating system's clock and time zone.
const LocalClock& systemLocalClock();

}  // namespace qv2::sys
