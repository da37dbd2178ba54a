// Reading the numbers and sky coordinates operators type, on the command line or in a window.
// Every parser takes the whole text: leading or trailing junk, an empty text, or a value
// outside the range makes it return false and leaves the output alone. Numbers are decimal.
// Nothing keeps state; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv2 {

inline constexpr double kArcsecPerHourOfRa = 54000;
inline constexpr double kArcsecPerDegree = 3600;

bool parseInteger(std::string_view text, int64_t low, int64_t high, int64_t& value);

// A finite decimal number from low to high, both ends included; a fraction and an exponent
// are allowed, "inf" and "nan" are not.
bool parseDecimal(std::string_view text, double low, double high, double& value);
// The same, but the lower end itself is not allowed (for "more than 0").
bool parseDecimalAbove(std::string_view text, double low, double high, double& value);

// Right ascension in hours, 0 <= h < 24: decimal hours ("5.5") or hours:minutes[:seconds]
// ("05:30", "05:30:00", "5:30:12.5"); minutes 0..59, seconds 0 up to below 60.
bool parseRightAscension(std::string_view text, double& hours);

// Declination in degrees, -90 to 90: decimal degrees ("-12.5") or a sign, degrees:minutes
// [:seconds] ("-12:30:00", "+5:07"); the sign applies to the whole angle, so "-00:30" is
// half a degree south.
bool parseDeclination(std::string_view text, double& degrees);

// A target as the positioning request takes it: right ascension in arcseconds of angle
// (54000 to the hour), declination in arcseconds, each rounded to the nearest.
int32_t raHoursToArcsec(double hours);
int32_t decDegreesToArcsec(double degrees);

}  // namespace qv2
