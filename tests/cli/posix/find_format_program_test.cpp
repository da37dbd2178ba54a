// qv2-encoder-cli find-format end to end, against a simulated controller on a pseudo-terminal
// whose RA encoder is Gray-coded while plain binary is configured: the ranking names the true
// format first, the controller holds the original format afterwards unless --apply was given,
// nothing is stored, and Ctrl-C stops the axis and puts the original back.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/posix/cli_process.h"
#include "sim/simulator_host.h"

namespace qv2::cli {
namespace {

using testing::CliProcess;
using testing::CliResult;
using testing::runCli;

// Flag value that format[0] is expected to hold after `--apply`; SetUp configures 0x00 while the
// simulated encoder sends Gray, so a correct search must switch exactly this field.
constexpr uint8_t kGray = 0x02;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Splits on '\n' without producing an empty element for a trailing newline: "a\nb\n" gives start
// 0, end 1, push "a", start 2; end 3, push "b", start 4 equals size, so the loop stops with
// {"a","b"}. Empty text gives an empty vector, and a blank line in the middle stays as "".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // On the last piece without a newline, end is npos, so end - start is huge and substr
        // clamps it to the rest of the text.
        all.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return all;
}

class FindFormat : public ::testing::Test {
protected:
    void SetUp() override {
        sim::SimulatorConfig config;
        // Plain flags (0) are configured while the encoder sends Gray; the 24 and 12 are the
        // figures the ranking must report back as bitsPerRev and revBits.
        config.settings.format[0] = {0x00, 0, 24, 12};  // the encoder sends Gray
        // Real time, because the CLI runs as a separate process and waits on the pseudo-terminal
        // by the clock.
        host_ = std::make_unique<sim::SimulatorHost>(config, sim::TimeMode::RealTime);
        // A fatal failure here stops gtest from running the test body, so no test runs against a
        // host that never started.
        ASSERT_TRUE(host_->start()) << host_->lastError();
        // Snapshot of the working settings after start; tests compare both the working and the
        // stored settings against it.
        original_ = host_->settings();
    }

    std::vector<std::string> args(std::vector<std::string> rest) const {
        // Puts `--port` first so every run talks to this fixture's pseudo-terminal rather than to
        // QV2_PORT or the built-in simulator.
        rest.insert(rest.begin(), {"--port", host_->devicePath()});
        return rest;
    }

    std::unique_ptr<sim::SimulatorHost> host_;
    sim::ControllerSettings original_;
};

TEST_F(FindFormat, RanksTheTrueFormatFirstAndPutsTheOriginalBack) {
    const CliResult result = runCli(args({"--json", "find-format", "RA", "--bits", "23/0/1"}));
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<std::string> objects = lines(result.out);
    // Under `--json` each ranked candidate is one line holding one object, and exactly eight are
    // expected.
    ASSERT_EQ(objects.size(), 8u) << result.out;
    EXPECT_TRUE(contains(objects[0],
                         "\"rank\":1,\"invert\":false,\"gray\":true,\"bitsPerRev\":24,\"revBits\":12,"
                         "\"leadingBits\":0,\"score\":"))
        << objects[0];
    for (const std::string& object : objects) EXPECT_TRUE(contains(object, "\"applied\":false")) << object;
    // Working settings equal the snapshot, so the candidates written during the search were
    // undone; the stored settings equal it too, so nothing was stored.
    EXPECT_EQ(host_->settings(), original_);
    EXPECT_EQ(host_->storedSettings(), original_);
    EXPECT_EQ(host_->motion(sim::Axis::Ra), sim::AxisMotion::Stopped);
    EXPECT_TRUE(contains(result.err, "Done: best on RA is Gray 24/12/0")) << result.err;
}

TEST_F(FindFormat, ApplyLeavesTheBestFormatWrittenButNotStored) {
    // Lower-case axis name, to show that the axis argument does not depend on case.
    const CliResult result = runCli(args({"find-format", "ra", "--apply"}));
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Gray            24/12/0")) << result.out;
    EXPECT_TRUE(contains(result.out, "(applied)")) << result.out;
    sim::ControllerSettings expected = original_;
    // Only the flags of the RA format differ from the original; the bit counts already matched.
    expected.format[0].flags = kGray;
    EXPECT_EQ(host_->settings(), expected);
    // `--apply` changes the working settings only; the stored copy is still the original.
    EXPECT_EQ(host_->storedSettings(), original_);
}

TEST_F(FindFormat, CtrlCStopsTheAxisAndPutsTheOriginalBack) {
    CliProcess process(args({"find-format", "RA"}));
    // Wait until a candidate has been written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 5 ms until the working settings differ, meaning a candidate is in place; the 10
    // s deadline keeps a stuck CLI from hanging the test.
    while (host_->settings() == original_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Without a written candidate the interrupt would prove nothing about restoring, so the test
    // stops here.
    ASSERT_NE(host_->settings(), original_);
    process.signal(SIGINT);
    const CliResult result = process.finish();
    // 130 is 128 plus SIGINT's number 2, the status a shell reports for a process ended by Ctrl-C.
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    EXPECT_TRUE(contains(result.err, "interrupted, stopping the axis")) << result.err;
    EXPECT_EQ(host_->settings(), original_);
    EXPECT_EQ(host_->motion(sim::Axis::Ra), sim::AxisMotion::Stopped);
    // An interrupted search prints no ranking at all.
    EXPECT_TRUE(result.out.empty()) << result.out;
}

}  // namespace
}  // namespace qv2::cli
