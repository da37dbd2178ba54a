// The simulator on a real pseudo-terminal with line timing: a client that reads the encoders
// back to back gets no more readings than the line's baud rate allows, and nearly that many;
// encoder faults switched on the running host show in what the client reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <thread>

#include "../sim_wire.h"
#include "sim/simulator_host.h"
#include "sys/event.h"
#include "sys/serial_port.h"

namespace qv2::sim {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::hostFrame;

constexpr auto kPatience = 30s;  // only ever used up when a test fails
constexpr size_t kReadReplyBytes = 11;

// The link's side: a serial port at a chosen baud rate, with a watchdog that ends a read that
// never completes.
class TimedClient {
public:
    TimedClient() : watchdog_([this] { watch(); }) {}
    ~TimedClient() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_all();
        watchdog_.join();
    }
    TimedClient(const TimedClient&) = delete;
    TimedClient& operator=(const TimedClient&) = delete;

    bool open(const std::string& path, uint32_t baud) {
        return port_.open(path.c_str(), baud) == sys::SerialPort::OpenResult::Ok;
    }

    // One exchange: the request out, then exactly `replyBytes` bytes back. Empty on failure.
    Bytes exchange(const Bytes& payload, size_t replyBytes) {
        const Bytes frame = hostFrame(payload);
        size_t written = 0;
        if (port_.write(frame.data(), frame.size(), 1000ms, written) != sys::SerialPort::WriteResult::Ok)
            return {};
        Bytes reply;
        uint8_t buffer[64];
        while (reply.size() < replyBytes) {
            size_t got = 0;
            if (port_.read(buffer, sizeof buffer, got, stop_) != sys::SerialPort::ReadResult::Data) return {};
            reply.insert(reply.end(), buffer, buffer + got);
        }
        return reply;
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        if (!finished_.wait_for(lock, kPatience, [this] { return done_; })) stop_.set();
    }

    sys::SerialPort port_;
    sys::Event stop_{sys::Event::Reset::Manual};
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watchdog_;
};

SimulatorConfig pacedConfig(uint32_t baud = 0) {
    SimulatorConfig config;
    config.lineTiming.paced = true;
    config.lineTiming.baud = baud;
    return config;
}

// Seconds each of `reads` readings [122, 1] took, back to back, sorted.
std::vector<double> timeReads(TimedClient& client, int reads) {
    std::vector<double> times;
    for (int i = 0; i < reads; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const Bytes reply = client.exchange({122, 1}, kReadReplyBytes);
        if (reply.size() != kReadReplyBytes) {
            ADD_FAILURE() << "reading " << i << " failed";
            break;
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times;
}

double total(const std::vector<double>& times) {
    return std::accumulate(times.begin(), times.end(), 0.0);
}

TEST(PacedSimulatorHost, ReadsAsFastAsTheWireAllowsAndNoFaster) {
    struct Case {
        uint32_t baud;
        int reads;
        // Of the wire limit, for the median reading: the client's own turn-around adds a
        // little. The median, because on a machine shared with builds some readings wait for
        // a core.
        double slowest;
    };
    const Case cases[] = {{9600, 200, 1.04}, {115200, 400, 1.15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        SimulatorHost host(pacedConfig());  // follows the rate the client sets
        ASSERT_TRUE(host.start()) << host.lastError();
        TimedClient client;
        ASSERT_TRUE(client.open(host.devicePath(), c.baud));
        ASSERT_EQ(client.exchange({122, 1}, kReadReplyBytes).size(), kReadReplyBytes);  // warms up
        EXPECT_EQ(host.lineBaud(), c.baud);

        const std::vector<double> times = timeReads(client, c.reads);
        ASSERT_EQ(times.size(), static_cast<size_t>(c.reads));
        const double seconds = total(times);
        const double median = times[times.size() / 2];
        const double perRead = (4 + kReadReplyBytes) * 10.0 / c.baud + 0.002;
        std::printf(
            "[ measured ] %u baud: %d reads in %.3f s, %.1f reads/s (median %.1f); wire limit %.1f reads/s; "
            "time / limit %.3f, median %.3f, fastest %.3f\n",
            c.baud, c.reads, seconds, c.reads / seconds, 1.0 / median, 1.0 / perRead,
            seconds / (perRead * c.reads), median / perRead, times.front() / perRead);
        // No reading beats the wire, and a typical one is close to it.
        EXPECT_GE(times.front(), perRead * 0.999);
        EXPECT_LE(median, perRead * c.slowest);
    }
}

TEST(PacedSimulatorHost, ConfiguredRateOverridesTheLinesAndUnpacedIsFarFaster) {
    // 100 reads at 9600 baud take 1.76 s; unpaced they take a small part of that.
    SimulatorHost paced(pacedConfig(9600));
    SimulatorHost unpaced;
    for (SimulatorHost* host : {&paced, &unpaced}) ASSERT_TRUE(host->start()) << host->lastError();
    TimedClient pacedClient;
    TimedClient unpacedClient;
    ASSERT_TRUE(pacedClient.open(paced.devicePath(), 115200));
    ASSERT_TRUE(unpacedClient.open(unpaced.devicePath(), 9600));
    EXPECT_EQ(paced.lineBaud(), 9600u);
    EXPECT_EQ(unpaced.lineBaud(), 0u);
    const double pacedSeconds = total(timeReads(pacedClient, 100));
    const double unpacedSeconds = total(timeReads(unpacedClient, 100));
    EXPECT_GE(pacedSeconds, 100 * ((4 + kReadReplyBytes) * 10.0 / 9600 + 0.002) * 0.999);
    EXPECT_LT(unpacedSeconds, pacedSeconds / 4);
}

TEST(PacedSimulatorHost, EncoderFaultsSwitchedOnTheRunningHostShowInTheReadings) {
    SimulatorHost host(pacedConfig());
    ASSERT_TRUE(host.start()) << host.lastError();
    TimedClient client;
    ASSERT_TRUE(client.open(host.devicePath(), 115200));
    const auto raCount = [&client] {
        const Bytes reply = client.exchange({122, 1}, kReadReplyBytes);
        return reply.size() == kReadReplyBytes ? test::le32(reply, 3) : ~0u;
    };
    const uint32_t clean = raCount();
    ASSERT_EQ(clean, host.encoderCount(Axis::Ra));

    SimulatorFaults faults;
    faults.encoder[axisIndex(Axis::Ra)] = {.noisyBit = 0, .noisyBitProbability = 1.0};
    host.setFaults(faults);
    // The default RA encoder is Gray coded: its last bit flips the lowest decoded bit only.
    EXPECT_EQ(raCount(), clean ^ 1u);

    host.setFaults({});
    EXPECT_EQ(raCount(), clean);
}

}  // namespace
}  // namespace qv2::sim
