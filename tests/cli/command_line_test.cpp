/*
 * Tests parseCommandLine by handing it lists of words after a fixed program name and checking the
 * ParseResult it returns. Accepted lines must give status Run, and each case's check lambda then
 * inspects the CommandLine fields. Rejected lines must give UsageError with a message that
 * contains a given fragment. The environment test passes its own lookup in place of the real
 * environment. The last test covers --help and --version.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qv2::cli {
namespace {

// Builds argc/argv as a real main would, with the program name in argv[0] so argc counts it. The
// c_str pointers stay valid because words is not changed while argv is in use.
ParseResult parse(std::vector<std::string> words) {
    std::vector<const char*> argv{"qv2-encoder-cli"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    // Whatever QV2_PORT or QV2_BAUD the person running the tests has set plays no part.
    return parseCommandLine(int(argv.size()), argv.data(), nullptr);
}

// One accepted line: the words to parse and a check run on the parsed CommandLine. It is a
// std::function so each case can carry a different lambda.
struct Accepted {
    std::vector<std::string> words;
    std::function<void(const CommandLine&)> check;
};

// Besides the options each case names, the first case also pins the defaults: no --json and no
// --timeout leave json false and timeoutSeconds empty.
TEST(CommandLine, AcceptedLines) {
    const Accepted cases[] = {
        {{"--port", "sim", "info"},
         [](const CommandLine& l) {
             EXPECT_EQ(l.command, CommandKind::Info);
             EXPECT_EQ(l.port, "sim");
             EXPECT_EQ(l.baud, 9600);  // as the window's unchecked "115200 Baud"
             EXPECT_FALSE(l.json);
             EXPECT_FALSE(l.timeoutSeconds.has_value());
         }},
        // Global options also after the command, and in --name=value form.
        {{"info", "--port=/dev/ttyUSB0", "--baud", "9600", "--json", "--trace", "--timeout", "2.5"},
         [](const CommandLine& l) {
             EXPECT_EQ(l.port, "/dev/ttyUSB0");
             EXPECT_EQ(l.baud, 9600);
             EXPECT_TRUE(l.json);
             EXPECT_TRUE(l.trace);
             // The timeout is read as a fraction, not only as whole seconds.
             EXPECT_NEAR(*l.timeoutSeconds, 2.5, 1e-12);
         }},
        {{"--port", "p", "read", "--count", "3", "--interval", "0"},
         [](const CommandLine& l) {
             // An interval of 0 is accepted; the rejected table shows that -1 is not.
             EXPECT_EQ(l.count, 3);
             EXPECT_NEAR(l.intervalSeconds, 0, 1e-12);
         }},
        {{"--port", "p", "move", "east"},
         [](const CommandLine& l) {
             // "east" gives direction 3 and the default speed of 10, with no --for limit.
             EXPECT_EQ(l.direction, 3);
             EXPECT_EQ(l.speed, 10);
             EXPECT_FALSE(l.forSeconds.has_value());
         }},
        {{"--port", "p", "move", "--speed", "31", "south", "--for", "0.5"},
         [](const CommandLine& l) {
             // "south" gives 1. Speed 31 is accepted while 32 is rejected below, and --speed may
             // come before the direction word.
             EXPECT_EQ(l.direction, 1);
             EXPECT_EQ(l.speed, 31);
             EXPECT_NEAR(*l.forSeconds, 0.5, 1e-12);
         }},
        {{"--port", "p", "stop"}, [](const CommandLine& l) { EXPECT_EQ(l.stopDirection, 4); }},
        {{"--port", "p", "stop", "west"}, [](const CommandLine& l) { EXPECT_EQ(l.stopDirection, 2); }},
        {{"--port", "p", "track", "on"}, [](const CommandLine& l) { EXPECT_TRUE(l.trackingOn); }},
        {{"--port", "p", "motor-reverse", "--dec", "on"},
         [](const CommandLine& l) {
             // Only the axis that is named gets a value; --ra stays empty.
             EXPECT_FALSE(l.raMotorReverse.has_value());
             EXPECT_EQ(l.decMotorReverse, std::optional<bool>(true));
         }},
        {{"--port", "p", "format", "--ra-bits", "24", "--dec-gray", "off", "--dec-leading-bits=0"},
         [](const CommandLine& l) {
             // Each format field is optional and only the ones given are set, so rev bits and Gray
             // code for RA stay empty. Zero is a legal value for leading bits.
             EXPECT_EQ(l.raFormat.bitsPerRev, std::optional<uint8_t>(24));
             EXPECT_FALSE(l.raFormat.revBits.has_value());
             EXPECT_FALSE(l.raFormat.grayCode.has_value());
             EXPECT_EQ(l.decFormat.grayCode, std::optional<bool>(false));
             EXPECT_EQ(l.decFormat.leadingBits, std::optional<uint8_t>(0));
         }},
        {{"--port", "p", "calibrate", "--ra-offset", "4294967295", "--dec-reverse", "on"},
         [](const CommandLine& l) {
             // The offset takes the full uint32_t range: 4294967295 passes here and 4294967296 is
             // rejected below.
             EXPECT_EQ(l.raOffset, std::optional<uint32_t>(4294967295u));
             EXPECT_FALSE(l.decOffset.has_value());
             EXPECT_EQ(l.decEncoderReverse, std::optional<bool>(true));
         }},
        // A negative declination is an argument, not an option.
        {{"--port", "p", "goto", "05:30:00", "-12:30:00", "--flip", "yes"},
         [](const CommandLine& l) {
             // "05:30:00" becomes 5 + 30/60 = 5.5 hours, and "-12:30:00" becomes -(12 + 30/60) =
             // -12.5 degrees.
             EXPECT_NEAR(l.raHours, 5.5, 1e-12);
             EXPECT_NEAR(l.decDegrees, -12.5, 1e-12);
             EXPECT_EQ(l.flip, FlipPolicy::Yes);
         }},
        {{"--port", "p", "goto", "1", "-.5"},
         [](const CommandLine& l) { EXPECT_NEAR(l.decDegrees, -0.5, 1e-12); }},
        {{"--port", "p", "pier-side", "flip-west"},
         [](const CommandLine& l) { EXPECT_EQ(l.pierSideMode, 4); }},
        {{"lst"}, [](const CommandLine& l) { EXPECT_EQ(l.command, CommandKind::Lst); }},
        {{"--json", "ports"}, [](const CommandLine& l) { EXPECT_EQ(l.command, CommandKind::Ports); }},
        {{"--port", "p", "backup", "saved.json"},
         [](const CommandLine& l) {
             // backup and restore each take one file name as an argument; restore leaves
             // storeAfterRestore false unless --store is given.
             EXPECT_EQ(l.command, CommandKind::Backup);
             EXPECT_EQ(l.settingsFile, "saved.json");
         }},
        {{"--port", "p", "restore", "saved.json"},
         [](const CommandLine& l) {
             EXPECT_EQ(l.command, CommandKind::Restore);
             EXPECT_EQ(l.settingsFile, "saved.json");
             EXPECT_FALSE(l.storeAfterRestore);
         }},
        // A file name that looks like an option goes after "--".
        {{"--port", "p", "restore", "--store", "--", "--odd name.json"},
         [](const CommandLine& l) {
             // "--store" before "--" is still read as an option; every word after "--" is an
             // argument, even one that starts with "--".
             EXPECT_EQ(l.settingsFile, "--odd name.json");
             EXPECT_TRUE(l.storeAfterRestore);
         }},
        {{"--port", "sim", "monitor"},
         [](const CommandLine& l) {
             EXPECT_EQ(l.command, CommandKind::Monitor);
             EXPECT_EQ(l.monitorCount, 0) << "until a request to end";
             EXPECT_EQ(l.monitorIntervalSeconds, 0.0) << "as fast as the line allows";
             EXPECT_FALSE(l.monitorMotor);
         }},
        {{"--port", "sim", "monitor", "--count", "5", "--interval=0.25", "--motor", "--json"},
         [](const CommandLine& l) {
             // Under monitor, --count and --interval go to the monitor fields, so read's count
             // keeps its default of 1.
             EXPECT_EQ(l.monitorCount, 5);
             EXPECT_NEAR(l.monitorIntervalSeconds, 0.25, 1e-12);
             EXPECT_TRUE(l.monitorMotor);
             EXPECT_TRUE(l.json);
             EXPECT_EQ(l.count, 1) << "read's own count stays";
         }},
        // find-format: the axis either case, a slow move unless told, extra bit counts from
        // repeated --bits in order.
        {{"--port", "p", "find-format", "DEC"},
         [](const CommandLine& l) {
             // The axis is matched in either case. With no --speed or --bits, find-format uses
             // kDefaultSearchSpeed and adds no extra bit counts.
             EXPECT_EQ(l.command, CommandKind::FindFormat);
             EXPECT_EQ(l.searchAxis, workbench::SearchAxis::Dec);
             EXPECT_EQ(l.searchSpeed, CommandLine::kDefaultSearchSpeed);
             EXPECT_TRUE(l.extraBitCounts.empty());
             EXPECT_FALSE(l.applyBest);
         }},
        {{"--port", "p", "find-format", "ra", "--speed", "0", "--bits", "24/12/0, 23/0/1", "--bits=17/0/0",
          "--apply"},
         [](const CommandLine& l) {
             EXPECT_EQ(l.searchAxis, workbench::SearchAxis::Ra);
             EXPECT_EQ(l.searchSpeed, 0);
             // "24/12/0, 23/0/1" gives two triples (a space after the comma is allowed), and the
             // repeated --bits=17/0/0 appends a third. The order of the words is kept.
             EXPECT_EQ(l.extraBitCounts,
                       (std::vector<workbench::BitCounts>{{24, 12, 0}, {23, 0, 1}, {17, 0, 0}}));
             EXPECT_TRUE(l.applyBest);
         }},
    };
    // The ASSERT stops at the first line that does not parse, because the checks assume a Run
    // result. SCOPED_TRACE makes failures inside the check lambda name the words.
    for (const Accepted& c : cases) {
        const ParseResult result = parse(c.words);
        const std::string line = ::testing::PrintToString(c.words);
        ASSERT_EQ(result.status, ParseStatus::Run) << line << ": " << result.message;
        SCOPED_TRACE(line);
        c.check(result.line);
    }
}

// Each case names a fragment the usage message must contain. Together the cases cover options
// given to the wrong command (--count on info, --motor on read, --store on backup, --for on
// find-format), values on flags that take none, and values out of range. Rejected values include
// baud 19200, speed 32, bits 256, RA 24, DEC 90.5, a zero timeout and an interval of 1000001.
TEST(CommandLine, RejectedLinesNameWhatIsWrong) {
    struct Rejected {
        std::vector<std::string> words;
        const char* named;
    };
    const Rejected cases[] = {
        {{}, "missing command"},
        {{"info"}, "--port"},
        {{"--port", "sim", "frobnicate"}, "frobnicate"},
        {{"--port", "sim", "--baud", "19200", "info"}, "--baud"},
        {{"--port", "sim", "--timeout", "0", "info"}, "--timeout"},
        {{"--port", "sim", "--timeout", "-1", "info"}, "--timeout"},
        {{"--port"}, "--port needs a value"},
        {{"--port", "sim", "info", "--count", "2"}, "--count"},
        {{"--port", "sim", "read", "--count", "0"}, "--count"},
        {{"--port", "sim", "read", "--interval", "-1"}, "--interval"},
        {{"--port", "sim", "move", "north", "--speed", "32"}, "--speed"},
        {{"--port", "sim", "move", "north", "--speed", "ten"}, "--speed"},
        {{"--port", "sim", "move", "north", "--for", "0"}, "--for"},
        {{"--port", "sim", "move", "up"}, "direction"},
        {{"--port", "sim", "move"}, "missing direction"},
        {{"--port", "sim", "move", "north", "south"}, "unexpected argument 'south'"},
        {{"--port", "sim", "stop", "up"}, "up"},
        {{"--port", "sim", "track", "yes"}, "'on' or 'off'"},
        {{"--port", "sim", "motor-reverse", "--ra", "1"}, "--ra"},
        {{"--port", "sim", "format", "--ra-bits", "256"}, "--ra-bits"},
        {{"--port", "sim", "format", "--dec-rev-bits", "-1"}, "--dec-rev-bits"},
        {{"--port", "sim", "format", "--ra-colour", "on"}, "--ra-colour"},
        {{"--port", "sim", "calibrate", "--dec-offset", "4294967296"}, "--dec-offset"},
        {{"--port", "sim", "goto", "24", "0"}, "RA"},
        {{"--port", "sim", "goto", "5", "90.5"}, "DEC"},
        {{"--port", "sim", "goto", "5"}, "missing target"},
        {{"--port", "sim", "goto", "5", "0", "--flip", "maybe"}, "--flip"},
        {{"--port", "sim", "pier-side", "north"}, "north"},
        {{"--json=1", "lst"}, "--json takes no value"},
        {{"--port", "sim", "backup"}, "missing settings file"},
        {{"--port", "sim", "restore"}, "missing settings file"},
        {{"--port", "sim", "backup", "a.json", "b.json"}, "unexpected argument 'b.json'"},
        {{"--port", "sim", "backup", ""}, "the settings file name is empty"},
        {{"--port", "sim", "backup", "a.json", "--store"}, "--store"},
        {{"--port", "sim", "restore", "a.json", "--store=yes"}, "--store takes no value"},
        {{"restore", "a.json"}, "--port"},
        {{"monitor"}, "--port"},
        {{"--port", "sim", "monitor", "--count", "0"}, "--count"},
        {{"--port", "sim", "monitor", "--count", "-3"}, "--count"},
        {{"--port", "sim", "monitor", "--interval", "-0.1"}, "--interval"},
        {{"--port", "sim", "monitor", "--interval", "1000001"}, "--interval"},
        {{"--port", "sim", "monitor", "--motor=on"}, "--motor takes no value"},
        {{"--port", "sim", "monitor", "north"}, "unexpected argument 'north'"},
        {{"--port", "sim", "read", "--motor"}, "--motor"},
        {{"--port", "sim", "find-format"}, "missing axis"},
        {{"--port", "sim", "find-format", "AZ"}, "RA or DEC"},
        {{"--port", "sim", "find-format", "RA", "DEC"}, "unexpected argument 'DEC'"},
        {{"--port", "sim", "find-format", "RA", "--speed", "32"}, "--speed"},
        {{"--port", "sim", "find-format", "RA", "--bits", "24/12"}, "--bits"},
        {{"--port", "sim", "find-format", "RA", "--bits", "33/0/0"}, "--bits"},
        {{"--port", "sim", "find-format", "RA", "--apply=yes"}, "--apply takes no value"},
        {{"--port", "sim", "find-format", "RA", "--for", "2"}, "--for"},
        {{"find-format", "RA"}, "--port"},
    };
    for (const Rejected& c : cases) {
        const ParseResult result = parse(c.words);
        const std::string line = ::testing::PrintToString(c.words);
        // EXPECT rather than ASSERT, so every case that fails is reported in one run.
        EXPECT_EQ(result.status, ParseStatus::UsageError) << line;
        EXPECT_NE(result.message.find(c.named), std::string::npos) << line << ": " << result.message;
    }
}

// QV2_PORT and QV2_BAUD stand in for --port and --baud; the command line wins, an empty
// variable is no value, and a bad QV2_BAUD is a usage error that names it.
TEST(CommandLine, EnvironmentGivesWhatTheLineDoesNot) {
    struct Case {
        std::vector<std::string> words;
        const char* port;  // QV2_PORT; null: not set
        const char* baud;  // QV2_BAUD
        ParseStatus status;
        const char* wantedPort;
        int32_t wantedBaud;
        const char* named;  // in the usage message
    };
    // A bad QV2_BAUD ("fast") does no harm while --baud is given on the line. An empty QV2_PORT
    // counts as unset and gives the missing --port error. An empty QV2_BAUD falls back to 9600.
    // For usage errors, wantedPort and wantedBaud are not checked.
    const Case cases[] = {
        {{"info"}, "/dev/ttyUSB1", "115200", ParseStatus::Run, "/dev/ttyUSB1", 115200, ""},
        {{"info"}, "ttyUSB1", nullptr, ParseStatus::Run, "ttyUSB1", 9600, ""},
        {{"--port", "sim", "--baud", "9600", "info"}, "/dev/ttyUSB1", "115200", ParseStatus::Run, "sim", 9600, ""},
        {{"--baud", "115200", "info"}, "sim", "fast", ParseStatus::Run, "sim", 115200, ""},
        {{"info"}, "", nullptr, ParseStatus::UsageError, "", 9600, "--port"},
        {{"info"}, "sim", "", ParseStatus::Run, "sim", 9600, ""},
        {{"info"}, "sim", "57600", ParseStatus::UsageError, "", 0, "QV2_BAUD"},
        {{"lst"}, nullptr, "57600", ParseStatus::Run, "", 9600, ""},  // needs no port and no baud
    };
    for (const Case& c : cases) {
        // The lambda captures nothing, so it reaches the current case through this static, which
        // is set again on each pass.
        static const Case* current = nullptr;
        current = &c;
        const auto environment = [](const char* name) -> const char* {
            // Only the two names get an answer; any other variable reads as not set (null).
            if (std::string(name) == "QV2_PORT") return current->port;
            if (std::string(name) == "QV2_BAUD") return current->baud;
            return nullptr;
        };
        std::vector<const char*> argv{"qv2-encoder-cli"};
        for (const std::string& word : c.words) argv.push_back(word.c_str());
        const ParseResult result = parseCommandLine(int(argv.size()), argv.data(), environment);
        const std::string line = ::testing::PrintToString(c.words);
        ASSERT_EQ(result.status, c.status) << line << ": " << result.message;
        // For a usage error only the message is checked; port and baud are left unchecked.
        if (c.status == ParseStatus::UsageError) {
            EXPECT_NE(result.message.find(c.named), std::string::npos) << line << ": " << result.message;
            continue;
        }
        EXPECT_EQ(result.line.port, c.wantedPort) << line;
        EXPECT_EQ(result.line.baud, c.wantedBaud) << line;
    }
}

TEST(CommandLine, HelpWinsOverMistakesAndNamesTheCommand) {
    // --help wins even though a speed of 99 follows it, and line.command still records move, so
    // the help can be about that command.
    ParseResult result = parse({"move", "--help", "--speed", "99"});
    EXPECT_EQ(result.status, ParseStatus::Help);
    EXPECT_EQ(result.line.command, CommandKind::Move);
    result = parse({"--help"});
    EXPECT_EQ(result.status, ParseStatus::Help);
    EXPECT_EQ(result.line.command, CommandKind::None);
    EXPECT_EQ(parse({"--version"}).status, ParseStatus::Version);
}

}  // namespace
}  // namespace qv2::cli
