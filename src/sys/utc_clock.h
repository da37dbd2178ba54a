// The wall clock in UTC, as calendar fields. An interface so that tests can fix the instant
// that sidereal time and positioning see.
#pragma once

#include <cstdint>

namespace qv2::sys {

struct UtcTime {
    int32_t year = 2000;
    int32_t month = 1;  // 1..12
    int32_t day = 1;    // 1..31
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;  // milliseconds are not kept: sidereal time ignores them
};

class UtcClock {
public:
    virtual UtcTime now() const = 0;

protected:
    ~UtcClock() = default;
};

// The operating system's clock.
const UtcClock& systemUtcClock();

}  // namespace qv2::sys
