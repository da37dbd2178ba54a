#include "sys/utc_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qv2::sys {
namespace {

using namespace std::chrono;

// The clock's whole seconds lie between the (fine-grained) system clock read before and after
// it, each taken down to its second. time() is no reference: it may lag the clock by a tick at
// a second boundary.
TEST(UtcClockTest, SystemClockGivesTheCurrentUtcInstant) {
    const auto before = floor<seconds>(system_clock::now());
    const UtcTime now = systemUtcClock().now();
    const auto after = floor<seconds>(system_clock::now());

    const sys_days day{year{now.year} / month{unsigned(now.month)} / std::chrono::day{unsigned(now.day)}};
    const sys_seconds instant = day + hours{now.hour} + minutes{now.minute} + seconds{now.second};
    EXPECT_GE(instant, before);
    EXPECT_LE(instant, after);
}

}  // namespace
}  // namespace qv2::sys
