// qv2-encoder-cli end to end: the program runs as a child process against a simulated
// controller, either its own built-in one (--port sim) or a SimulatorHost in this process
// whose pseudo-terminal path is given with --port, so that the test sees every request that
// reached the controller.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/posix/cli_process.h"
#include "model/app_model.h"
#include "sim/simulator_host.h"
#include "support/wait.h"

namespace qv2::cli {
namespace {

using testing::CliProcess;
using testing::CliResult;
using testing::runCli;
using Frames = std::vector<std::vector<uint8_t>>;

// Identification, handshake byte and word, axis information, drive parameters, encoder
// format, calibration: what every connection sends before the command's own requests.
constexpr size_t kHandshakeRequests = 7;
constexpr auto kArrivalTimeout = std::chrono::seconds(5);

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<uint8_t> le32(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

int32_t le32At(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<int32_t>(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 |
                                uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24);
}

// The requests after the handshake, once `count` of them have arrived.
Frames commandFrames(const sim::SimulatorHost& host, size_t count) {
    EXPECT_TRUE(
        host.waitForRequestCount(kHandshakeRequests + count, std::chrono::milliseconds(kArrivalTimeout)));
    Frames frames = host.receivedFrames();
    if (frames.size() < kHandshakeRequests) return {};
    return Frames(frames.begin() + kHandshakeRequests, frames.end());
}

class SimulatedController : public ::testing::Test {
protected:
    void start(const sim::SimulatorConfig& config = {}) {
        host_ = std::make_unique<sim::SimulatorHost>(config, sim::TimeMode::RealTime);
        ASSERT_TRUE(host_->start()) << host_->lastError();
    }
    void SetUp() override { start(); }

    // The program with --port set to the simulator.
    CliResult run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--port", host_->devicePath()});
        return runCli(args, input);
    }

    std::unique_ptr<sim::SimulatorHost> host_;
};

TEST(CliProgram, InfoAgainstTheBuiltInSimulatorAsTextAndJson) {
    const CliResult text = runCli({"--port", "sim", "info"});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    // The simulator's encoders: RA 24 bits per turn in Gray code with 12 revolution bits,
    // Dec 23 bits plain with one leading bit.
    EXPECT_TRUE(contains(text.out, "Gray format             on            off\n")) << text.out;
    EXPECT_TRUE(contains(text.out, "Bits per revolution     24            23\n")) << text.out;
    EXPECT_TRUE(contains(text.out, "Counts per revolution   16777216      8388608\n")) << text.out;
    EXPECT_TRUE(contains(text.out, "Microsteps/revolution   1843200       1843200\n")) << text.out;
    // The link's status texts, exactly, on standard error; nothing of them on standard output.
    EXPECT_TRUE(
        contains(text.err, "Testing without using COM port.\nConnecting...\nConnection established.\n"))
        << text.err;
    EXPECT_TRUE(contains(text.err, "Connection closed\n")) << text.err;
    EXPECT_FALSE(contains(text.out, "Connect"));

    const CliResult json = runCli({"--port", "sim", "--json", "--trace", "info"});
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    ASSERT_FALSE(json.out.empty());
    EXPECT_EQ(json.out.front(), '{');
    EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one object, one line";
    EXPECT_TRUE(contains(json.out, "\"ident_word\":262145,")) << json.out;
    EXPECT_TRUE(
        contains(json.out,
                 "\"ra\":{\"axis_byte\":1,\"gear_ratio\":144,\"microsteps\":1843200,\"base_speed\":21,"
                 "\"max_speed\":16800,\"motor_reverse\":false,\"encoder_flags\":2,\"invert_data\":false,"
                 "\"gray_code\":true,\"bits_per_rev\":24,\"rev_bits\":12,\"leading_bits\":0,"
                 "\"counts_per_rev\":16777216,\"encoder_reverse\":false,\"encoder_offset\":0}"))
        << json.out;
    EXPECT_TRUE(contains(json.out,
                         "\"bits_per_rev\":23,\"rev_bits\":0,\"leading_bits\":1,\"counts_per_rev\":8388608"))
        << json.out;
    // --trace: the identification request and its reply.
    EXPECT_TRUE(contains(json.err, " ms TX AA 01 01\n")) << json.err;
    EXPECT_TRUE(contains(json.err, " ms RX 55 05 01 01 00 04 00\n")) << json.err;
}

TEST_F(SimulatedController, ReadShowsTheControllersCountsInBothFormats) {
    const uint64_t ra = host_->encoderCount(sim::Axis::Ra);
    const uint64_t dec = host_->encoderCount(sim::Axis::Dec);
    // Arcseconds as the link scales them: count x 1296000 / 2^bits per revolution (24, 23).
    const uint64_t raArcsec = ra * 1296000 / (uint64_t(1) << 24);
    const uint64_t decArcsec = dec * 1296000 / (uint64_t(1) << 23);

    const CliResult json = run({"--json", "read", "--count", "2", "--interval", "0"});
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    for (int reading : {1, 2}) {
        const std::string expected = "{\"reading\":" + std::to_string(reading) +
                                     ",\"ra\":{\"count\":" + std::to_string(ra) +
                                     ",\"arcsec\":" + std::to_string(raArcsec) + ",";
        EXPECT_TRUE(contains(json.out, expected)) << json.out;
    }
    EXPECT_TRUE(contains(json.out, "\"dec\":{\"count\":" + std::to_string(dec) +
                                       ",\"arcsec\":" + std::to_string(decArcsec) + ","))
        << json.out;
    EXPECT_EQ(commandFrames(*host_, 2), (Frames{{122, 1}, {122, 1}}));

    const CliResult text = run({"read"});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "RA counts")) << text.out;
    EXPECT_TRUE(contains(text.out, " " + std::to_string(ra) + " ")) << text.out;
    EXPECT_TRUE(contains(text.out, " " + std::to_string(decArcsec) + " ")) << text.out;
}

TEST_F(SimulatedController, MoveForSendsTheMoveAndThenTheStop) {
    const CliResult result = run({"move", "west", "--speed", "6", "--for", "0.3"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(contains(result.err, "Manual movement\nReady\n")) << result.err;
    // Speed index 6 is four times the RA base speed of 21; west is positive. Mask 0x80: RA.
    std::vector<uint8_t> move{35, 0, 0x80};
    for (uint8_t b : le32(84)) move.push_back(b);
    EXPECT_EQ(commandFrames(*host_, 2), (Frames{move, {33, 0, 0x80}}));
}

// Options not given keep what the controller holds (read in the handshake), so one option
// changes one byte; the frame is out before the port closes.
TEST_F(SimulatedController, SettingsCommandsSendTheControllersOwnValuesForWhatIsNotGiven) {
    struct Case {
        std::vector<std::string> args;
        std::vector<uint8_t> request;
    };
    // The simulator holds format RA {Gray, 0 leading, 24, 12}, Dec {0, 1 leading, 23, 0}
    // (wire order: flags, leading bits, bits per revolution, bits for revolutions), no
    // reverse flags, offsets 0 and the motor-reverse companion byte 0x10.
    const Case cases[] = {
        {{"format", "--dec-leading-bits", "5"}, {24, 1, 2, 0, 24, 12, 0, 5, 23, 0}},
        {{"format", "--ra-gray", "off", "--ra-invert", "on"}, {24, 1, 1, 0, 24, 12, 0, 1, 23, 0}},
        {{"motor-reverse", "--dec", "on"}, {50, 0, 0xC0, 0x02, 0x10}},
        {{"calibrate", "--ra-offset", "4294967291"}, {124, 1, 0, 0xFB, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {{"track", "on"}, {36, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        start();  // a fresh controller with its default settings
        const CliResult result = run(c.args);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(commandFrames(*host_, 1), Frames{c.request});
    }
}

TEST_F(SimulatedController, MalformedValuesSendNothingAndExit2) {
    const std::vector<std::vector<std::string>> cases = {
        {"format", "--ra-bits", "256"},     {"move", "north", "--speed", "-1"},
        {"calibrate", "--dec-offset", "x"}, {"goto", "12", "-90.5"},
        {"read", "--interval", "soon"},     {"--baud", "57600", "info"},
    };
    for (const auto& args : cases) {
        const CliResult result = run(args);
        EXPECT_EQ(result.exitStatus, 2) << ::testing::PrintToString(args);
        EXPECT_TRUE(contains(result.err, "qv2-encoder-cli: ")) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
    EXPECT_EQ(host_->requestCount(), 0u);
}

// The status text stays as it is; the path and the reason follow it on the status stream.
// With --json, standard output carries the failure's one object.
TEST(CliProgram, UnreachablePortExitsCannotOpenWithTheStatusTextAndTheReason) {
    const struct {
        const char* path;
        const char* reason;
    } cases[] = {
        {"/nonexistent/qv2-serial", "no such device. "},
        {"/etc/passwd", "it is not a serial device."},
        {"/tmp", "Is a directory."},
    };
    for (const auto& c : cases) {
        for (const bool json : {false, true}) {
            std::vector<std::string> args{"--port", c.path, "info"};
            if (json) args.insert(args.begin(), "--json");
            const CliResult result = runCli(args);
            EXPECT_EQ(result.exitStatus, 3) << c.path;
            const std::string expected =
                std::string("Opening port, please wait...\nError: Cannot open port.\n") + "Cannot open " +
                c.path + ": " + c.reason;
            EXPECT_EQ(result.err.rfind(expected, 0), 0u) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 3) << result.err;
            if (!json) {
                EXPECT_TRUE(result.out.empty()) << c.path;
                continue;
            }
            EXPECT_TRUE(contains(result.out, "{\"error\":\"cannot_open\",\"status\":\"Error: Cannot open port.\","
                                             "\"detail\":\"Cannot open " +
                                                 std::string(c.path) + ": " + c.reason))
                << result.out;
        }
    }
}

// A result that cannot be written (a full disk, a reader that went away) is no success.
TEST(CliProgram, ResultThatCannotBeWrittenIsNoSuccess) {
    const std::string command = std::string(QV2_CLI_PATH) + " --port sim --json info >/dev/full 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(SimulatedController, SilentControllerExitsNoAnswerWhenTheTimeoutEnds) {
    sim::SimulatorFaults silent;
    silent.silent = true;
    host_->setFaults(silent);
    const auto started = std::chrono::steady_clock::now();
    const CliResult result = run({"--timeout", "2", "info"});
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_TRUE(contains(result.err, "qv2-encoder-cli: the controller did not answer in time (2 s)\n"))
        << result.err;
    EXPECT_FALSE(contains(result.err, "Connection established.")) << result.err;
    EXPECT_TRUE(result.out.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

// What the tool prints on standard error before the command's own request goes out.
const std::string kConnectingText = "Opening port, please wait...\nConnecting...\n";
const std::string kConnectedText = kConnectingText + "Connection established.\n";
// A signal must bring the stop out at once, not at the end of the move.
constexpr auto kStopPromptly = std::chrono::milliseconds(1000);
constexpr auto kSettle = std::chrono::milliseconds(300);

class MoveInterrupted : public SimulatedController {
protected:
    std::vector<std::string> moveFor60() const {
        return {"--port", host_->devicePath(), "move", "north", "--for", "60"};
    }
    void awaitMove() {
        ASSERT_TRUE(
            host_->waitForRequestCount(kHandshakeRequests + 1, std::chrono::milliseconds(kArrivalTimeout)));
    }
    // The stop for the Dec axis, within a second of the request to end.
    void expectPromptStop() {
        EXPECT_TRUE(host_->waitForRequestCount(kHandshakeRequests + 2, kStopPromptly))
            << "no stop within a second";
        const Frames frames = commandFrames(*host_, 2);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0][0], 35);
        EXPECT_EQ(frames[1], (std::vector<uint8_t>{33, 0, 0x40}));
    }
};

TEST_F(MoveInterrupted, EverySignalToEndStopsTheAxisFirstAndExitsWithItsStatus) {
    struct Case {
        int signal;
        int exitStatus;
        const char* said;
    };
    const Case cases[] = {
        {SIGINT, 130, "qv2-encoder-cli: interrupted, stopping the mount\n"},
        {SIGTERM, 143, "qv2-encoder-cli: terminated, stopping the mount\n"},
        {SIGHUP, 129, "qv2-encoder-cli: hung up, stopping the mount\n"},
        {SIGQUIT, 131, "qv2-encoder-cli: quit, stopping the mount\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        start();
        CliProcess process(moveFor60());
        awaitMove();
        process.signal(c.signal);
        expectPromptStop();
        const CliResult result = process.finish();
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
        EXPECT_TRUE(contains(result.err, c.said)) << result.err;
        EXPECT_TRUE(contains(result.err, "Ready\nConnection closed\n")) << result.err;
        EXPECT_FALSE(contains(result.out, "Moved")) << result.out;
    }
}

// `2>&1 | head -n 3`: the reader goes away after three lines, while the mount moves.
TEST_F(MoveInterrupted, ClosedOutputStopsTheAxisFirstAndExits141) {
    CliProcess process(moveFor60(), testing::SharedOutputPipe{kConnectedText.size()});
    awaitMove();
    process.closeOutput();
    expectPromptStop();
    EXPECT_EQ(process.finish().exitStatus, 141);
}

TEST_F(MoveInterrupted, CtrlZStopsTheAxisThenSuspendsAndEndsWith148WhenContinued) {
    CliProcess process(moveFor60());
    awaitMove();
    process.signal(SIGTSTP);
    expectPromptStop();
    ASSERT_TRUE(process.waitUntilStopped(std::chrono::seconds(5)));
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(host_->requestCount(), kHandshakeRequests + 2) << "nothing while suspended";
    process.signal(SIGCONT);
    const CliResult result = process.finish();
    EXPECT_EQ(result.exitStatus, 148) << result.err;
    EXPECT_TRUE(contains(result.err, "qv2-encoder-cli: the motion was stopped when the tool was suspended\n"))
        << result.err;
    EXPECT_FALSE(contains(result.out, "Moved")) << result.out;
}

// The line drops once the controller is connected (or once the move went out), before the
// command's request could leave. The tool is held on its next status line meanwhile, so that
// the link has seen the line go before the tool goes on.
TEST_F(SimulatedController, CommandsWithoutReplyFailWhenTheLineDropsBeforeTheyAreDone) {
    struct Case {
        std::vector<std::string> args;
        bool dropsAfterTheRequest;
        const char* success;
    };
    const Case cases[] = {
        {{"track", "on"}, false, "Tracking switched on."},
        {{"format", "--ra-bits", "25"}, false, "Encoder format written."},
        {{"motor-reverse", "--dec", "on"}, false, "Motor reverse set"},
        {{"move", "east"}, true, "Moving east"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.success);
        start();
        std::vector<std::string> args{"--port", host_->devicePath()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const size_t requests = kHandshakeRequests + (c.dropsAfterTheRequest ? 1 : 0);
        CliProcess process(args, testing::SharedOutputPipe{
                                     (c.dropsAfterTheRequest ? kConnectedText : kConnectingText).size()});
        ASSERT_TRUE(host_->waitForRequestCount(requests, std::chrono::milliseconds(kArrivalTimeout)));
        // The last handshake reply has to reach the link before the line goes.
        if (!c.dropsAfterTheRequest) std::this_thread::sleep_for(kSettle);
        host_->vanish();
        ASSERT_TRUE(::qv2::testing::eventually([&] { return !process.holdsOpen(host_->devicePath()); }))
            << "the link did not close the port";
        const CliResult result = process.finish();
        EXPECT_EQ(result.exitStatus, 6) << result.out;
        EXPECT_TRUE(contains(result.out, "Error: Communication error\n")) << result.out;
        EXPECT_FALSE(contains(result.out, c.success)) << result.out;
        EXPECT_EQ(host_->receivedFrames().size(), requests);
    }
}

TEST_F(SimulatedController, StoreThatTheControllerCannotKeepTimesOutAndExitsNoAnswer) {
    sim::SimulatorConfig config;
    config.settingsFile = "/nonexistent/qv2-cli-test/controller.txt";
    start(config);
    const CliResult result = run({"--timeout", "2", "store"});
    EXPECT_EQ(result.exitStatus, 4) << result.err;
    EXPECT_TRUE(contains(result.err, "qv2-encoder-cli: the controller did not answer in time (2 s)\n"))
        << result.err;
    EXPECT_FALSE(contains(result.err, "Parameters stored")) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
}

// Right ascension `hoursFromNow` hours east of the meridian, as goto's argument.
std::string raFromMeridian(double hoursFromNow) {
    const AppModel sky;
    double ra = std::fmod(sky.localSiderealTime() + hoursFromNow, 24.0);
    if (ra < 0) ra += 24;
    return std::to_string(ra);
}

// Each connection starts on the east side (scope looks to west). A target one hour east of
// the meridian asks situation 3 (flip recommended); four hours east, situation 5 (needed).
TEST_F(SimulatedController, GotoCancelledAtTheMeridianQuestionSendsNoMotion) {
    struct Case {
        double hoursEast;
        std::vector<std::string> flip;
        std::string input;
        const char* advice;
    };
    const Case cases[] = {
        {1, {}, "x\nc\n", "  Optional:      Meridian flip recommended.\n"},
        {4, {"--flip", "no"}, "", "  Optional:      Meridian flip needed.\n"},
    };
    for (const Case& c : cases) {
        start();
        std::vector<std::string> args{"goto", raFromMeridian(c.hoursEast), "45"};
        args.insert(args.end(), c.flip.begin(), c.flip.end());
        const CliResult result = run(args, c.input);
        EXPECT_EQ(result.exitStatus, 7) << "positioning cancelled\n" << result.err;
        EXPECT_TRUE(contains(result.err,
                             "  Present state: East side: Scope looks to west.\n"
                             "  Target state:  West side: Scope looks to east.\n"))
            << result.err;
        EXPECT_TRUE(contains(result.err, c.advice)) << result.err;
        EXPECT_TRUE(contains(result.err, "cancelled")) << result.err;
        EXPECT_FALSE(contains(result.err, "Positioning\n")) << result.err;
        EXPECT_EQ(host_->receivedFrames().size(), kHandshakeRequests);
    }
}

TEST_F(SimulatedController, GotoWithFlipRunsBothPassesToReady) {
    // Target: one hour east of the meridian at Dec 89.5. With the flip the mount goes to the
    // west side: RA axis (6 - 1) h x 76800 microsteps per hour, Dec -(0.5 x 76800 / 15).
    // The mount starts close to there, so that both passes are short.
    constexpr double kRaTarget = 5 * 76800;
    constexpr int32_t kDecTarget = -2560;
    sim::SimulatorConfig config;
    config.axis[0].initialPosition = kRaTarget - 2000;
    config.axis[1].initialPosition = kDecTarget + 1000;
    start(config);

    const CliResult result = run({"--json", "goto", raFromMeridian(1), "89.5", "--flip", "yes"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(contains(result.err, "Answer (--flip yes): Positioning with Meridian flip\nPositioning\n"))
        << result.err;
    EXPECT_TRUE(contains(result.err, "Ready\nConnection closed\n")) << result.err;
    EXPECT_TRUE(contains(result.out, "\"meridian_flip\":true}")) << result.out;

    Frames gotos;
    for (const auto& frame : host_->receivedFrames()) {
        if (frame[0] == 37) gotos.push_back(frame);
    }
    ASSERT_EQ(gotos.size(), 2u) << "two passes";
    for (const auto& frame : gotos) {
        ASSERT_EQ(frame.size(), 11u);
        EXPECT_NEAR(le32At(frame, 3), kRaTarget, 200);  // a few seconds of sky rotation at most
        EXPECT_EQ(le32At(frame, 7), kDecTarget);
    }
}

}  // namespace
}  // namespace qv2::cli
