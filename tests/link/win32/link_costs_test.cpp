// What the link costs on Windows, where the simulator's wire is the in-process loopback line:
// an idle connected link spends CPU time on its heartbeat ticks only, and a stop reaches the
// controller within milliseconds, next to the floor of the line itself (a bare port write read
// at the far end). The figures are printed for the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "link/comm_control.h"
#include "link/heart_beat.h"
#include "model/app_model.h"
#include "sim/simulator_host.h"
#include "support/counting_listener.h"
#include "support/fixed_utc_clock.h"
#include "support/line_peer.h"
#include "support/process_stats.h"
#include "support/protocol_fixture.h"
#include "support/wait.h"
#include "sys/serial_port.h"
#include "sys/virtual_serial_line.h"

namespace qv2::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kStops = 200;

Bytes deviceFrame(const Bytes& payload) {
    Bytes frame(2 + payload.size());
    frame[0] = 0x55;
    frame[1] = static_cast<uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), frame.begin() + 2);
    return frame;
}

std::chrono::microseconds median(std::vector<std::chrono::microseconds> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

long long micros(std::chrono::microseconds d) {
    return static_cast<long long>(d.count());
}

TEST(LinkCosts, IdleConnectedLinkSpendsCpuTimeOnItsTicksOnly) {
    constexpr auto kIdle = 5s;
    sim::SimulatorHost host({}, sim::TimeMode::RealTime);
    ASSERT_TRUE(host.start()) << host.lastError();
    sys::PortDirectory ports;
    const int32_t port = ports.registerPort(host.devicePath().c_str(), sys::PortKind::Simulator);
    FixedUtcClock clock;
    AppModel model{clock};
    CountingListener listener;
    CommControl link(listener, model, ports);
    HeartBeat heartBeat;
    heartBeat.setListener(&link);
    heartBeat.start();
    link.connect(port, 115200);
    ASSERT_TRUE(eventually([&] { return listener.connected.load() == 1; }, 15s));

    const uint64_t requestsBefore = host.requestCount();
    const uint64_t ticksBefore = link.ticksHandled();
    const uint64_t cpuBefore = cpuTimeMicroseconds();
    std::this_thread::sleep_for(kIdle);
    const uint64_t cpu = cpuTimeMicroseconds() - cpuBefore;
    const uint64_t ticks = link.ticksHandled() - ticksBefore;

    heartBeat.clearListener();
    heartBeat.stop();
    EXPECT_EQ(host.requestCount(), requestsBefore);  // idle: nothing on the line
    EXPECT_GE(ticks, 16u);
    // A thread that spun would cost the whole five seconds.
    EXPECT_LT(cpu, 250000u);
    // Under Wine the process's CPU time moves in steps of 10 ms.
    std::printf("idle connected link: %llu us of CPU time in 5 s, %llu ticks\n",
                static_cast<unsigned long long>(cpu), static_cast<unsigned long long>(ticks));
}

TEST(LinkCosts, StopReachesTheControllerWithinMilliseconds) {
    // The floor: a bare port write of the same five bytes, read at the far end.
    std::vector<std::chrono::microseconds> floorSamples;
    {
        LinePeer wire;
        sys::SerialPort bare;
        ASSERT_EQ(bare.open(wire.devicePath(), 115200), sys::SerialPort::OpenResult::Ok);
        const uint8_t stop[5] = {0xAA, 0x03, 33, 0x00, 0xC0};
        for (int i = 0; i < kStops; ++i) {
            const auto start = Clock::now();
            size_t written = 0;
            bare.write(stop, sizeof stop, 1s, written);
            ASSERT_EQ(wire.read(sizeof stop).size(), sizeof stop);
            floorSamples.push_back(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
        }
    }

    LinePeer peer;
    sys::PortDirectory ports;
    const int32_t port = ports.registerPort(peer.devicePath());
    FixedUtcClock clock;
    AppModel model{clock};
    CountingListener listener;
    CommControl link(listener, model, ports);
    const ControllerReplies replies;
    link.connect(port, 115200);
    ASSERT_EQ(peer.read(3), (Bytes{0xAA, 0x01, 0x01}));
    peer.write(deviceFrame(replies.identity()));
    std::this_thread::sleep_for(100ms);  // the reply first, then the pause's two ticks
    link.onHeartBeat();
    link.onHeartBeat();
    for (const Bytes& answer :
         {replies.handshakeByteReply(), replies.handshakeWordReply(), replies.axisInfo(),
          replies.driveParameters(), replies.encoderFormat(), replies.calibration()}) {
        const Bytes request = peer.read(2);
        ASSERT_EQ(request.size(), 2u);
        peer.read(request[1]);
        peer.write(deviceFrame(answer));
    }
    ASSERT_TRUE(eventually([&] { return listener.connected.load() == 1; }));

    std::vector<std::chrono::microseconds> linkSamples;
    for (int i = 0; i < kStops; ++i) {
        const auto start = Clock::now();
        link.stopMove(kAllAxes);
        const Bytes frame = peer.read(5);
        linkSamples.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
        ASSERT_EQ(frame, (Bytes{0xAA, 0x03, 33, 0x00, 0xC0}));
    }
    const auto linkMedian = median(linkSamples);
    const auto floorMedian = median(floorSamples);
    EXPECT_LT(linkMedian, 20ms);
    std::printf(
        "stop to its frame at the far end: median %lld us, max %lld us; bare write %lld us (ratio %.1f)\n",
        micros(linkMedian), micros(*std::max_element(linkSamples.begin(), linkSamples.end())),
        micros(floorMedian),
        floorMedian.count() > 0 ? double(linkMedian.count()) / double(floorMedian.count()) : 0.0);
}

}  // namespace
}  // namespace qv2::testing
