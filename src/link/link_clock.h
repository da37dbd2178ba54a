// The clocks the link stamps monitor readings with and paces the monitor by: a steady clock
// for intervals and rates, the wall clock (UTC) for showing and files. Tests drive a fake.
#pragma once

#include <cstdint>

namespace qv2 {

class iLinkClock {
public:
    virtual int64_t monotonicMicros() const = 0;
    virtual int64_t utcMicros() const = 0;  // since 1970-01-01 00:00 UTC

protected:
    ~iLinkClock() = default;
};

// std::chrono's steady and system clocks.
const iLinkClock& systemLinkClock();

}  // namespace qv2
