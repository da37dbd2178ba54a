// Julian date and Greenwich mean sidereal time, for positioning's hour angle.
//
// Plain functions without state, callable from any thread. No nutation, time zone or leap
// second enters; the clock's milliseconds never do.
#pragma once

#include <cstdint>

namespace qv2 {

// Julian date in days of a proleptic calendar date and UTC time of day: the Julian calendar up
// to 1582-10-14, the Gregorian calendar from 1582-10-15. julianDate(2000, 1, 1, 12, 0, 0) is
// 2451545.0 (the epoch J2000.0).
double julianDate(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

// Greenwich mean sidereal time in hours, in [0, 24).
double greenwichSiderealTime(double julianDate);

// An angle in degrees brought into [0, 360); one already in that range is returned unchanged.
double normalizeDegrees(double degrees);

}  // namespace qv2
