// The `monitor` command: keeps the link reading the encoders (as fast as the line allows, or
// every --interval seconds; with --motor also the motor position counters) and prints every
// reading with its UTC time and, per axis, count, arcseconds, angle, the measured rate, the
// rate the last command should give, the jump flag and the drive error, as text or one JSON
// object a line. Ends after --count readings or on a request to end (Ctrl-C), and switches the
// link's monitor off before the session closes.
//
// JSON fields: {"reading", "sequence", "utc", "seconds", "ra": AXIS, "dec": AXIS}
//   AXIS = {"count", "arcsec", "dms", "angle_change", "rate", "expected_rate", "jump",
//           "axis_position", "drive_error"}; rates in arcsec/s, angles in arcsec; a value that
//           cannot be told (rate of the first reading, expected rate during a goto) is null;
//           axis_position and drive_error only with --motor.
//
// Main thread, inside a connected session.
#pragma once

#include "cli/command_context.h"

namespace qv2::cli {

int runMonitorCommand(CommandContext& context);

}  // namespace qv2::cli
