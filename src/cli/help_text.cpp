/*
 * Holds the tool's fixed usage texts and picks one. helpText returns a command's own text, the
 * session command's text from sessionHelpText, and the program's text for CommandKind::None. The
 * texts are string literals with static storage, so callers may keep the pointers. They state exit
 * statuses, defaults and JSON keys that the commands produce, so a change on either side must be
 * made on both.
 */
#include "cli/help_text.h"

#include "cli/session_command.h"

namespace qv2::cli {

namespace {

// The exit-status paragraph must match the kExit constants: 1 to 7 are kExitFailed through
// kExitCancelled, and any status above 128 is what errorNameOf calls interrupted (130 is
// kExitInterrupted). The JSON failure object described last is the one finishOutcome prints: error
// and status always, detail only when the note explains the status, line only when it is not 0,
// then exit_status.
constexpr const char* kProgramHelp =
    "Usage: qv2-encoder-cli [OPTION]... COMMAND [ARG]...\n"
    "Set up and test the absolute encoders of a QV4/JV4 mount controller from the command line.\n"
    "\n"
    "Options (before or after the command):\n"
    "  --port PATH|sim     the controller's serial device (/dev/ttyUSB0; COM3 on Windows),\n"
    "                      or 'sim' for the built-in simulator; needed by every command\n"
    "                      but ports and lst. A bare name (ttyUSB0) means /dev/ttyUSB0.\n"
    "                      Default: the environment variable QV2_PORT\n"
    "  --baud RATE         9600 or 115200; default QV2_BAUD, else 9600, as the desktop\n"
    "                      tool's unchecked \"115200 Baud\" box\n"
    "  --json              results as JSON on standard output, one object per line\n"
    "  --trace             every frame on the serial line on standard error, in hex:\n"
    "                      '<milliseconds> ms TX AA 02 7A 01' (host) / '... RX 55 ...' (device)\n"
    "  --timeout SECONDS   how long to wait for the controller at each step (default 15);\n"
    "                      goto and pier-side flip-* wait up to 600 s for the end of the\n"
    "                      motion unless --timeout is given\n"
    "  --help              this help; after a command, the command's help\n"
    "  --version           the version\n"
    "\n"
    "Commands:\n"
    "  ports               list serial ports: path and description\n"
    "  info                identification, gear ratio, microsteps, encoder format and\n"
    "                      resolution, motor and encoder reverse, encoder offsets\n"
    "  read                read the encoders: counts, arcseconds, degrees:minutes:seconds\n"
    "  move                move the mount by hand north, south, east or west\n"
    "  stop                stop a manual move\n"
    "  track               switch tracking on or off\n"
    "  motor-reverse       set the motor reverse flags\n"
    "  format              change the encoder data format\n"
    "  calibrate           set the encoder reverse flags and offsets\n"
    "  store               store the settings permanently in the controller\n"
    "  backup FILE         save the controller's settings to a file\n"
    "  restore FILE        write a saved file's settings back and verify them\n"
    "  goto                position the mount on a target, with meridian-flip handling\n"
    "  pier-side           set the pier side, or flip in place\n"
    "  lst                 the local sidereal time now, longitude 19.5 E fixed (no port)\n"
    "  monitor             keep reading the encoders: times, rates, jumps, drive error\n"
    "  session             one connection for many commands, read a line each from\n"
    "                      standard input\n"
    "  find-format         find an axis' encoder data format by trying candidates while it moves\n"
    "Run 'qv2-encoder-cli COMMAND --help' for a command's arguments.\n"
    "\n"
    "Every command that talks to the controller connects (with the full handshake), does its\n"
    "work, waits for the outcome and disconnects. The controller link's status texts\n"
    "('Connecting...', 'Ready', 'Error: Cannot open port.', ...) go to standard error as they\n"
    "arrive, as plain lines also with --json; results go to standard output.\n"
    "\n"
    "Commands whose request the controller does not answer (track, motor-reverse, format,\n"
    "move, stop, pier-side east|west) print their result only once the request has left\n"
    "the line and the port is closed; an error status before that gives its exit status.\n"
    "\n"
    "Readings (read, info, monitor) carry their UTC time: 2024-03-01T12:34:56.789Z. With\n"
    "--port sim, the simulated controller stays switched on between runs, as a real one\n"
    "does: what the commands changed and what 'store' keeps are in\n"
    "$XDG_STATE_HOME/qv2-encoder/ (default ~/.local/state) and read at the next run.\n"
    "\n"
    "Signals: Ctrl-C (SIGINT), a hang-up (SIGHUP, e.g. a dropped ssh session), SIGTERM,\n"
    "SIGQUIT and a closed output (SIGPIPE, e.g. '| head') end the command cleanly: a motion\n"
    "the tool set going (move --for, goto, pier-side flip-*) is stopped first, the tool\n"
    "says on standard error what happened, disconnects and prints no result. Ctrl-Z\n"
    "(SIGTSTP) during such a motion stops the mount, then suspends the tool; continued, it\n"
    "ends. Ctrl-Z at any other time suspends as usual. A hang-up, SIGQUIT or SIGPIPE that\n"
    "was ignored when the tool started (nohup) stays ignored. On Windows, Ctrl-C and\n"
    "Ctrl-Break count as SIGINT, and closing the console window as a hang-up.\n"
    "\n"
    "Exit status: 0 done; 1 any other failure (the simulator or a settings file could not\n"
    "be used, a result could not be written, a restore did not verify, ...); 2 usage error\n"
    "(nothing was sent; also a bad QV2_BAUD); 3 the port cannot be opened; 4 no answer in\n"
    "time; 5 not a supported device; 6 communication error; 7 positioning cancelled (the\n"
    "mount stopped); 128 + the signal when one ended the command: 129 SIGHUP, 130 SIGINT,\n"
    "131 SIGQUIT, 141 SIGPIPE, 143 SIGTERM, 148 Ctrl-Z during a motion.\n"
    "With --json a failure also prints one object on standard output: {\"error\":\n"
    "cannot_open|no_answer|unknown_device|not_supported|communication_error|\n"
    "positioning_cancelled|interrupted|usage|failed, \"status\": the text on standard error,\n"
    "\"detail\" (why a port cannot be opened), \"exit_status\"} (in a session also \"line\").\n";

// One of the two commands that need no port; the program text says the same of ports and lst,
// matching runLocalCommand. Its JSON is one object per line per port, not an array.
constexpr const char* kPortsHelp =
    "Usage: qv2-encoder-cli [--json] ports\n"
    "List the serial ports present on this machine: device path and description.\n"
    "JSON: one {\"path\", \"description\"} object per port.\n";

// Names every key of the info output, at the top level and per axis under ra and dec. A key added
// to or renamed in that output has to change here too, or scripts that follow the help break.
constexpr const char* kInfoHelp =
    "Usage: qv2-encoder-cli --port PATH|sim [--json] info\n"
    "Connect and show what the handshake read: identification, and per axis the gear ratio,\n"
    "microsteps per revolution, base and maximum speed, motor reverse, encoder data format\n"
    "(invert data, Gray format, bits per revolution, bits for revolutions, leading bits),\n"
    "counts per revolution, encoder reverse and encoder offset.\n"
    "JSON: {\"ident_word\", \"handshake_byte\", \"handshake_word\", \"motor_reverse_companion\",\n"
    "\"ra\": {...}, \"dec\": {...}} with per axis \"axis_byte\", \"gear_ratio\", \"microsteps\",\n"
    "\"base_speed\", \"max_speed\", \"motor_reverse\", \"encoder_flags\", \"invert_data\",\n"
    "\"gray_code\", \"bits_per_rev\", \"rev_bits\", \"leading_bits\", \"counts_per_rev\",\n"
    "\"encoder_reverse\", \"encoder_offset\".\n";

// The ranges and defaults here are the user's contract: count 1 or more (default 1) and interval 0
// or more (default 1 s). A change to how these options are parsed must be mirrored in this text.
constexpr const char* kReadHelp =
    "Usage: qv2-encoder-cli --port PATH|sim read [--count N] [--interval SECONDS]\n"
    "Read the encoders N times (default 1), SECONDS apart (default 1): per axis the raw count,\n"
    "the position in arcseconds and as sign+degrees:minutes:seconds.\n"
    "  --count N           number of readings, 1 or more\n"
    "  --interval SECONDS  time between readings, 0 or more\n"
    "JSON: one {\"reading\", \"ra\": {\"count\", \"arcsec\", \"dms\"}, \"dec\": {...}} per reading.\n";

// Without --for, move is a request with no reply. It returns once the request has left the line,
// which in one-command use is confirmed by the disconnect, and the mount keeps moving. Its speed
// range 0..31 is the same one find-format's --speed takes.
constexpr const char* kMoveHelp =
    "Usage: qv2-encoder-cli --port PATH|sim move north|south|east|west\n"
    "                       [--speed 0..31] [--for SECONDS]\n"
    "Move the mount by hand. North and south move the Dec axis, east and west the RA axis.\n"
    "  --speed N           speed index 0 to 31 (default 10), as the window's slider\n"
    "  --for SECONDS       stop the axis after that time (above 0) and wait for 'Ready'\n"
    "Without --for the tool returns once the move has left the line and THE MOUNT KEEPS\n"
    "MOVING until 'stop'. During --for, Ctrl-C, a hang-up, SIGTERM, SIGQUIT or a closed\n"
    "output stops the axis before the tool exits; Ctrl-Z stops it before the tool suspends.\n"
    "JSON: {\"command\": \"move\", \"direction\", \"speed\", \"seconds\" (with --for), \"stopped\"}.\n";

// Each direction stops the axis that move drives for it, so north and south share the Dec axis;
// all, the default, stops both.
constexpr const char* kStopHelp =
    "Usage: qv2-encoder-cli --port PATH|sim stop [north|south|east|west|all]\n"
    "Stop manual motion: north or south stop the Dec axis, east or west the RA axis, all\n"
    "(the default) both. Waits for 'Ready'.\n"
    "JSON: {\"command\": \"stop\", \"direction\"}.\n";

// Success here means the request left the line, not that the controller confirmed tracking.
constexpr const char* kTrackHelp =
    "Usage: qv2-encoder-cli --port PATH|sim track on|off\n"
    "Switch tracking on or off. The controller sends no confirmation; the result is printed\n"
    "once the request has left the line.\n"
    "JSON: {\"command\": \"track\", \"tracking\"}.\n";

// An axis left out keeps the value read in the handshake, and the companion byte goes back
// unchanged. The request written therefore carries both flags, and the JSON reports them as sent.
constexpr const char* kMotorReverseHelp =
    "Usage: qv2-encoder-cli --port PATH|sim motor-reverse [--ra on|off] [--dec on|off]\n"
    "Set the motor reverse flags. An axis not given keeps the controller's current flag; the\n"
    "companion byte read in the handshake is sent back unchanged. The result is printed once\n"
    "the request has left the line. Use 'store' to keep the setting after power-off.\n"
    "JSON: {\"command\": \"motor-reverse\", \"ra\", \"dec\"} (the flags sent, true = reversed).\n";

// Each value is one byte (0 to 255). These option names are the ones restoreCommand builds into
// its --ra-/--dec- command line, so that printed command only works while the names stay as
// written here.
constexpr const char* kFormatHelp =
    "Usage: qv2-encoder-cli --port PATH|sim format [OPTION]...\n"
    "Change the encoder data format. Every value not given keeps the controller's current\n"
    "value (read in the handshake), so '--ra-bits 24' changes that one byte only.\n"
    "  --ra-invert on|off       RA data inverted\n"
    "  --ra-gray on|off         RA data in Gray code\n"
    "  --ra-bits N              RA bits per one revolution (0 to 255)\n"
    "  --ra-rev-bits N          RA bits for revolutions (0 to 255)\n"
    "  --ra-leading-bits N      RA leading bits (0 to 255)\n"
    "  --dec-invert, --dec-gray, --dec-bits, --dec-rev-bits, --dec-leading-bits   the same for Dec\n"
    "The controller sends no confirmation; the result is printed once the request has left\n"
    "the line. Use 'store' to keep the format after power-off.\n"
    "JSON: {\"command\": \"format\", \"ra\": FORMAT, \"dec\": FORMAT}, FORMAT = {\"encoder_flags\",\n"
    "\"invert_data\", \"gray_code\", \"bits_per_rev\", \"rev_bits\", \"leading_bits\"} as sent.\n";

// Offsets span 0 to 4294967295, the full unsigned 32-bit range. Unlike format, this command waits
// for the controller's confirmation text rather than only for the request to leave the line.
constexpr const char* kCalibrateHelp =
    "Usage: qv2-encoder-cli --port PATH|sim calibrate [OPTION]...\n"
    "Write the encoder calibration: reverse flags and offsets. Values not given keep the\n"
    "controller's current ones. Waits for 'Encoder calibration parameters updated.'.\n"
    "  --ra-reverse on|off      RA encoder reversed\n"
    "  --dec-reverse on|off     Dec encoder reversed\n"
    "  --ra-offset N            RA offset in encoder counts (0 to 4294967295)\n"
    "  --dec-offset N           Dec offset in encoder counts (0 to 4294967295)\n"
    "Use 'store' to keep the calibration after power-off.\n"
    "JSON: {\"command\": \"calibrate\", \"ra_reverse\", \"dec_reverse\", \"ra_offset\", \"dec_offset\"}.\n";

// A store the controller could not keep shows up only as a missing answer, which is reported with
// exit status 4, the no_answer name errorNameOf gives.
constexpr const char* kStoreHelp =
    "Usage: qv2-encoder-cli --port PATH|sim store\n"
    "Store the controller's current settings permanently. Waits for 'Parameters stored...';\n"
    "a controller that could not keep them does not answer (exit status 4 at the timeout).\n"
    "JSON: {\"command\": \"store\"}.\n";

// Only reads: the file holds what connecting read, plus the UTC time and the port, and the JSON
// names the file and that time.
constexpr const char* kBackupHelp =
    "Usage: qv2-encoder-cli --port PATH|sim backup FILE\n"
    "Save everything read when connecting (identity, axis information, drive parameters,\n"
    "encoder format, calibration, motor reverse flags) to FILE as JSON, with the time (UTC)\n"
    "and the port. Nothing is written to the controller.\n"
    "JSON: {\"command\": \"backup\", \"file\", \"saved_utc\"}.\n";

// Refusals come before anything is sent. Exit status 1 after the writes therefore means the
// read-back still differed; a connection failure keeps its own status.
constexpr const char* kRestoreHelp =
    "Usage: qv2-encoder-cli --port PATH|sim restore FILE [--store]\n"
    "Print what differs between FILE and the controller, write the settings that differ and\n"
    "can be written (encoder format, encoder reverse flags and offsets, motor reverse flags),\n"
    "read them back and verify them. A file from another kind of controller or another mount,\n"
    "or a malformed file, is refused before anything is sent.\n"
    "  --store    store the settings permanently once they are verified\n"
    "Exit status 1 when the read-back still differs from the file.\n"
    "JSON: {\"command\": \"restore\", \"file\", \"saved_utc\", \"differences\": [{\"field\", \"file\",\n"
    "\"controller\", \"writable\"}], \"written\": {\"format\", \"calibration\", \"motor_reverse\"},\n"
    "\"still_different\": [...], \"verified\", \"stored\"}.\n";

// Exit status 7 (positioning_cancelled) covers two cases: --flip no where a flip is needed, and a
// motion still running when the timeout ends. The 600 s wait for the motion applies only while
// --timeout is not given, as the program text also says.
constexpr const char* kGotoHelp =
    "Usage: qv2-encoder-cli --port PATH|sim goto RA DEC [--flip ask|yes|no]\n"
    "Position the mount on a target and wait until the motion has ended ('Ready'; the link\n"
    "makes a second, corrective pass).\n"
    "  RA                  hours, 0 up to below 24: 5.5 or 05:30:00 (or 05:30)\n"
    "  DEC                 degrees, -90 to 90: -12.5 or -12:30:00 (or -12:30)\n"
    "  --flip ask          (default) when the link asks about a meridian flip, show the\n"
    "                      situation and read the answer from standard input: f with flip,\n"
    "                      n without flip (where the situation allows it), c cancel\n"
    "  --flip yes          answer 'with meridian flip'\n"
    "  --flip no           answer 'without meridian flip'; where a flip is needed the\n"
    "                      positioning is cancelled (exit status 7)\n"
    "A motion that has not ended when --timeout runs out is cancelled as Ctrl-C would: both\n"
    "axes are stopped and the exit status is 7 (positioning cancelled).\n"
    "The sidereal time uses the longitude 19.5 E. Each run connects afresh, and the link\n"
    "starts on the east side of the pier (scope looks to west).\n"
    "A signal that ends the tool (see 'qv2-encoder-cli --help') stops both axes first;\n"
    "Ctrl-Z stops them before the tool suspends, except while it waits for an answer.\n"
    "JSON: {\"command\": \"goto\", \"ra_hours\", \"dec_degrees\", \"meridian_flip\"}.\n";

// east and west only set the axis counters and get no reply. flip-east and flip-west move the
// mount and wait for 'Ready', and it is during that motion that a signal stops both axes.
constexpr const char* kPierSideHelp =
    "Usage: qv2-encoder-cli --port PATH|sim pier-side east|west|flip-east|flip-west\n"
    "  east, west          tell the controller the telescope is on that side of the pier\n"
    "                      (sets its axis position counters; nothing moves)\n"
    "  flip-east,          flip in place to that side: half a turn of RA, Dec mirrored;\n"
    "  flip-west           waits for 'Ready'. Ctrl-C (any signal that ends the tool)\n"
    "                      stops both axes; Ctrl-Z stops them before the tool suspends.\n"
    "JSON: {\"command\": \"pier-side\", \"side\"}.\n";

// The fixed longitude of 19.5 E is also stated in goto's text for its sidereal time; a change to
// one must change both.
constexpr const char* kLstHelp =
    "Usage: qv2-encoder-cli [--json] lst\n"
    "Print the local sidereal time now, from this computer's UTC clock, for the fixed\n"
    "longitude 19.5 E that positioning uses. No port is needed.\n"
    "JSON: {\"lst_hours\", \"lst\", \"longitude\"}.\n";

// Without --count the command runs until a request to end, so its ordinary end is exit status 130.
// Values not yet known appear in the JSON as null instead of being left out.
constexpr const char* kMonitorHelp =
    "Usage: qv2-encoder-cli --port PATH|sim monitor [--count N] [--interval SECONDS] [--motor]\n"
    "Keep reading the encoders and print every reading with its UTC time and, per axis, the\n"
    "count, the angle, the rate in arcsec/s measured over the last second, the rate the last\n"
    "move or tracking command should give ('-' during a goto), and JUMP for a step larger than\n"
    "the axis can move in the time. Runs until Ctrl-C (exit status 130) or N readings.\n"
    "  --count N           stop after N readings, 1 or more (default: until Ctrl-C)\n"
    "  --interval SECONDS  time between readings, 0 or more (default 0: as fast as the line\n"
    "                      allows)\n"
    "  --motor             also read the motor position counters and print the drive error:\n"
    "                      the encoder's angle change minus the motor's since the first reading\n"
    "JSON: one {\"reading\", \"sequence\", \"utc\", \"seconds\", \"ra\": AXIS, \"dec\": AXIS} per\n"
    "reading; AXIS = {\"count\", \"arcsec\", \"dms\", \"angle_change\", \"rate\", \"expected_rate\",\n"
    "\"jump\"} and with --motor \"axis_position\" and \"drive_error\"; null where not known.\n";
// Must match FindFormat. The move goes west for RA and north for Dec, and the four score parts add
// up to 100 (40 + 30 + 25 + 5). The JSON keys are exactly the fields print writes per candidate,
// in the same order. Without --apply the run puts the original format back and checks it with a
// read-back.
constexpr const char* kFindFormatHelp =
    "Usage: qv2-encoder-cli --port PATH|sim find-format RA|DEC [--speed N] [--bits B/R/L[,...]]\n"
    "                       [--apply]\n"
    "Running it is consent to what it does: it moves the axis slowly (RA west, Dec north),\n"
    "writes each candidate encoder data format in turn (Gray on/off x invert on/off for the\n"
    "axis' present bit counts and any given with --bits), reads the encoders under each for\n"
    "at least 1 s and 15 readings, stops the axis and ranks the candidates by how smoothly\n"
    "and steadily the reading follows the move (score 0..100: 40 no jumps, 30 one way,\n"
    "25 rate as commanded, 5 direction as commanded).\n"
    "  --speed N           the move's speed index, 0 to 31 (default 8)\n"
    "  --bits B/R/L,...    more bit counts to try: bits per revolution/bits for revolutions/\n"
    "                      leading bits, e.g. 24/12/0,23/0/1 (may be repeated)\n"
    "  --apply             write the best candidate at the end (not stored: 'store' keeps it);\n"
    "                      without it the original format is put back\n"
    "Ctrl-C (any signal that ends the tool) stops the axis and puts the original format back.\n"
    "Nothing is stored in the controller's permanent memory.\n"
    "JSON: one object per candidate, best first: {\"command\": \"find-format\", \"axis\",\n"
    "\"rank\", \"invert\", \"gray\", \"bitsPerRev\", \"revBits\", \"leadingBits\", \"score\",\n"
    "\"smooth\", \"monotonic\", \"rate_match\", \"direction_agrees\", \"arcsec_per_second\",\n"
    "\"readings\", \"applied\"}.\n";

}  // namespace

// Each kind with a text of its own has a case here. The session's text comes from sessionHelpText
// so that it stays with the session command.
const char* helpText(CommandKind command) {
    switch (command) {
        case CommandKind::Ports:
            return kPortsHelp;
        case CommandKind::Info:
            return kInfoHelp;
        case CommandKind::Read:
            return kReadHelp;
        case CommandKind::Move:
            return kMoveHelp;
        case CommandKind::Stop:
            return kStopHelp;
        case CommandKind::Track:
            return kTrackHelp;
        case CommandKind::MotorReverse:
            return kMotorReverseHelp;
        case CommandKind::Format:
            return kFormatHelp;
        case CommandKind::Calibrate:
            return kCalibrateHelp;
        case CommandKind::Store:
            return kStoreHelp;
        case CommandKind::Goto:
            return kGotoHelp;
        case CommandKind::PierSide:
            return kPierSideHelp;
        case CommandKind::Backup:
            return kBackupHelp;
        case CommandKind::Restore:
            return kRestoreHelp;
        case CommandKind::Lst:
            return kLstHelp;
        case CommandKind::Monitor:
            return kMonitorHelp;
        case CommandKind::Session:
            return sessionHelpText();
        case CommandKind::FindFormat:
            return kFindFormatHelp;
        // None has no command text of its own, so it falls out of the switch to the program's
        // text, the help shown before a command is named.
        case CommandKind::None:
            break;
    }
    return kProgramHelp;
}

}  // namespace qv2::cli
