/*
 * Writes MonitorPoints as CSV lines whose columns follow kMonitorCsvHeader. After sequence, UTC
 * text and seconds come eight column pairs, each RA then Dec. monitorCsv starts from the header
 * and appends one line per point in MonitorHistory::forEachPoint order. NaN values, and the motor
 * fields of an axis without motor positions, become empty fields, so every line keeps 19 fields.
 */
#include "workbench/monitor_csv.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace qv2::workbench {

const char* const kMonitorCsvHeader =
    "sequence,utc,seconds,ra_count,dec_count,ra_arcsec,dec_arcsec,ra_angle_change_arcsec,"
    "dec_angle_change_arcsec,ra_rate_arcsec_s,dec_rate_arcsec_s,ra_expected_rate_arcsec_s,"
    "dec_expected_rate_arcsec_s,ra_jump,dec_jump,ra_axis_position,dec_axis_position,"
    "ra_drive_error_arcsec,dec_drive_error_arcsec\n";

namespace {

// Rounds toward negative infinity, where C++ division truncates toward zero. Example: -1 / 1000
// gives quotient 0 and remainder -1, and the signs differ, so the result is -1. For 7 / 2 the
// result is 3.
int64_t floorDivide(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

struct CivilDate {
    int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 to the proleptic Gregorian calendar (H. Hinnant's civil_from_days).
CivilDate civilFromDays(int64_t days) {
    days += 719468;
    // Flooring keeps the era rounding down for negative day counts, so dayOfEra stays in range for
    // the unsigned arithmetic that follows.
    const int64_t era = floorDivide(days, 146097);
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

void appendFixed(std::string& out, double value) {
    // NaN writes nothing, leaving an empty field between the commas.
    if (std::isnan(value)) return;
    char text[48];
    int n = std::snprintf(text, sizeof text, "%.3f", value);
    if (n <= 0) return;
    // -0.000 is a zero.
    if (std::strcmp(text, "-0.000") == 0) {
        out += "0.000";
        return;
    }
    out.append(text, static_cast<size_t>(n));
}

void appendInteger(std::string& out, int64_t value) {
    out += std::to_string(value);
}

}  // namespace

// Floor division keeps inDay in 0..86399999 even before 1970. Example: utcMicros -1 gives millis
// -1, days -1 and inDay 86399999, which prints as 23:59:59.999 of the day before day 0.
std::string utcMillisecondText(int64_t utcMicros) {
    const int64_t millis = floorDivide(utcMicros, 1000);
    const int64_t days = floorDivide(millis, 86'400'000);
    // Example: inDay 45296789 gives 12, 34, 56 and 789, printed as 12:34:56.789.
    const int64_t inDay = millis - days * 86'400'000;
    const CivilDate date = civilFromDays(days);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<int>(inDay / 3'600'000), static_cast<int>(inDay / 60'000 % 60),
                  static_cast<int>(inDay / 1000 % 60), static_cast<int>(inDay % 1000));
    return text;
}

// Writes one line and no header. Each loop writes a comma and then the RA value, then a comma and
// the Dec value.
void appendMonitorCsvLine(std::string& out, const MonitorPoint& point) {
    appendInteger(out, point.sequence);
    out += ',';
    out += utcMillisecondText(point.utcMicros);
    out += ',';
    appendFixed(out, point.seconds);
    for (const MonitorAxisPoint* axis : {&point.ra, &point.dec}) {
        out += ',';
        appendInteger(out, axis->count);
    }
    for (const MonitorAxisPoint* axis : {&point.ra, &point.dec}) {
        out += ',';
        appendInteger(out, axis->arcsec);
    }
    for (const MonitorAxisPoint* axis : {&point.ra, &point.dec}) {
        out += ',';
        appendFixed(out, axis->angleChange);
    }
    for (const MonitorAxisPoint* axis : {&point.ra, &point.dec}) {
        out += ',';
        appendFixed(out, axis->rate);
    }
    for (const MonitorAxisPoint* axis : {&point.ra, &point.dec}) {
        out += ',';
        appendFixed(out, axis->expectedRate);
    }
    for (const MonitorAxisPoint* axis : {&point.ra, &point.dec}) {
        out += ',';
        // The jump flag is always written, as 1 or 0.
        out += axis->jump ? '1' : '0';
    }
    for (const MonitorAxisPoint* axis : {&point.ra, &point.dec}) {
        out += ',';
        // An axis without motor positions leaves this field and its drive-error field empty.
        if (axis->hasMotor) appendInteger(out, axis->axisPosition);
    }
    for (const MonitorAxisPoint* axis : {&point.ra, &point.dec}) {
        out += ',';
        if (axis->hasMotor) appendFixed(out, axis->driveError);
    }
    out += '\n';
}

// The output is the header followed by one line per point, from the long-term points older than
// the ring through every ring point.
std::string monitorCsv(const MonitorHistory& history) {
    std::string out = kMonitorCsvHeader;
    history.forEachPoint([&out](const MonitorPoint& point) { appendMonitorCsvLine(out, point); });
    return out;
}

}  // namespace qv2::workbench
