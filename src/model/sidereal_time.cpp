#include "model/sidereal_time.h"

#include <cmath>

namespace qv2 {

namespace {

constexpr double kDaysPerJulianYear = 365.25;
constexpr double kMonthFactor = 30.6001;
// Holds the constant 2 of the Gregorian correction; hence -2, not 0, before the reform.
constexpr double kJulianDateOffset = 1720996.5;
constexpr int32_t kPreReformCorrection = -2;
constexpr double kHoursPerDay = 24;
constexpr double kMinutesPerDay = 1440;
constexpr double kSecondsPerDay = 86400;

constexpr double kEpochJ2000 = 2451545;
constexpr double kDaysPerJulianCentury = 36525;
constexpr double kSiderealDegreesPerDay = 360.98564736629;
constexpr double kSiderealDegreesAtEpoch = 280.46061837;
constexpr double kQuadraticCoefficient = 0.000387933;
constexpr double kCubicDivisor = 38710000;
constexpr double kDegreesPerTurn = 360;
constexpr double kHoursPerDegree = 1.0 / 15;

bool isGregorian(int32_t year, int32_t month, int32_t day) {
    return year > 1582 || (year == 1582 && month > 10) || (year == 1582 && month == 10 && day > 14);
}

// Floor division; the Gregorian years it sees are positive, but proleptic years need not be.
int32_t floorDiv(int32_t a, int32_t b) {
    const int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

double julianDate(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
    // January and February count as months 13 and 14 of the year before.
    const int32_t y = month > 2 ? year : year - 1;
    const int32_t m = month > 2 ? month : month + 12;
    const int32_t b =
        isGregorian(year, month, day) ? floorDiv(y, 400) - floorDiv(y, 100) : kPreReformCorrection;
    const double monthDays = std::floor(kMonthFactor * (m + 1));
    const double yearDays = std::floor(kDaysPerJulianYear * y);
    return monthDays + yearDays + b + kJulianDateOffset + day + hour / kHoursPerDay +
           minute / kMinutesPerDay + second / kSecondsPerDay;
}

double normalizeDegrees(double degrees) {
    if (degrees >= 0 && degrees < kDegreesPerTurn) return degrees;
    const double normalized = degrees - kDegreesPerTurn * std::floor(degrees / kDegreesPerTurn);
    // A tiny negative angle rounds up to a whole turn, which is 0 again.
    return normalized >= kDegreesPerTurn ? 0 : normalized;
}

double greenwichSiderealTime(double julianDate) {
    const double d = julianDate - kEpochJ2000;
    const double t = d / kDaysPerJulianCentury;
    const double theta =
        ((kSiderealDegreesAtEpoch + kSiderealDegreesPerDay * d) + kQuadraticCoefficient * t * t) -
        t * t * t / kCubicDivisor;
    return normalizeDegrees(theta) * kHoursPerDegree;
}

}  // namespace qv2
