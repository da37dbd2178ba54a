// The command line of qv2-encoder-cli, read into one plain record before anything else
// happens: every value is checked here, so that a mistyped number never reaches the
// controller (the program connects only after the whole line was accepted).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/line_speed.h"
#include "workbench/format_candidates.h"

namespace qv2::cli {

enum class CommandKind {
    None,
    Ports,
    Info,
    Read,
    Move,
    Stop,
    Track,
    MotorReverse,
    Format,
    Calibrate,
    Store,
    Goto,
    PierSide,
    Lst,
    Backup,
    Restore,
    Monitor,
    Session,
    FindFormat
};

// The link's pier-side modes (setPierSide).
enum PierSideMode : int32_t { kSetEastSide = 1, kFlipToEast = 2, kSetWestSide = 3, kFlipToWest = 4 };

// How `goto` answers the link's meridian-flip question.
enum class FlipPolicy { Ask, Yes, No };

// Changes to one axis' encoder data format; an empty field keeps the controller's value.
struct AxisFormatChange {
    std::optional<bool> invertData;
    std::optional<bool> grayCode;
    std::optional<uint8_t> bitsPerRev;
    std::optional<uint8_t> revBits;
    std::optional<uint8_t> leadingBits;
};

struct CommandLine {
    static constexpr int32_t kDefaultBaud = kDefaultBaudRate;
    static constexpr int32_t kDefaultSpeed = 10;
    static constexpr double kDefaultIntervalSeconds = 1;

    // Global options.
    std::string port;  // empty: not given; "sim": the built-in simulator
    int32_t baud = kDefaultBaud;
    bool json = false;
    bool trace = false;
    std::optional<double> timeoutSeconds;

    CommandKind command = CommandKind::None;

    // read
    int64_t count = 1;
    double intervalSeconds = kDefaultIntervalSeconds;
    // move (direction codes of the link: 0 north, 1 south, 2 west, 3 east, 4 all axes)
    int32_t direction = 0;
    int32_t speed = kDefaultSpeed;
    std::optional<double> forSeconds;
    // stop (the direction's axis, or 4 for both)
    int32_t stopDirection = 4;
    // track
    bool trackingOn = false;
    // motor-reverse
    std::optional<bool> raMotorReverse;
    std::optional<bool> decMotorReverse;
    // format
    AxisFormatChange raFormat;
    AxisFormatChange decFormat;
    // calibrate
    std::optional<bool> raEncoderReverse;
    std::optional<bool> decEncoderReverse;
    std::optional<uint32_t> raOffset;
    std::optional<uint32_t> decOffset;
    // goto
    double raHours = 0;
    double decDegrees = 0;
    FlipPolicy flip = FlipPolicy::Ask;
    // pier-side
    int32_t pierSideMode = kSetEastSide;
    // backup, restore
    std::string settingsFile;
    bool storeAfterRestore = false;
    // monitor
    int64_t monitorCount = 0;  // 0: until a request to end
    double monitorIntervalSeconds = 0;  // 0: as fast as the line allows
    bool monitorMotor = false;
    // find-format: the axis, its slow move, the operator's extra bit counts, and whether the
    // best candidate stays written
    workbench::SearchAxis searchAxis = workbench::SearchAxis::Ra;
    int32_t searchSpeed = kDefaultSearchSpeed;
    std::vector<workbench::BitCounts> extraBitCounts;
    bool applyBest = false;
    static constexpr int32_t kDefaultSearchSpeed = 8;
};

enum class ParseStatus { Run, Help, Version, UsageError };

struct ParseResult {
    ParseStatus status = ParseStatus::UsageError;
    CommandLine line;
    // UsageError: what is wrong, naming the option or argument. Help: line.command says
    // whose help (None for the program's).
    std::string message;
};

// An environment variable's value, or null when it is not set.
using EnvironmentLookup = const char* (*)(const char* name);
const char* processEnvironment(const char* name);

// QV2_PORT and QV2_BAUD from `environment` give --port and --baud when the line does not
// (null: no environment); a bad QV2_BAUD is a usage error that names it.
ParseResult parseCommandLine(int argc, const char* const* argv,
                             EnvironmentLookup environment = processEnvironment);

// The name the operator types for a command ("motor-reverse"), or "" for None.
const char* commandName(CommandKind command);
// Commands that connect to a controller need --port; `ports` and `lst` do not.
bool needsController(CommandKind command);

}  // namespace qv2::cli
