#include "model/sidereal_time.h"

#include <gtest/gtest.h>

#include "model/app_model.h"
#include "support/fixed_utc_clock.h"

namespace qv2 {
namespace {

// Julian dates near the present are about 2.4e6, where one double step is 4.7e-10 days.
constexpr double kDayTolerance = 1e-9;
// The reference values are given to six decimals of an hour.
constexpr double kHourTolerance = 1e-6;

TEST(JulianDate, FollowsBothCalendars) {
    struct Case {
        sys::UtcTime time;
        double expected;
    };
    const Case cases[] = {
        {{2000, 1, 1, 12, 0, 0}, 2451545.0},  // J2000.0; January counts as month 13 of 1999
        {{2000, 3, 1, 0, 0, 0}, 2451604.5},   // first month counted in its own year
        {{1999, 12, 31, 0, 0, 0}, 2451543.5},
        {{2024, 1, 1, 0, 0, 0}, 2460310.5},
        {{2024, 1, 1, 23, 59, 59}, 2460310.5 + 23.0 / 24 + 59.0 / 1440 + 59.0 / 86400},
        {{1582, 10, 15, 0, 0, 0}, 2299160.5},  // first Gregorian day
        {{1582, 10, 14, 0, 0, 0}, 2299169.5},  // last Julian-calendar day: B = -2
        {{1000, 1, 1, 0, 0, 0}, 2086307.5},
        {{-4712, 1, 1, 12, 0, 0}, 0.0},  // the start of the count, proleptic Julian calendar
    };
    for (const auto& c : cases) {
        const sys::UtcTime& t = c.time;
        EXPECT_NEAR(julianDate(t.year, t.month, t.day, t.hour, t.minute, t.second), c.expected, kDayTolerance)
            << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":"
            << t.second;
    }
}

TEST(GreenwichSiderealTime, GivesHoursInTheFirstTurn) {
    struct Case {
        double julianDate;
        double expectedHours;
    };
    const Case cases[] = {
        {2451545.0, 18.697375},  // theta 280.46061837 degrees at the epoch
        {2460310.5, 6.676842},
        {2451543.5, 6.598810},  // before the epoch theta is negative, about -261.018 degrees
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(greenwichSiderealTime(c.julianDate), c.expectedHours, kHourTolerance) << c.julianDate;
    }
}

TEST(NormalizeDegrees, BringsAnglesIntoOneTurn) {
    struct Case {
        double degrees;
        double expected;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0},
        {359.5, 359.5},
        {360, 0},
        {-360, 0},
        {720, 0},
        {3600.25, 0.25},
        {-0.5, 359.5},
        {-261.0, 99},
        {-1e-17, 0},  // 360 - 1e-17 rounds to 360, which is 0 again
    };
    // clang-format on
    for (const auto& c : cases) {
        const double normalized = normalizeDegrees(c.degrees);
        EXPECT_NEAR(normalized, c.expected, 1e-9) << c.degrees;
        EXPECT_GE(normalized, 0.0) << c.degrees;
        EXPECT_LT(normalized, 360.0) << c.degrees;
    }
}

TEST(LocalSiderealTime, AddsTheLongitudeWithoutWrapping) {
    FixedUtcClock clock;
    const AppModel model(clock);
    constexpr double kLongitudeHours = 19.5 / 15;

    clock.set({2000, 1, 1, 12, 0, 0});
    EXPECT_NEAR(model.localSiderealTime(), 19.997375, kHourTolerance);

    // Greenwich sidereal time is 23.5 hours here; the local time goes past 24.
    const sys::UtcTime lateEvening{2000, 1, 1, 16, 47, 22};
    clock.set(lateEvening);
    const double greenwich = greenwichSiderealTime(julianDate(2000, 1, 1, 16, 47, 22));
    EXPECT_NEAR(greenwich, 23.5, 1e-3);
    EXPECT_NEAR(model.localSiderealTime(), greenwich + kLongitudeHours, 1e-12);
    EXPECT_NEAR(model.localSiderealTime(), 24.8, 1e-3);
}

}  // namespace
}  // namespace qv2
