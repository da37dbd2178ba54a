// qv2-encoder-cli session end to end: a script on standard input runs against a simulated
// controller on a pseudo-terminal over one connection.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/posix/cli_process.h"
#include "sim/simulator_host.h"

namespace qv2::cli {
namespace {

using testing::CliProcess;
using testing::CliResult;
using testing::runCli;

// Identification, handshake byte and word, axis information, drive parameters, encoder
// format, calibration.
constexpr size_t kHandshakeRequests = 7;
// Upper bound on waiting for a request after SIGINT-sensitive starts, long enough for a slow
// process start.
constexpr auto kArrivalTimeout = std::chrono::milliseconds(5000);

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Counts non-overlapping matches by resuming after each whole match: "aaaa" with "aa" finds 0,
// then 2, giving 2.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A trailing newline adds no empty element, unlike a blank line in the middle.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The first request byte of every frame after the handshake.
std::vector<uint8_t> commandCodes(const sim::SimulatorHost& host) {
    // Skips the first kHandshakeRequests frames so the codes start with the script's first
    // request; fewer frames than that gives an empty vector.
    std::vector<uint8_t> codes;
    const auto frames = host.receivedFrames();
    for (size_t i = kHandshakeRequests; i < frames.size(); ++i)
        codes.push_back(frames[i].empty() ? 0 : frames[i][0]);
    return codes;
}

class Session : public ::testing::Test {
protected:
    // Can be called again within one test: assigning host_ destroys the previous host, and the
    // faults are set before start so they apply from the first request.
    void start(const sim::SimulatorFaults& faults = {}) {
        host_ = std::make_unique<sim::SimulatorHost>(sim::SimulatorConfig{}, sim::TimeMode::RealTime);
        host_->setFaults(faults);
        ASSERT_TRUE(host_->start()) << host_->lastError();
    }
    // Every test starts with a fault-free host; tests that need faults call start again, which
    // replaces it.
    void SetUp() override { start(); }

    // Options go before "session", so they apply to the whole session; the script's own lines
    // cannot carry them.
    std::vector<std::string> sessionArgs(std::vector<std::string> options = {}) const {
        std::vector<std::string> args{"--port", host_->devicePath()};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("session");
        return args;
    }

    std::unique_ptr<sim::SimulatorHost> host_;
};

TEST_F(Session, ScriptRunsInOrderOverOneConnection) {
    // The comment and blank lines are skipped, and "quit" stops reading, so "track off" after it
    // never runs.
    const CliResult result = runCli(sessionArgs({"--json"}),
                                    "# set up\n"
                                    "info\n"
                                    "\n"
                                    "read --count 2 --interval 0\n"
                                    "calibrate --ra-offset 100\n"
                                    "track on\n"
                                    "lst\n"
                                    "store\n"
                                    "quit\n"
                                    "track off\n");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(occurrences(result.err, "Connection established.\n"), 1u) << result.err;
    EXPECT_EQ(occurrences(result.err, "Connection closed\n"), 1u) << result.err;
    // Standard input is a pipe here, so no prompt may appear on standard error.
    EXPECT_FALSE(contains(result.err, "qv2> ")) << "a prompt although the input is no terminal";

    const std::vector<std::string> out = lines(result.out);
    // Seven outputs: info, two readings, calibrate, track, lst and store; the comment, blank and
    // quit lines print nothing.
    ASSERT_EQ(out.size(), 7u) << result.out;
    EXPECT_TRUE(contains(out[0], "\"ident_word\"")) << out[0];
    EXPECT_TRUE(contains(out[1], "\"reading\":1")) << out[1];
    EXPECT_TRUE(contains(out[2], "\"reading\":2")) << out[2];
    EXPECT_TRUE(contains(out[3], "\"command\":\"calibrate\"")) << out[3];
    EXPECT_TRUE(contains(out[3], "\"ra_offset\":100")) << out[3];
    EXPECT_TRUE(contains(out[4], "\"command\":\"track\"")) << out[4];
    EXPECT_TRUE(contains(out[5], "\"lst_hours\"")) << out[5];
    EXPECT_TRUE(contains(out[6], "\"command\":\"store\"")) << out[6];

    // One handshake, then each line's request in the order of the lines; nothing after quit.
    EXPECT_EQ(host_->receivedFrames().size(), kHandshakeRequests + 5);
    // info and lst add no frames; the five codes are the two readings, calibrate, track on and
    // store, in script order.
    EXPECT_EQ(commandCodes(*host_), (std::vector<uint8_t>{122, 122, 124, 36, 13}));
    // The calibration of line 5 was taken by the controller before it stored.
    EXPECT_EQ(host_->receivedFrames()[kHandshakeRequests + 2][3], 100);
}

TEST_F(Session, BadLinesAreNamedByNumberAndTheRestRuns) {
    const CliResult result = runCli(sessionArgs(),
                                    "info\n"
                                    "bogus\n"
                                    "read --port /dev/ttyS0\n"
                                    "read --count 0\n"
                                    "calibrate --ra-offset 'x\n"
                                    "session\n"
                                    "read\n");
    // Usage errors give status 2, while the valid first and last lines still run.
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_TRUE(contains(result.err, "qv2-encoder-cli: line 2: unknown command 'bogus'\n")) << result.err;
    EXPECT_TRUE(
        contains(result.err,
                 "qv2-encoder-cli: line 3: --port belongs on the session's command line, not on one of "
                 "its lines\n"))
        << result.err;
    EXPECT_TRUE(
        contains(result.err, "qv2-encoder-cli: line 4: --count needs a whole number from 1, not '0'\n"))
        << result.err;
    EXPECT_TRUE(contains(result.err, "qv2-encoder-cli: line 5: a single quote is not closed\n"))
        << result.err;
    EXPECT_TRUE(contains(result.err, "qv2-encoder-cli: line 6: a session cannot start another session\n"))
        << result.err;
    EXPECT_TRUE(contains(result.out, "Ident") || contains(result.out, "Controller")) << result.out;
    EXPECT_TRUE(contains(result.out, "RA counts")) << "the last line did not run:\n" << result.out;
    // Nothing of the refused lines reached the controller: only the last line's reading.
    EXPECT_EQ(commandCodes(*host_), (std::vector<uint8_t>{122}));
}

TEST_F(Session, ExitStatusIsThatOfTheFirstLineThatFailed) {
    struct Case {
        const char* script;
        int exitStatus;
    };
    // Readings are not answered: a read fails with "no answer in time" (4) after the timeout.
    const Case cases[] = {
        {"info\nlst\n", 0},
        {"", 0},
        {"read\nbogus\ninfo\n", 4},
        {"bogus\nread\ninfo\n", 2},
        {"info\nread\nread --count x\n", 4},
    };
    // Replies to reading requests are withheld, so each read fails with status 4 once --timeout
    // expires.
    sim::SimulatorFaults unansweredReadings;
    unansweredReadings.withholdReplyTo = 122;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        start(unansweredReadings);
        // `--timeout 3` bounds each unanswered read so a case ends in seconds.
        const CliResult result = runCli(sessionArgs({"--timeout", "3"}), c.script);
        // The status is that of the first failing line: "read\nbogus" gives 4, not 2, and
        // "bogus\nread" gives 2.
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
        // A failed line does not end the session: the info after it ran.
        if (contains(c.script, "read\nbogus\ninfo") || contains(c.script, "bogus\nread\ninfo")) {
            EXPECT_TRUE(contains(result.out, "Gear ratio")) << result.out;
            EXPECT_TRUE(contains(result.err, "qv2-encoder-cli: line 2 (read) failed\n") ||
                        contains(result.err, "qv2-encoder-cli: line 1 (read) failed\n"))
                << result.err;
        }
    }
}

TEST_F(Session, LostLinkEndsTheSession) {
    sim::SimulatorFaults vanishing;
    // Gone once tracking was asked for, after the first reading: the track line or the
    // reading after it meets the lost line, and nothing after that runs.
    vanishing.vanishAfterRequests = int(kHandshakeRequests) + 2;
    start(vanishing);
    const CliResult result = runCli(sessionArgs({"--timeout", "3"}), "read\ntrack on\nread\ninfo\nstore\n");
    EXPECT_EQ(result.exitStatus, 6) << "communication error\n" << result.err;
    EXPECT_TRUE(contains(result.err, "the link to the controller is lost; the session ends\n")) << result.err;
    EXPECT_EQ(occurrences(result.out, "RA counts"), 1u) << result.out << result.err;
    EXPECT_FALSE(contains(result.out, "Gear ratio")) << "a line ran after the link was lost:\n" << result.out;
    EXPECT_FALSE(contains(result.out, "Settings stored")) << result.out;
    // The second read and everything after it meet the lost link, so only the read and track codes
    // reach the controller.
    EXPECT_EQ(commandCodes(*host_), (std::vector<uint8_t>{122, 36}));
}

TEST_F(Session, CtrlCStopsTheMotionOfTheCurrentLineAndEndsTheSession) {
    // The script is given on standard input; the CLI keeps running so the test can interrupt it
    // mid-move.
    CliProcess process(sessionArgs(), "info\nmove north --for 60\ninfo\n");
    // One frame past the handshake is the move request, since the first info sends none.
    ASSERT_TRUE(host_->waitForRequestCount(kHandshakeRequests + 1, kArrivalTimeout));
    process.signal(SIGINT);
    // The stop must follow the signal within a second, before the 60 s move would end.
    EXPECT_TRUE(host_->waitForRequestCount(kHandshakeRequests + 2, std::chrono::milliseconds(1000)))
        << "no stop within a second";
    const CliResult result = process.finish();
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    EXPECT_TRUE(contains(result.err, "qv2-encoder-cli: interrupted, stopping the mount\n")) << result.err;
    EXPECT_EQ(commandCodes(*host_), (std::vector<uint8_t>{35, 33}));
    // Only the first info printed, so the info after the interrupted line never ran.
    EXPECT_EQ(occurrences(result.out, "Gear ratio"), 1u) << "the line after the interrupted one ran";
}

TEST_F(Session, MoveWithoutForKeepsMovingUntilAStopLine) {
    // A move without `--for` returns at once and leaves the mount moving; the next line's stop
    // ends it, over the same connection.
    const CliResult result = runCli(sessionArgs(), "move east --speed 5\nstop\n");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Moving east at speed 5.\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "Stopped both axes.\n")) << result.out;
    EXPECT_EQ(commandCodes(*host_), (std::vector<uint8_t>{35, 33}));
    EXPECT_EQ(occurrences(result.err, "Connection established.\n"), 1u) << result.err;
}

}  // namespace
}  // namespace qv2::cli
