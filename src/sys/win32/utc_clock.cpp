/*
 * Gives the process one shared UTC clock, filled field by field from the Windows system time,
 * which is already UTC; milliseconds are dropped.
 */
#include "sys/utc_clock.h"

#include <windows.h>

namespace qv2::sys {
namespace {

class SystemUtcClock final : public UtcClock {
public:
    UtcTime now() const override {
        SYSTEMTIME fields{};
        ::GetSystemTime(&fields);
        UtcTime time;
        time.year = fields.wYear;
        time.month = fields.wMonth;
        time.day = fields.wDay;
        time.hour = fields.wHour;
        time.minute = fields.wMinute;
        time.second = fields.wSecond;
        return time;
    }
};

}  // namespace

const UtcClock& systemUtcClock() {
    // This local static is made on the first call and shared by every caller.
    static const SystemUtcClock clock;
    return clock;
}

}  // namespace qv2::sys
