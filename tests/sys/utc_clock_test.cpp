/*
 * Checks that the system UTC clock reports the present moment by bracketing its reading between
 * two std::time calls.
 */
#include "sys/utc_clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace qv2::sys {
namespace {

TEST(UtcClockTest, SystemClockGivesTheCurrentUtcInstant) {
    const std::time_t before = std::time(nullptr);
    const UtcTime now = systemUtcClock().now();
    const std::time_t after = std::time(nullptr);

    std::tm fields{};
    // std::tm counts years from 1900 and months from zero, so March 2024 becomes tm_year 124,
    // tm_mon 2; timegm and _mkgmtime read the fields as UTC, not local time.
    fields.tm_year = now.year - 1900;
    fields.tm_mon = now.month - 1;
    fields.tm_mday = now.day;
    fields.tm_hour = now.hour;
    fields.tm_min = now.minute;
    fields.tm_sec = now.second;
#if defined(_WIN32)
    const std::time_t instant = ::_mkgmtime(&fields);
#else
    const std::time_t instant = ::timegm(&fields);
#endif
    EXPECT_GE(instant, before);
    EXPECT_LE(instant, after);
}

}  // namespace
}  // namespace qv2::sys
