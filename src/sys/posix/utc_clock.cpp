/*
 * Reads the real-time clock for the UtcClock interface and splits its seconds into UTC calendar
 * fields; systemUtcClock hands out one shared instance.
 */
#include "sys/utc_clock.h"

#include <time.h>

namespace qv2::sys {
namespace {

class SystemUtcClock final : public UtcClock {
public:
    UtcTime now() const override {
        timespec instant{};
        ::clock_gettime(CLOCK_REALTIME, &instant);
        tm fields{};
        ::gmtime_r(&instant.tv_sec, &fields);
        UtcTime time;
        // tm counts years from 1900 and months from 0, so both are shifted to UtcTime's ranges.
        time.year = fields.tm_year + 1900;
        time.month = fields.tm_mon + 1;
        time.day = fields.tm_mday;
        time.hour = fields.tm_hour;
        time.minute = fields.tm_min;
        time.second = fields.tm_sec;
        return time;
    }
};

}  // namespace

const UtcClock& systemUtcClock() {
    static const SystemUtcClock clock;
    return clock;
}

}  // namespace qv2::sys
