/*
 * Parses operator-typed integers, decimals, right ascension and declination from whole strings,
 * and converts angles to rounded arcseconds. Each parser filters characters itself before
 * std::from_chars reads the value, then checks that the whole text was consumed. Sexagesimal text
 * goes through parseSexagesimal, which reuses parseInteger and parseNumber for its fields.
 */
#include "text/value_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace qv2 {

namespace {

constexpr double kMinutesPerUnit = 60;
constexpr double kSecondsPerUnit = 3600;

// Digits only: from_chars alone would take a sign, and "+5" or "-0" are not counts.
bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool parseNumber(std::string_view text, double& value) {
    // from_chars takes no '+', and reads "inf", "nan" and hexadecimal floats, none of which
    // is a value an operator types for a time or an angle.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return false;
    for (char c : text) {
        // Only a plain decimal with an optional exponent, such as "-1.5e3", passes this filter.
        // "inf", "nan" and "0x..." each hold a refused letter.
        const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E';
        if (!allowed) return false;
    }
    double parsed = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // When from_chars stops early, as at the "-2" of "1.5-2", end falls short of the text's end
    // and the text is refused.
    if (problem != std::errc{} || end != text.data() + text.size() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

// "a:b" or "a:b:c" with a a whole number, b whole 0..59, c decimal 0 up to below 60; gives
// a + b/60 + c/3600. Unsigned: the caller handles the sign.
bool parseSexagesimal(std::string_view text, double& value) {
    const size_t first = text.find(':');
    if (first == std::string_view::npos) return false;
    const std::string_view whole = text.substr(0, first);
    std::string_view rest = text.substr(first + 1);
    const size_t second = rest.find(':');
    const std::string_view minutesText = rest.substr(0, second);
    const std::string_view secondsText =
        second == std::string_view::npos ? std::string_view{} : rest.substr(second + 1);
    // "5:30:" is refused rather than being read as having no seconds.
    if (second != std::string_view::npos && secondsText.empty()) return false;

    int64_t units = 0;
    int64_t minutes = 0;
    // allDigits keeps signs and empty fields out, so "5:-3" and ":30" fail even though
    // parseInteger accepts a minus.
    if (!allDigits(whole) || !parseInteger(whole, 0, 1000, units)) return false;
    if (!allDigits(minutesText) || !parseInteger(minutesText, 0, 59, minutes)) return false;
    double seconds = 0;
    if (second != std::string_view::npos) {
        // The seconds must begin with a digit, so ".5" and "-1" are refused even though
        // parseNumber would accept them.
        if (secondsText.front() < '0' || secondsText.front() > '9' || !parseNumber(secondsText, seconds) ||
            seconds >= 60)
            return false;
    }
    // For example, "5:30:12.5" gives 5 + 0.5 + 0.0034722, which is 5.5034722.
    value = double(units) + double(minutes) / kMinutesPerUnit + seconds / kSecondsPerUnit;
    return true;
}

}  // namespace

bool parseInteger(std::string_view text, int64_t low, int64_t high, int64_t& value) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (!allDigits(digits)) return false;
    int64_t parsed = 0;
    // from_chars reads the original text, sign included. A value beyond int64_t sets problem.
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (problem != std::errc{} || end != text.data() + text.size()) return false;
    if (parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

bool parseDecimal(std::string_view text, double low, double high, double& value) {
    double parsed = 0;
    if (!parseNumber(text, parsed) || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

bool parseDecimalAbove(std::string_view text, double low, double high, double& value) {
    double parsed = 0;
    if (!parseNumber(text, parsed) || parsed <= low || parsed > high) return false;
    value = parsed;
    return true;
}

bool parseRightAscension(std::string_view text, double& hours) {
    double parsed = 0;
    const bool ok =
        text.find(':') != std::string_view::npos ? parseSexagesimal(text, parsed) : parseNumber(text, parsed);
    // The upper end is open, so "24" and "24:00" are refused; the whole-number field allows up to
    // 1000, and this check narrows it.
    if (!ok || parsed < 0 || parsed >= 24) return false;
    hours = parsed;
    return true;
}

bool parseDeclination(std::string_view text, double& degrees) {
    double parsed = 0;
    if (text.find(':') != std::string_view::npos) {
        bool south = false;
        // parseSexagesimal takes no sign, so the sign is removed here and applied to the whole
        // result afterwards.
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            south = text.front() == '-';
            text.remove_prefix(1);
        }
        if (!parseSexagesimal(text, parsed)) return false;
        if (south) parsed = -parsed;
    } else if (!parseNumber(text, parsed)) {
        return false;
    }
    if (parsed < -90 || parsed > 90) return false;
    degrees = parsed;
    return true;
}

int32_t raHoursToArcsec(double hours) {
    // For example, 5.5 hours × 54000 gives 297000. lround rounds halves away from zero before the
    // narrowing cast.
    return static_cast<int32_t>(std::lround(hours * kArcsecPerHourOfRa));
}

int32_t decDegreesToArcsec(double degrees) {
    return static_cast<int32_t>(std::lround(degrees * kArcsecPerDegree));
}

}  // namespace qv2
