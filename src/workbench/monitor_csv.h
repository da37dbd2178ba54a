// Monitor readings as CSV text for a spreadsheet: one header line, then one line per reading
// with its UTC time (ISO 8601, milliseconds), the seconds since the run's first reading, both
// axes' counts, arcseconds, angle change, rate, expected rate and jump flag, and the motor
// positions and drive error when the controller reported them (empty fields otherwise, and
// for whatever could not be told). Lines end in "\n"; numbers use a point for decimals.
//
// Any thread; no state.
#pragma once

#include <cstdint>
#include <string>

#include "workbench/monitor_analysis.h"
#include "workbench/monitor_history.h"

namespace qv2::workbench {

extern const char* const kMonitorCsvHeader;

// 2024-03-01T12:34:56.789Z for microseconds since 1970 (UTC), truncated to the millisecond.
std::string utcMillisecondText(int64_t utcMicros);

void appendMonitorCsvLine(std::string& out, const MonitorPoint& point);
// The header and every point the history holds, oldest first.
std::string monitorCsv(const MonitorHistory& history);

}  // namespace qv2::workbench
