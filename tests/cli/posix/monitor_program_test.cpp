// `monitor` as an operator runs it, against the built-in simulator and against a simulator on a
// pseudo-terminal: the readings come as JSON lines with rising times, the link's monitor is
// switched off before the port closes, and Ctrl-C ends the stream.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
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

std::vector<nlohmann::json> jsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(MonitorProgram, BuiltInSimulatorGivesTheAskedReadingsWithRisingTimes) {
    const CliResult result = runCli({"--port", "sim", "monitor", "--count", "5", "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<nlohmann::json> lines = jsonLines(result.out);
    ASSERT_EQ(lines.size(), 5u) << result.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].dump());
        EXPECT_EQ(lines[i]["reading"], i + 1);
        EXPECT_TRUE(lines[i]["ra"]["count"].is_number());
        EXPECT_TRUE(lines[i]["dec"]["dms"].is_string());
        EXPECT_FALSE(lines[i]["ra"]["jump"].get<bool>());
        EXPECT_FALSE(lines[i]["ra"].contains("drive_error")) << "no motor positions asked";
        if (i == 0) {
            EXPECT_TRUE(lines[i]["ra"]["rate"].is_null()) << "one reading has no rate";
            EXPECT_EQ(lines[i]["seconds"], 0.0);
            continue;
        }
        EXPECT_GT(lines[i]["seconds"].get<double>(), lines[i - 1]["seconds"].get<double>());
        EXPECT_GT(lines[i]["utc"].get<std::string>(), lines[i - 1]["utc"].get<std::string>());
        // Standing still, not tracking: no rate and none expected.
        EXPECT_NEAR(lines[i]["ra"]["rate"].get<double>(), 0.0, 1e-9);
        EXPECT_EQ(lines[i]["ra"]["expected_rate"], 0.0);
    }
    EXPECT_NE(result.err.find("Connection closed"), std::string::npos) << result.err;
}

TEST(MonitorProgram, TextWithMotorPositionsAtAChosenInterval) {
    const CliResult result =
        runCli({"--port", "sim", "monitor", "--count", "3", "--interval", "0.2", "--motor"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::istringstream in(result.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_NE(lines[0].find("RA counts"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("drive\""), std::string::npos) << lines[0];
    // Readings 0.2 s apart (the line's own pace adds to it, never takes from it).
    double seconds = 0;
    std::istringstream last(lines[3]);
    std::string reading, utc;
    last >> reading >> utc >> seconds;
    EXPECT_EQ(reading, "3");
    EXPECT_GE(seconds, 0.39) << lines[3];
    EXPECT_LT(seconds, 2.0) << lines[3];
}

TEST(MonitorProgram, CtrlCEndsTheStreamAndSwitchesTheMonitorOffBeforeClosing) {
    sim::SimulatorHost host(sim::SimulatorConfig{}, sim::TimeMode::RealTime);
    ASSERT_TRUE(host.start()) << host.lastError();
    CliProcess process({"--port", host.devicePath(), "monitor", "--json", "--interval", "0.05"});
    // The handshake's seven requests and a few readings.
    ASSERT_TRUE(host.waitForRequestCount(7 + 5, std::chrono::milliseconds(10'000)));
    process.signal(SIGINT);
    const CliResult result = process.finish();
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    const std::vector<nlohmann::json> lines = jsonLines(result.out);
    EXPECT_GE(lines.size(), 3u) << result.out;
    EXPECT_NE(result.err.find("Connection closed"), std::string::npos) << result.err;
    // No reading is asked once the port has closed.
    const size_t requests = host.receivedFrames().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(host.receivedFrames().size(), requests);
}

}  // namespace
}  // namespace qv2::cli
