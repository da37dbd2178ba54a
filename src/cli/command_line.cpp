/*
 * Reads the qv2-encoder-cli command line in one pass over argv. A word starting with '-' is an
 * option, the first other word is the command, and later words are positionals. After the loop,
 * help and then version win over any error. Then the positionals are checked for the command,
 * QV2_PORT and QV2_BAUD fill gaps for controller commands, and a missing port fails. Only the
 * first failure message is kept, and commandName and needsController answer from the same command
 * table.
 */
#include "cli/command_line.h"

#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "cli/value_parsing.h"
#include "model/interfaces.h"

namespace qv2::cli {

namespace {

// Upper ends for durations, so that any accepted value converts to milliseconds safely.
constexpr double kMaxSeconds = 1'000'000;
// kMaxSeconds caps durations at 1,000,000 s, which is 1,000,000,000 ms and below the largest
// 32-bit int. --count is capped the same way.
constexpr int64_t kMaxReadCount = 1'000'000'000;
// --speed accepts 0 to 31 for both move and find-format.
constexpr int64_t kMaxSpeed = 31;
constexpr int64_t kMaxFormatByte = 255;
// 4294967295 is the largest uint32_t, so the cast in offset() cannot wrap.
constexpr int64_t kMaxOffset = 4'294'967'295;

struct CommandEntry {
    CommandKind kind;
    const char* name;
};

// One table serves both directions: commandByName maps a word to a kind, and commandName maps a
// kind back to its word.
constexpr CommandEntry kCommands[] = {
    {CommandKind::Ports, "ports"},
    {CommandKind::Info, "info"},
    {CommandKind::Read, "read"},
    {CommandKind::Move, "move"},
    {CommandKind::Stop, "stop"},
    {CommandKind::Track, "track"},
    {CommandKind::MotorReverse, "motor-reverse"},
    {CommandKind::Format, "format"},
    {CommandKind::Calibrate, "calibrate"},
    {CommandKind::Store, "store"},
    {CommandKind::Goto, "goto"},
    {CommandKind::PierSide, "pier-side"},
    {CommandKind::Lst, "lst"},
    {CommandKind::Backup, "backup"},
    {CommandKind::Restore, "restore"},
    {CommandKind::Monitor, "monitor"},
    {CommandKind::Session, "session"},
    {CommandKind::FindFormat, "find-format"},
};

// Matching is exact and case-sensitive; "Read" gives CommandKind::None.
CommandKind commandByName(std::string_view name) {
    for (const CommandEntry& entry : kCommands) {
        if (name == entry.name) return entry.kind;
    }
    return CommandKind::None;
}

template <typename Value>
struct Word {
    const char* text;
    Value value;
};

// Looks `text` up in a table of words; false when it is none of them.
template <typename Value, size_t N>
bool lookUp(const Word<Value> (&words)[N], std::string_view text, Value& value) {
    // Linear scan in table order; `value` is written only on a match, so on false the target keeps
    // what it had.
    for (const Word<Value>& word : words) {
        if (text == word.text) {
            value = word.value;
            return true;
        }
    }
    return false;
}

constexpr Word<int32_t> kDirections[] = {
    {"north", kNorth}, {"south", kSouth}, {"west", kWest}, {"east", kEast}};
constexpr Word<int32_t> kStopDirections[] = {
    {"north", kNorth}, {"south", kSouth}, {"west", kWest}, {"east", kEast}, {"all", kAllAxes}};
constexpr Word<int32_t> kPierSides[] = {
    {"east", kSetEastSide}, {"flip-east", kFlipToEast}, {"west", kSetWestSide}, {"flip-west", kFlipToWest}};
// The words are matched as text, so "9600.0" or "09600" are rejected rather than parsed as
// numbers.
constexpr Word<int32_t> kBaudRates[] = {{"9600", 9600}, {"115200", 115200}};
// Both all-upper and all-lower spellings are listed; "Ra" matches neither.
constexpr Word<workbench::SearchAxis> kSearchAxes[] = {{"RA", workbench::SearchAxis::Ra},
                                                       {"ra", workbench::SearchAxis::Ra},
                                                       {"DEC", workbench::SearchAxis::Dec},
                                                       {"dec", workbench::SearchAxis::Dec}};
constexpr Word<FlipPolicy> kFlipPolicies[] = {
    {"ask", FlipPolicy::Ask}, {"yes", FlipPolicy::Yes}, {"no", FlipPolicy::No}};

// A word that starts with '-' and then a digit or a point is a negative number (a
// declination), not an option.
bool looksLikeOption(std::string_view arg) {
    // "-" alone is too short and counts as a word, not an option.
    if (arg.size() < 2 || arg.front() != '-') return false;
    const char next = arg[1];
    // "-12.5" and "-.5" give false and become positionals; "-h" and "--json" give true.
    return !((next >= '0' && next <= '9') || next == '.');
}

// Holds the scan position and the partial result across the helper methods, which report problems
// through fail() instead of returning early from run().
class Parser {
public:
    Parser(int argc, const char* const* argv, EnvironmentLookup environment)
        : argc_(argc), argv_(argv), environment_(environment) {}

    ParseResult run() {
        bool optionsEnded = false;
        // index_ is a member because value() advances it to consume the next word as an option's
        // argument.
        for (index_ = 1; index_ < argc_; ++index_) {
            const std::string_view arg = argv_[index_];
            // After "--" every word, even "-x", is taken as the command or a positional.
            if (!optionsEnded && arg == "--") {
                optionsEnded = true;
            } else if (!optionsEnded && looksLikeOption(arg)) {
                option(arg);
            } else if (result_.line.command == CommandKind::None) {
                result_.line.command = commandByName(arg);
                // Scanning goes on after an unknown command, so a later --help or --version still
                // decides the result.
                if (result_.line.command == CommandKind::None)
                    fail("unknown command '" + std::string(arg) + "'");
            } else {
                positionals_.push_back(arg);
            }
        }
        // Help is checked before failures, so "qv2-encoder-cli bogus --help" prints help instead
        // of a usage error.
        if (help_) {
            result_.status = ParseStatus::Help;
            result_.message.clear();
            return result_;
        }
        if (version_) {
            result_.status = ParseStatus::Version;
            result_.message.clear();
            return result_;
        }
        if (failed_) return result_;
        if (result_.line.command == CommandKind::None) {
            fail("missing command");
            return result_;
        }
        // Positionals are checked before the environment is read, so a bad argument is reported
        // even when QV2_BAUD is also bad.
        positionals();
        if (failed_) return result_;
        if (needsController(result_.line.command)) environmentDefaults();
        if (failed_) return result_;
        // Comes after environmentDefaults so that QV2_PORT can supply the port.
        if (needsController(result_.line.command) && result_.line.port.empty()) {
            fail(
                "missing --port (a serial device such as /dev/ttyUSB0, or 'sim' for the built-in simulator)");
            return result_;
        }
        result_.status = ParseStatus::Run;
        return result_;
    }

private:
    // QV2_PORT and QV2_BAUD stand in for options the command line does not give; an empty
    // variable counts as not set.
    void environmentDefaults() {
        // A null lookup skips the environment entirely.
        if (environment_ == nullptr) return;
        CommandLine& line = result_.line;
        if (line.port.empty()) {
            // An empty QV2_PORT copies an empty string, so the port stays empty and the
            // missing-port check in run() still fires.
            if (const char* port = environment_("QV2_PORT"); port != nullptr) line.port = port;
        }
        if (!baudGiven_) {
            const char* baud = environment_("QV2_BAUD");
            // An empty QV2_BAUD is ignored; any other value must match the table word for word, or
            // parsing fails.
            if (baud != nullptr && *baud != '\0' && !lookUp(kBaudRates, baud, line.baud))
                fail(std::string("the environment variable QV2_BAUD needs 9600 or 115200, not '") + baud + "'");
        }
    }

    void fail(const std::string& message) {
        // Keeps the first message; later problems do not overwrite it.
        if (failed_) return;
        failed_ = true;
        result_.status = ParseStatus::UsageError;
        result_.message = message;
    }

    // The option's value: after '=' in the same word, or the next word.
    bool value(std::string_view name, std::string_view& out) {
        // An inline value is used even when empty. "--port=" yields "", which --port then rejects.
        if (inlineValue_) {
            out = *inlineValue_;
            return true;
        }
        if (index_ + 1 >= argc_) {
            fail(std::string(name) + " needs a value");
            return false;
        }
        // The next word is consumed whatever it looks like, so "--port --json" sets the port to
        // "--json".
        out = argv_[++index_];
        return true;
    }

    void noValue(std::string_view name) {
        // Only an inline value is refused; a following word is left for the main loop.
        if (inlineValue_) fail(std::string(name) + " takes no value");
    }

    void wrong(std::string_view name, std::string_view text, const char* expected) {
        fail(std::string(name) + " needs " + expected + ", not '" + std::string(text) + "'");
    }

    void onOff(std::string_view name, std::optional<bool>& target) {
        std::string_view text;
        if (!value(name, text)) return;
        bool on = false;
        // On a bad value the optional stays unset, so the command can still tell "not given" apart
        // from "off".
        if (!parseOnOff(text, on)) return wrong(name, text, "'on' or 'off'");
        target = on;
    }

    void formatByte(std::string_view name, std::optional<uint8_t>& target) {
        std::string_view text;
        if (!value(name, text)) return;
        int64_t number = 0;
        // The bounds passed are 0 and kMaxFormatByte, and the cast narrows only a number that
        // passed them.
        if (!parseInteger(text, 0, kMaxFormatByte, number))
            return wrong(name, text, "a whole number from 0 to 255");
        target = static_cast<uint8_t>(number);
    }

    void offset(std::string_view name, std::optional<uint32_t>& target) {
        std::string_view text;
        if (!value(name, text)) return;
        int64_t number = 0;
        if (!parseInteger(text, 0, kMaxOffset, number)) {
            return wrong(name, text, "a whole number of counts from 0 to 4294967295");
        }
        target = static_cast<uint32_t>(number);
    }

    // lowIncluded picks between the two decimal parsers. --interval passes true and so allows 0,
    // while --timeout and --for pass false and need more than 0.
    void seconds(std::string_view name, double low, bool lowIncluded, double& target) {
        std::string_view text;
        if (!value(name, text)) return;
        double number = 0;
        const bool ok = lowIncluded ? parseDecimal(text, low, kMaxSeconds, number)
                                    : parseDecimalAbove(text, low, kMaxSeconds, number);
        if (!ok) {
            return wrong(name, text,
                         lowIncluded ? "seconds from 0 to 1000000" : "seconds above 0, up to 1000000");
        }
        // `target` is written only after a successful parse.
        target = number;
    }

    // `field` is the name after the axis prefix: "--ra-bits=20" gives "bits" and sets
    // raFormat.bitsPerRev to 20. An unknown field is reported under the full option name.
    void axisFormatOption(std::string_view name, std::string_view field, AxisFormatChange& change) {
        if (field == "invert") return onOff(name, change.invertData);
        if (field == "gray") return onOff(name, change.grayCode);
        if (field == "bits") return formatByte(name, change.bitsPerRev);
        if (field == "rev-bits") return formatByte(name, change.revBits);
        if (field == "leading-bits") return formatByte(name, change.leadingBits);
        unknown(name);
    }

    void unknown(std::string_view name) {
        const char* command = commandName(result_.line.command);
        // With a command known the message says "unknown option '--speed' for stop"; before a
        // command word it omits the command.
        if (*command != '\0') {
            fail("unknown option '" + std::string(name) + "' for " + command);
        } else {
            fail("unknown option '" + std::string(name) + "'");
        }
    }

    void option(std::string_view arg) {
        std::string_view name = arg;
        // Cleared for each option, so a value after '=' on one option never carries over to the
        // next.
        inlineValue_.reset();
        // Splits at the first '=' only; "--port=a=b" gives the port "a=b".
        const size_t equals = arg.find('=');
        if (equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            inlineValue_ = arg.substr(equals + 1);
        }
        CommandLine& line = result_.line;
        std::string_view text;
        if (name == "--help" || name == "-h") {
            noValue(name);
            help_ = true;
        } else if (name == "--version") {
            noValue(name);
            version_ = true;
        } else if (name == "--json") {
            noValue(name);
            line.json = true;
        } else if (name == "--trace") {
            noValue(name);
            line.trace = true;
        } else if (name == "--port") {
            if (!value(name, text)) return;
            if (text.empty()) return wrong(name, text, "a serial device path or 'sim'");
            line.port = text;
        } else if (name == "--baud") {
            if (!value(name, text)) return;
            if (!lookUp(kBaudRates, text, line.baud)) wrong(name, text, "9600 or 115200");
            // Marks the baud as given even when the word was rejected, so QV2_BAUD is never
            // consulted afterwards.
            baudGiven_ = true;
        } else if (name == "--timeout") {
            double number = 0;
            seconds(name, 0, false, number);
            // line.timeoutSeconds is written only while no failure has been recorded.
            if (!failed_) line.timeoutSeconds = number;
        } else {
            // Command options depend on the command seen so far. "--count 5 read" fails, because
            // when --count is read the command is still None and it falls through to unknown().
            commandOption(name);
        }
    }

    void commandOption(std::string_view name) {
        CommandLine& line = result_.line;
        std::string_view text;
        int64_t number = 0;
        switch (line.command) {
            case CommandKind::Read:
                // read and monitor each have a --count with the same range but store it in
                // different fields.
                if (name == "--count") {
                    if (!value(name, text)) return;
                    if (!parseInteger(text, 1, kMaxReadCount, number))
                        return wrong(name, text, "a whole number from 1");
                    line.count = number;
                    return;
                }
                if (name == "--interval") return seconds(name, 0, true, line.intervalSeconds);
                break;
            case CommandKind::Move:
                if (name == "--speed") {
                    if (!value(name, text)) return;
                    if (!parseInteger(text, 0, kMaxSpeed, number))
                        return wrong(name, text, "a whole number from 0 to 31");
                    line.speed = static_cast<int32_t>(number);
                    return;
                }
                if (name == "--for") {
                    double forSeconds = 0;
                    seconds(name, 0, false, forSeconds);
                    if (!failed_) line.forSeconds = forSeconds;
                    return;
                }
                break;
            case CommandKind::MotorReverse:
                if (name == "--ra") return onOff(name, line.raMotorReverse);
                if (name == "--dec") return onOff(name, line.decMotorReverse);
                break;
            case CommandKind::Format:
                // The prefixes are 5 and 6 characters long, and substr cuts exactly those
                // characters off before the field name.
                if (name.starts_with("--ra-")) return axisFormatOption(name, name.substr(5), line.raFormat);
                if (name.starts_with("--dec-")) return axisFormatOption(name, name.substr(6), line.decFormat);
                break;
            case CommandKind::Calibrate:
                if (name == "--ra-reverse") return onOff(name, line.raEncoderReverse);
                if (name == "--dec-reverse") return onOff(name, line.decEncoderReverse);
                if (name == "--ra-offset") return offset(name, line.raOffset);
                if (name == "--dec-offset") return offset(name, line.decOffset);
                break;
            case CommandKind::Monitor:
                if (name == "--count") {
                    if (!value(name, text)) return;
                    if (!parseInteger(text, 1, kMaxReadCount, number))
                        return wrong(name, text, "a whole number from 1");
                    line.monitorCount = number;
                    return;
                }
                if (name == "--interval") return seconds(name, 0, true, line.monitorIntervalSeconds);
                if (name == "--motor") {
                    noValue(name);
                    line.monitorMotor = true;
                    return;
                }
                break;
            case CommandKind::Goto:
                if (name == "--flip") {
                    if (!value(name, text)) return;
                    if (!lookUp(kFlipPolicies, text, line.flip)) wrong(name, text, "'ask', 'yes' or 'no'");
                    return;
                }
                break;
            case CommandKind::Restore:
                if (name == "--store") {
                    noValue(name);
                    line.storeAfterRestore = true;
                    return;
                }
                break;
            case CommandKind::FindFormat:
                if (name == "--speed") {
                    if (!value(name, text)) return;
                    if (!parseInteger(text, 0, kMaxSpeed, number))
                        return wrong(name, text, "a whole number from 0 to 31");
                    line.searchSpeed = static_cast<int32_t>(number);
                    return;
                }
                if (name == "--bits") {
                    if (!value(name, text)) return;
                    std::string error;
                    // Each --bits adds to extraBitCounts, so repeating the option accumulates
                    // counts instead of replacing them.
                    const auto counts = workbench::parseBitCounts(text, error);
                    // The message from parseBitCounts follows the option name.
                    if (!counts) return fail(std::string(name) + ": " + error);
                    line.extraBitCounts.insert(line.extraBitCounts.end(), counts->begin(), counts->end());
                    return;
                }
                if (name == "--apply") {
                    noValue(name);
                    line.applyBest = true;
                    return;
                }
                break;
            default:
                break;
        }
        // Reached for an option not listed under the current command, including one that belongs
        // to another command.
        unknown(name);
    }

    // Extra arguments are reported by the first one past the limit: "stop north south" gives
    // "unexpected argument 'south'".
    bool expectPositionals(size_t low, size_t high, const char* what) {
        if (positionals_.size() < low) {
            fail(std::string("missing ") + what);
            return false;
        }
        if (positionals_.size() > high) {
            fail("unexpected argument '" + std::string(positionals_[high]) + "'");
            return false;
        }
        return true;
    }

    void positionals() {
        CommandLine& line = result_.line;
        switch (line.command) {
            case CommandKind::Move:
                if (!expectPositionals(1, 1, "direction (north, south, east or west)")) return;
                if (!lookUp(kDirections, positionals_[0], line.direction)) {
                    fail("direction must be north, south, east or west, not '" +
                         std::string(positionals_[0]) + "'");
                }
                return;
            case CommandKind::Stop:
                // With a lower bound of 0 the "missing" text is never shown, so it is left empty.
                if (!expectPositionals(0, 1, "")) return;
                if (positionals_.empty()) {
                    // A plain "stop" stops all axes.
                    line.stopDirection = kAllAxes;
                } else if (!lookUp(kStopDirections, positionals_[0], line.stopDirection)) {
                    fail("stop takes north, south, east, west or all, not '" + std::string(positionals_[0]) +
                         "'");
                }
                return;
            case CommandKind::Track: {
                if (!expectPositionals(1, 1, "'on' or 'off'")) return;
                if (!parseOnOff(positionals_[0], line.trackingOn)) {
                    fail("track takes 'on' or 'off', not '" + std::string(positionals_[0]) + "'");
                }
                return;
            }
            case CommandKind::Goto:
                // A negative declination such as -12.5 arrives here as a positional because
                // looksLikeOption does not treat it as an option.
                if (!expectPositionals(2, 2, "target: goto RA DEC")) return;
                // The target is checked in order: RA first, and DEC is only looked at when RA
                // parsed.
                if (!parseRightAscension(positionals_[0], line.raHours)) {
                    fail("RA must be hours from 0 up to below 24 (5.5 or 05:30:00), not '" +
                         std::string(positionals_[0]) + "'");
                    return;
                }
                if (!parseDeclination(positionals_[1], line.decDegrees)) {
                    fail("DEC must be degrees from -90 to 90 (-12.5 or -12:30:00), not '" +
                         std::string(positionals_[1]) + "'");
                }
                return;
            case CommandKind::PierSide: {
                if (!expectPositionals(1, 1, "pier side (east, west, flip-east or flip-west)")) return;
                if (!lookUp(kPierSides, positionals_[0], line.pierSideMode)) {
                    fail("pier-side takes east, west, flip-east or flip-west, not '" +
                         std::string(positionals_[0]) + "'");
                }
                return;
            }
            case CommandKind::Backup:
            case CommandKind::Restore:
                if (!expectPositionals(1, 1, "settings file")) return;
                // An empty argument ("") passes the count check but is refused here.
                if (positionals_[0].empty()) return fail("the settings file name is empty");
                line.settingsFile = positionals_[0];
                return;
            case CommandKind::FindFormat:
                if (!expectPositionals(1, 1, "axis (RA or DEC)")) return;
                if (!lookUp(kSearchAxes, positionals_[0], line.searchAxis))
                    fail("find-format takes RA or DEC, not '" + std::string(positionals_[0]) + "'");
                return;
            default:
                // Every other command takes no positionals; any word after it is reported as
                // unexpected.
                expectPositionals(0, 0, "");
                return;
        }
    }

    int argc_;
    const char* const* argv_;
    EnvironmentLookup environment_;
    bool baudGiven_ = false;
    int index_ = 1;
    std::optional<std::string_view> inlineValue_;
    // These views point into argv, so they stay valid only as long as argv does.
    std::vector<std::string_view> positionals_;
    // Holds the default status and the line being filled; run() returns a copy of it.
    ParseResult result_;
    bool failed_ = false;
    bool help_ = false;
    bool version_ = false;
};

}  // namespace

// A fresh Parser per call, so no state carries from one parse to the next.
ParseResult parseCommandLine(int argc, const char* const* argv, EnvironmentLookup environment) {
    return Parser(argc, argv, environment).run();
}

// std::getenv, which gives null for an unset variable.
const char* processEnvironment(const char* name) {
    return std::getenv(name);
}

// Gives "" for a kind not in the table (such as None); callers test the first character to tell.
const char* commandName(CommandKind command) {
    for (const CommandEntry& entry : kCommands) {
        if (entry.kind == command) return entry.name;
    }
    return "";
}

// ports and lst run without a controller, and None never reaches the connection.
bool needsController(CommandKind command) {
    return command != CommandKind::None && command != CommandKind::Ports && command != CommandKind::Lst;
}

}  // namespace qv2::cli
