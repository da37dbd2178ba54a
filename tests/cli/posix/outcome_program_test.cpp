// What a script sees of qv2-encoder-cli's outcomes: an exit status for each kind of failure
// with one JSON object on standard output under --json, readings stamped in UTC, a goto
// that outlives --timeout stopping the mount, `--port sim` keeping stored settings from run
// to run, and QV2_PORT, QV2_BAUD and bare device names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/posix/cli_process.h"
#include "model/app_model.h"
#include "sim/simulator_host.h"
#include "support/scratch_folder.h"

namespace qv2::cli {
namespace {

using testing::CliResult;
using testing::runCli;

constexpr size_t kHandshakeRequests = 7;
constexpr uint8_t kStopCommand = 33;
constexpr uint8_t kGotoCommand = 37;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Sets an environment variable for the programs a test runs, and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A pseudo-terminal whose other end nobody answers: a port that is no controller.
class SilentTerminal {
public:
    SilentTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        if (const char* name = ::ptsname(master_)) path_ = name;
    }
    ~SilentTerminal() {
        if (master_ >= 0) ::close(master_);
    }
    SilentTerminal(const SilentTerminal&) = delete;
    SilentTerminal& operator=(const SilentTerminal&) = delete;
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

std::string raFromMeridian(double hoursFromNow) {
    const AppModel sky;
    double ra = std::fmod(sky.localSiderealTime() + hoursFromNow, 24.0);
    if (ra < 0) ra += 24;
    return std::to_string(ra);
}

nlohmann::json lastJsonLine(const std::string& out) {
    const size_t end = out.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    const size_t start = out.rfind('\n', end);
    return nlohmann::json::parse(out.substr(start == std::string::npos ? 0 : start + 1, end + 1), nullptr,
                                 false);
}

std::unique_ptr<sim::SimulatorHost> startedHost(const sim::SimulatorFaults& faults = {}) {
    auto host = std::make_unique<sim::SimulatorHost>(sim::SimulatorConfig{}, sim::TimeMode::RealTime);
    if (!host->start()) return nullptr;
    host->setFaults(faults);
    return host;
}

// Each kind of failure has an exit status of its own and, under --json, one object on
// standard output with a stable name and the status text standard error shows.
TEST(CliOutcome, EachFailureHasItsExitStatusAndJsonObject) {
    struct Case {
        const char* what;
        sim::SimulatorFaults faults;
        bool useHost;
        std::vector<std::string> command;
        int exitStatus;
        std::vector<std::string> errors;  // any of these names
        const char* statusText;
    };
    sim::SimulatorFaults wrongIdentity;
    wrongIdentity.wrongIdentity = sim::IdentityFault::WrongCommandByte;
    sim::SimulatorFaults vanishing;
    vanishing.vanishAfterRequests = int(kHandshakeRequests) + 1;  // after the first reading
    const Case cases[] = {
        {"a missing device",
         {},
         false,
         {"--port", "/nonexistent/qv2-ttyUSB9", "info"},
         3,
         {"cannot_open"},
         "Error: Cannot open port."},
        {"a port nobody answers", {}, false, {"--timeout", "2", "info"}, 4, {"no_answer"}, nullptr},
        {"a device of another kind",
         wrongIdentity,
         true,
         {"info"},
         5,
         {"unknown_device", "not_supported"},
         "Error: "},
        {"a line that drops",
         vanishing,
         true,
         {"read", "--count", "3", "--interval", "0"},
         6,
         {"communication_error"},
         "Error: Communication error"},
        {"a goto cancelled at the meridian question",
         {},
         true,
         {"goto", raFromMeridian(4), "45", "--flip", "no"},
         7,
         {"positioning_cancelled"},
         "a meridian flip is needed; positioning cancelled"},
    };
    for (const Case& c : cases) {
        for (const bool json : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (json ? ", --json" : ", text"));
            SilentTerminal silent;
            std::unique_ptr<sim::SimulatorHost> host;
            std::vector<std::string> args;
            if (json) args.push_back("--json");
            if (c.useHost) {
                host = startedHost(c.faults);
                ASSERT_TRUE(host);
                args.insert(args.end(), {"--port", host->devicePath()});
            } else if (c.command[0] != "--port") {
                ASSERT_FALSE(silent.path().empty());
                args.insert(args.end(), {"--port", silent.path()});
            }
            args.insert(args.end(), c.command.begin(), c.command.end());
            const CliResult result = runCli(args);
            EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
            if (!json) {
                EXPECT_FALSE(contains(result.out, "\"error\"")) << result.out;
                continue;
            }
            const nlohmann::json failure = lastJsonLine(result.out);
            ASSERT_TRUE(failure.is_object()) << result.out;
            ASSERT_TRUE(failure.contains("error")) << result.out;
            EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), failure["error"].get<std::string>()),
                      c.errors.end())
                << result.out;
            EXPECT_EQ(failure["exit_status"], c.exitStatus) << result.out;
            const std::string status = failure["status"].get<std::string>();
            if (c.statusText != nullptr) {
                EXPECT_EQ(status.rfind(c.statusText, 0), 0u) << result.out;
            }
            // The status text is the one standard error shows, unchanged.
            EXPECT_TRUE(contains(result.err, status)) << status << "\n" << result.err;
        }
    }
}

TEST(CliOutcome, UsageErrorUnderJsonIsOneObjectToo) {
    const CliResult result = runCli({"--json", "--port", "sim", "move", "up"});
    EXPECT_EQ(result.exitStatus, 2);
    const nlohmann::json failure = lastJsonLine(result.out);
    ASSERT_TRUE(failure.is_object()) << result.out;
    EXPECT_EQ(failure["error"], "usage");
    EXPECT_TRUE(contains(result.err, failure["status"].get<std::string>())) << result.err;
}

// A UTC time of now, give or take a minute: "2024-03-01T12:34:56.789Z".
void expectUtcOfNow(const std::string& text) {
    ASSERT_EQ(text.size(), 24u) << text;
    std::tm fields{};
    ASSERT_NE(::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &fields), nullptr) << text;
    EXPECT_EQ(text.back(), 'Z') << text;
    const std::time_t stamped = ::timegm(&fields);
    EXPECT_LT(std::llabs(static_cast<long long>(stamped - std::time(nullptr))), 60) << text;
}

TEST(CliOutcome, ReadingsCarryTheirUtcTime) {
    const CliResult read = runCli({"--port", "sim", "--json", "read", "--count", "2", "--interval", "0.3"});
    ASSERT_EQ(read.exitStatus, 0) << read.err;
    std::vector<std::string> stamps;
    size_t start = 0;
    for (size_t end; (end = read.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const nlohmann::json reading = nlohmann::json::parse(read.out.substr(start, end - start));
        stamps.push_back(reading["utc"].get<std::string>());
        expectUtcOfNow(stamps.back());
    }
    ASSERT_EQ(stamps.size(), 2u) << read.out;
    EXPECT_LT(stamps[0], stamps[1]) << "the second reading came 0.3 s later";

    const CliResult info = runCli({"--port", "sim", "--json", "info"});
    ASSERT_EQ(info.exitStatus, 0) << info.err;
    expectUtcOfNow(nlohmann::json::parse(info.out)["utc"].get<std::string>());

    const CliResult text = runCli({"--port", "sim", "read"});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "UTC")) << text.out;
    const size_t z = text.out.rfind("Z\n");
    ASSERT_NE(z, std::string::npos) << text.out;
    expectUtcOfNow(text.out.substr(z - 23, 24));
}

// A goto that does not end within --timeout is cancelled: both axes get the stop that
// Ctrl-C would send, and the exit status says so.
TEST(CliOutcome, GotoThatOutlivesTheTimeoutStopsTheMount) {
    std::unique_ptr<sim::SimulatorHost> host = startedHost();
    ASSERT_TRUE(host);
    const CliResult result = runCli(
        {"--port", host->devicePath(), "--timeout", "2", "goto", raFromMeridian(-5), "-60", "--flip", "yes"});
    EXPECT_EQ(result.exitStatus, 7) << result.err;
    EXPECT_TRUE(contains(result.err, "positioning cancelled, stopping the mount")) << result.err;
    EXPECT_TRUE(contains(result.err, "the mount is stopped")) << result.err;
    bool gotoSeen = false;
    bool stopAfterGoto = false;
    for (const std::vector<uint8_t>& frame : host->receivedFrames()) {
        if (frame.empty()) continue;
        if (frame[0] == kGotoCommand) gotoSeen = true;
        if (frame[0] == kStopCommand && gotoSeen) stopAfterGoto = true;
    }
    EXPECT_TRUE(gotoSeen);
    EXPECT_TRUE(stopAfterGoto) << "the controller saw no stop after the goto";
}

// The built-in simulator stays switched on between runs, as a controller does: a change made
// in one run is there in the next, and what was stored survives a power cycle too.
TEST(CliOutcome, BuiltInSimulatorKeepsItsSettingsAcrossRuns) {
    ::qv2::testing::ScratchFolder state("qv2-cli-outcome-state");
    ScopedVariable stateHome("XDG_STATE_HOME", state.folder().string());
    const auto raOffset = [] {
        const CliResult info = runCli({"--port", "sim", "--json", "info"});
        EXPECT_EQ(info.exitStatus, 0) << info.err;
        return nlohmann::json::parse(info.out)["ra"]["encoder_offset"].get<int64_t>();
    };

    ASSERT_EQ(runCli({"--port", "sim", "calibrate", "--ra-offset", "4321"}).exitStatus, 0);
    EXPECT_EQ(raOffset(), 4321) << "the change is in the working settings at the next run";
    ASSERT_EQ(runCli({"--port", "sim", "store"}).exitStatus, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(state.folder() / "qv2-encoder" / "simulator-settings.json"));
    EXPECT_EQ(raOffset(), 4321);

    // A change not stored, then a power cycle (the working file gone): the stored value is back.
    ASSERT_EQ(runCli({"--port", "sim", "calibrate", "--ra-offset", "7"}).exitStatus, 0);
    EXPECT_EQ(raOffset(), 7);
    std::filesystem::remove(state.folder() / "qv2-encoder" / "simulator-working-settings.json");
    EXPECT_EQ(raOffset(), 4321);
}

TEST(CliOutcome, EnvironmentGivesPortAndBaudAndBareNamesAreDevices) {
    std::unique_ptr<sim::SimulatorHost> host = startedHost();
    ASSERT_TRUE(host);
    const std::string path = host->devicePath();

    {
        ScopedVariable port("QV2_PORT", path);
        ScopedVariable baud("QV2_BAUD", "115200");
        const CliResult result = runCli({"info"});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        // The command line wins over the environment.
        EXPECT_EQ(runCli({"--port", "/nonexistent/qv2-tty", "info"}).exitStatus, 3);
    }
    {
        ScopedVariable baud("QV2_BAUD", "57600");
        const CliResult result = runCli({"--port", path, "info"});
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_TRUE(contains(result.err, "QV2_BAUD")) << result.err;
        EXPECT_EQ(runCli({"--port", path, "--baud", "9600", "info"}).exitStatus, 0)
            << "a bad QV2_BAUD is not read when --baud is given";
    }
    // A bare name is looked for under /dev, as in the desktop tool.
    const CliResult byName = runCli({"--port", "ttyQV2-no-such-adapter", "info"});
    EXPECT_EQ(byName.exitStatus, 3) << byName.err;
    EXPECT_TRUE(contains(byName.err, "Cannot open /dev/ttyQV2-no-such-adapter: no such device"))
        << byName.err;
}

}  // namespace
}  // namespace qv2::cli
