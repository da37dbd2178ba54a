/*
 * Runs `SimulatorHost` end to end over its virtual serial device. A `SerialClient` opens the path
 * the host reports, sends frames built by `hostFrame` and reads raw bytes back. The host's own
 * accessors (received frames, request count, axis positions, stored settings) show what the
 * controller model saw. `Served` fixes the start-up order: faults are set before `start`, and the
 * client opens only after `start` succeeded, so `started` is false if either step failed. The
 * tests cover real and manual time, injected faults, and the settings file read at start and
 * written on a store request.
 */
#include "sim/simulator_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "sim/settings_file.h"
#include "sim_wire.h"
#include "sys/event.h"
#include "sys/serial_port.h"

namespace qv2::sim {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::hostFrame;
using test::twoValueRequest;

constexpr std::chrono::milliseconds kPatience{5000};  // only ever used up when a test fails

// The link's side of the line, as a test drives it.
class SerialClient {
public:
    // `reads` counts the port reads that returned data, which shows how the bytes were split
    // across wake-ups. `gone` is set only when the port reported the line as gone, not on a
    // time-out.
    struct Reading {
        Bytes bytes;
        int reads = 0;
        bool gone = false;
    };

    bool open(const std::string& path) {
        return port_.open(path.c_str(), 115200) == sys::SerialPort::OpenResult::Ok;
    }

    void send(const Bytes& payload) {
        const Bytes frame = hostFrame(payload);
        size_t written = 0;
        ASSERT_EQ(port_.write(frame.data(), frame.size(), 1000ms, written), sys::SerialPort::WriteResult::Ok);
    }

    // Reads until `count` bytes have come, the line is gone or `timeout` has passed.
    Reading read(size_t count, std::chrono::milliseconds timeout = kPatience) {
        Reading reading;
        // `stop_` is manual-reset, and an earlier watchdog may have left it set; without this
        // reset the next `port_.read` would return at once.
        stop_.reset();
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        // The watchdog sets `stop_` after `timeout` unless `done` comes first, and that ends a
        // `port_.read` that would otherwise block. The predicate also covers a notify that arrives
        // before the wait starts.
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (!finished.wait_for(lock, timeout, [&] { return done; })) stop_.set();
        });
        uint8_t buffer[256];
        while (reading.bytes.size() < count) {
            size_t got = 0;
            const sys::SerialPort::ReadResult result = port_.read(buffer, sizeof buffer, got, stop_);
            // A watchdog stop gives a short reading with `gone` false; a vanished line gives
            // `gone` true. Either way the loop ends with whatever bytes came before.
            if (result != sys::SerialPort::ReadResult::Data) {
                reading.gone = result == sys::SerialPort::ReadResult::Gone;
                break;
            }
            reading.bytes.insert(reading.bytes.end(), buffer, buffer + got);
            ++reading.reads;
        }
        {
            // `done` is written under the mutex so the watchdog's predicate can't miss it. The
            // join must come before returning because the lambda refers to locals of this frame.
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
        watchdog.join();
        return reading;
    }

private:
    sys::SerialPort port_;
    // Once the watchdog sets it, it stays set until the next `read` resets it.
    sys::Event stop_{sys::Event::Reset::Manual};
};

struct Served {
    explicit Served(const SimulatorConfig& config = {}, TimeMode mode = TimeMode::RealTime,
                    const SimulatorFaults& faults = {})
        : host(config, mode) {
        host.setFaults(faults);
        // Short-circuit: the client is not opened when `start` fails, and `lastError()` then says
        // why.
        started = host.start() && client.open(host.devicePath());
    }
    SimulatorHost host;
    SerialClient client;
    bool started = false;
};

TEST(SimulatorHost, AnswersTheIdentificationRequestOverAVirtualLine) {
    Served served;
    ASSERT_TRUE(served.started) << served.host.lastError();
    served.client.send({1});
    EXPECT_EQ(served.client.read(7).bytes, (Bytes{0x55, 5, 1, 0x01, 0x00, 0x04, 0x00}));
    // The wait confirms the model counted the request itself, not only that bytes came back.
    EXPECT_TRUE(served.host.waitForRequestCount(1, kPatience));
    EXPECT_EQ(served.host.receivedFrames(), (std::vector<Bytes>{{1}}));
}

TEST(SimulatorHost, SplitFaultSendsAReplyByteByByte) {
    SimulatorFaults faults;
    faults.splitIntoSingleBytes = true;
    Served served({}, TimeMode::RealTime, faults);
    ASSERT_TRUE(served.started) << served.host.lastError();
    served.client.send({23});
    const SerialClient::Reading reading = served.client.read(11);
    // The whole 11-byte reply must still arrive intact, just in single-byte writes.
    EXPECT_EQ(reading.bytes, (Bytes{0x55, 9, 23, 0x02, 0, 24, 12, 0x00, 1, 23, 0}));
    // 1 ms between bytes: the reader wakes for several pieces, not for one whole frame.
    EXPECT_GE(reading.reads, 3);
}

TEST(SimulatorHost, ManualTimeHoldsADelayedReplyUntilTimeIsAdvanced) {
    SimulatorFaults faults;
    faults.replyDelay = 1000ms;
    Served served({}, TimeMode::Manual, faults);
    ASSERT_TRUE(served.started) << served.host.lastError();
    served.client.send({3});
    ASSERT_TRUE(served.host.waitForRequestCount(1, kPatience));
    // In manual time the request has arrived, but the reply is held until 1000 ms of simulated
    // time pass. After 999 ms nothing is due yet; the final 1 ms releases it, so a reply becomes
    // due exactly at its delay.
    EXPECT_TRUE(served.client.read(1, 50ms).bytes.empty());
    served.host.advance(999ms);
    EXPECT_TRUE(served.client.read(1, 50ms).bytes.empty());
    served.host.advance(1ms);
    EXPECT_EQ(served.client.read(4).bytes, (Bytes{0x55, 2, 3, 0x04}));
}

TEST(SimulatorHost, RealTimeGotoArrivesOnItsOwn) {
    Served served;
    ASSERT_TRUE(served.started) << served.host.lastError();
    served.client.send(twoValueRequest(37, 0xC0, 1680, -840));  // 0.1 s at maximum speed
    EXPECT_EQ(served.client.read(4).bytes, (Bytes{0x55, 2, 37, 1}));
    // Positions are compared with exact equality, so the finished goto must land on the requested
    // values, not near them.
    EXPECT_TRUE(served.host.waitUntil(
        [](const ControllerModel& m) { return m.motion(Axis::Ra) == AxisMotion::Stopped; }, kPatience));
    EXPECT_EQ(served.host.axisPosition(Axis::Ra), 1680.0);
    EXPECT_EQ(served.host.axisPosition(Axis::Dec), -840.0);
}

TEST(SimulatorHost, VanishingDeviceLeavesTheClientGone) {
    {
        SimulatorFaults faults;
        // The second request trips the fault: `{3}` is never answered, and the read ends through
        // `gone` rather than through the time-out.
        faults.vanishAfterRequests = 2;
        Served served({}, TimeMode::RealTime, faults);
        ASSERT_TRUE(served.started) << served.host.lastError();
        served.client.send({1});
        EXPECT_EQ(served.client.read(7).bytes.size(), 7u);
        served.client.send({3});
        const SerialClient::Reading reading = served.client.read(1);
        EXPECT_TRUE(reading.gone);
        EXPECT_TRUE(reading.bytes.empty());
        EXPECT_TRUE(served.host.vanished());
    }
    {
        Served served({}, TimeMode::Manual);
        ASSERT_TRUE(served.started) << served.host.lastError();
        // `vanish()` can also be called directly, here with manual time and no request sent.
        served.host.vanish();
        EXPECT_TRUE(served.client.read(1).gone);
    }
}

class SimulatorHostSettingsFile : public ::testing::Test {
protected:
    // Each test starts with an empty directory, so the settings file doesn't exist yet and the
    // first start runs on defaults.
    void SetUp() override {
        dir_ = std::filesystem::path(::testing::TempDir()) / "qv2_sim_host_settings";
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        config_.settingsFile = (dir_ / "controller.txt").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    SimulatorConfig config_;
};

TEST_F(SimulatorHostSettingsFile, StoreWritesTheFileAndTheNextStartReadsIt) {
    {
        Served served(config_);
        ASSERT_TRUE(served.started) << served.host.lastError();
        // Starting alone doesn't create the file; only the store request does.
        EXPECT_FALSE(std::filesystem::exists(config_.settingsFile));
        // A new encoder format, then a store. `read(4)` expecting the store's reply also checks
        // that the format write before it sends nothing back.
        served.client.send({24, 1, 0, 12, 25, 0, 1, 12, 25, 0});
        served.client.send({13, 1});
        EXPECT_EQ(served.client.read(4).bytes, (Bytes{0x55, 2, 13, 1}));
    }
    // A second host with the same config must load the file written by the first at its start.
    Served restarted(config_);
    ASSERT_TRUE(restarted.started) << restarted.host.lastError();
    const ControllerSettings settings = restarted.host.settings();
    EXPECT_EQ(settings.format[0], (EncoderAxisFormat{0, 12, 25, 0}));
    EXPECT_EQ(settings.format[1], (EncoderAxisFormat{1, 12, 25, 0}));
    EXPECT_EQ(restarted.host.storedSettings(), settings);
}

TEST_F(SimulatorHostSettingsFile, StoreThatTheFileCannotKeepGetsNoReply) {
    // The parent directory doesn't exist, so writing the file fails.
    config_.settingsFile = (dir_ / "absent" / "controller.txt").string();
    Served served(config_);
    ASSERT_TRUE(served.started) << served.host.lastError();
    served.client.send({24, 1, 0, 12, 25, 0, 1, 12, 25, 0});
    served.client.send({13, 1});
    // A store that fails is not answered at all, the stored settings stay at their defaults, and
    // `lastError()` names the path.
    EXPECT_TRUE(served.client.read(1, 300ms).bytes.empty());
    EXPECT_EQ(served.host.storedSettings(), ControllerSettings{});
    EXPECT_NE(served.host.lastError().find("absent"), std::string::npos) << served.host.lastError();
    // The host keeps serving after the failed store.
    served.client.send({3});
    EXPECT_EQ(served.client.read(4).bytes, (Bytes{0x55, 2, 3, 0x04}));
}

TEST_F(SimulatorHostSettingsFile, MalformedFileStopsTheStartAndStaysAsItWas) {
    // 300 is outside the byte range. Start must refuse, and the file must not be rewritten or
    // replaced with defaults.
    const std::string text = "ra.flags=300\n";
    std::ofstream(config_.settingsFile) << text;
    SimulatorHost host(config_);
    EXPECT_FALSE(host.start());
    EXPECT_NE(host.lastError().find("line 1"), std::string::npos) << host.lastError();
    std::ifstream file(config_.settingsFile);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), text);
}

}  // namespace
}  // namespace qv2::sim
