// The link against a controller that misbehaves, over a pseudo-terminal: noise around and
// inside frames, replies one byte at a time, a flood of unsolicited frames, replies slower
// than the heartbeat, a device that vanishes mid-handshake and mid-goto, a thousand
// connections in a row, a stop right before a disconnect, and shut-down while traffic flows.
// Each ends in a defined status with the port, the threads and the descriptors in a defined
// state, without hanging and without spinning.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "link/heart_beat.h"
#include "model/status.h"
#include "support/process_stats.h"
#include "support/sim_session.h"
#include "support/wait.h"

namespace qv2::testing {
namespace {

using namespace std::chrono_literals;
using Payload = std::vector<uint8_t>;

constexpr int32_t kTesting = code(StatusCode::TestingWithoutPort);
constexpr int32_t kConnecting = code(StatusCode::Connecting);
constexpr int32_t kClosed = code(StatusCode::ConnectionClosed);
constexpr int32_t kCommunicationError = code(StatusCode::ErrorCommunication);
constexpr int32_t kNotConnectedYet = code(StatusCode::ErrorNotConnectedYet);
constexpr int32_t kParametersStored = code(StatusCode::ParametersStored);

// Fast enough for a thousand connections; the controller does not need the half second.
constexpr LinkTimings kQuickSettle{std::chrono::milliseconds(1)};
// CPU time a second of idling may cost: a thread that spins costs a whole second.
constexpr uint64_t kIdleCpuBudgetMicroseconds = 100000;

EncoderPositions readEncoders(SimSession& s) {
    const size_t before = s.listener.positions().size();
    s.link->readEncoders(0);
    EXPECT_TRUE(
        s.listener.waitFor([&](const RecordingListener& l) { return l.positions().size() > before; }));
    const std::vector<EncoderPositions> all = s.listener.positions();
    return all.empty() ? EncoderPositions{} : all.back();
}

uint32_t simulatedCount(SimSession& s, sim::Axis axis) {
    return static_cast<uint32_t>(s.host.encoderCount(axis));
}

// After the device went away: the operator was told, the port and its reader are gone, and
// the link waits without costing CPU time until the next command, which it refuses.
void expectClosedAndQuiet(SimSession& s, size_t threadsBeforeConnect) {
    ASSERT_TRUE(s.listener.waitForStatus(kCommunicationError));
    EXPECT_TRUE(eventually([&] { return threadCount() == threadsBeforeConnect; })) << threadCount();
    EXPECT_FALSE(holdsDescriptorOn(s.host.devicePath()));

    const uint64_t cpuBefore = cpuTimeMicroseconds();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(cpuTimeMicroseconds() - cpuBefore, kIdleCpuBudgetMicroseconds);

    s.link->readEncoders(0);
    EXPECT_TRUE(s.listener.waitFor(
        [](const RecordingListener& l) { return l.statuses().back() == kNotConnectedYet; }));
}

struct LineNoise {
    const char* name;
    bool before;
    bool inside;
    bool singleBytes;
};

// Noise between frames is skipped and split frames are put together again. A corrupted last
// byte cannot be told from data (there is no checksum): the link takes the frame as it came,
// and only the byte that was corrupted differs.
TEST(FaultScenarios, NoisyAndSplitRepliesStillGiveAWorkingLink) {
    constexpr uint32_t kCorruptedTopByte = 0xA5000000;
    const LineNoise cases[] = {
        {"noise before every frame", true, false, false},
        {"last byte of every reply corrupted", false, true, false},
        {"one byte at a time", false, false, true},
        {"all three", true, true, true},
    };
    for (const LineNoise& noise : cases) {
        SCOPED_TRACE(noise.name);
        SimSession s;
        sim::SimulatorFaults faults;
        faults.garbageBeforeFrames = noise.before;
        faults.garbageInsideFrames = noise.inside;
        faults.splitIntoSingleBytes = noise.singleBytes;
        s.host.setFaults(faults);
        ASSERT_TRUE(s.connect());
        EXPECT_EQ(s.listener.statuses(), (std::vector<int32_t>{kTesting, kConnecting}));

        const uint32_t corruption = noise.inside ? kCorruptedTopByte : 0;
        EXPECT_EQ(s.listener.lastInfo().identWord, sim::SimulatorConfig{}.identWord ^ corruption);
        const EncoderPositions p = readEncoders(s);
        EXPECT_EQ(p.raCount, simulatedCount(s, sim::Axis::Ra));
        EXPECT_EQ(p.decCount, simulatedCount(s, sim::Axis::Dec) ^ corruption);
    }
}

// Unsolicited frames that arrive while nothing is awaited are dropped; a short one never
// passes for a handshake reply, which is read by its length. The link stays in step as long
// as each request goes out after the frames ahead of its reply.
TEST(FaultScenarios, FloodOfUnsolicitedFramesDuringASession) {
    constexpr int kExtraFrames = 50;
    SimSession s;
    sim::SimulatorFaults flood;
    flood.extraFramesPerReply = kExtraFrames;
    s.host.setFaults(flood);
    ASSERT_TRUE(s.connect());
    const auto drained = [&] {
        return s.trace.repliesSeen() == s.trace.repliesOwed() &&
               s.trace.unsolicitedSeen() == s.trace.repliesOwed() * kExtraFrames;
    };
    ASSERT_TRUE(eventually(drained));

    for (int i = 0; i < 10; ++i) {
        const EncoderPositions p = readEncoders(s);
        EXPECT_EQ(p.raCount, simulatedCount(s, sim::Axis::Ra));
        EXPECT_EQ(p.decCount, simulatedCount(s, sim::Axis::Dec));
        ASSERT_TRUE(eventually(drained));
        s.tick();
    }
    s.link->storeSettings();
    ASSERT_TRUE(s.listener.waitForStatus(kParametersStored));
    ASSERT_TRUE(eventually(drained));
    EXPECT_EQ(s.listener.statuses(), (std::vector<int32_t>{kTesting, kConnecting, kParametersStored}));
    EXPECT_EQ(s.listener.connectedCount(), 1);
}

// Every reply 600 ms late, more than two ticks: the chain of seven exchanges and the pause
// still fit the forty-tick deadline, and a read completes some ticks later.
TEST(FaultScenarios, RepliesSlowerThanTheHeartbeat) {
    SimSession s;
    s.settleTimeout = 30ms;  // a reply falls due only when the clock moves on
    sim::SimulatorFaults slow;
    slow.replyDelay = 600ms;
    s.host.setFaults(slow);
    ASSERT_TRUE(s.connect());
    EXPECT_LT(s.link->ticksHandled(), uint64_t(ControllerProtocol::kHandshakeDeadlineTicks));
    EXPECT_EQ(s.listener.statuses(), (std::vector<int32_t>{kTesting, kConnecting}));

    const size_t before = s.listener.positions().size();
    s.link->readEncoders(0);
    EXPECT_TRUE(s.tickUntil([&] { return s.listener.positions().size() > before; }, 6));
    EXPECT_EQ(s.listener.positions().back().raCount, simulatedCount(s, sim::Axis::Ra));
}

TEST(FaultScenarios, DeviceVanishingMidHandshake) {
    SimSession s;
    s.settleTimeout = 50ms;
    sim::SimulatorFaults faults;
    faults.vanishAfterRequests = 3;  // [1] and [3] answered, [2] is the last it hears
    s.host.setFaults(faults);
    const size_t threads = threadCount();
    EXPECT_FALSE(s.connect());
    EXPECT_EQ(s.listener.statuses(), (std::vector<int32_t>{kTesting, kConnecting, kCommunicationError}));
    EXPECT_EQ(s.requests(), (std::vector<Payload>{{1}, {3}, {2}}));
    expectClosedAndQuiet(s, threads);
}

TEST(FaultScenarios, DeviceVanishingMidGoto) {
    SimSession s;
    sim::SimulatorFaults faults;
    faults.vanishAfterRequests = 9;  // seven for the handshake, the goto, the first motion poll
    s.host.setFaults(faults);
    const size_t threads = threadCount();
    ASSERT_TRUE(s.connect());

    // An hour west of the meridian on the east side: a goto without a question.
    const double raHours = std::fmod(s.model.localSiderealTime() - 1 + 48, 24);
    s.link->startPositioning(static_cast<int32_t>(raHours * 54000), 45 * 3600);
    ASSERT_TRUE(s.listener.waitForStatus(code(StatusCode::Positioning)));
    s.settleTimeout = 50ms;
    EXPECT_TRUE(s.tickUntil([&] { return s.listener.statuses().back() == kCommunicationError; }, 20));
    const std::vector<Payload> requests = s.requests();
    ASSERT_EQ(requests.size(), 9u);
    EXPECT_EQ(requests[7][0], 37);
    EXPECT_EQ(requests[8], (Payload{30, 1}));
    expectClosedAndQuiet(s, threads);
}

// Each connection opens the port, starts a reader and asks for the identity; each
// disconnect closes it again. Nothing may pile up.
TEST(FaultScenarios, ThousandConnectionsInARow) {
    constexpr int kConnections = 1000;
    SimSession s({}, sim::TimeMode::Manual, kQuickSettle);
    const size_t threads = threadCount();
    const size_t descriptors = descriptorCount();
    for (int i = 0; i < kConnections; ++i) {
        s.link->connect(s.port, 115200);
        s.link->disconnect();
        const size_t expected = size_t(3) * (i + 1);
        ASSERT_TRUE(s.listener.waitFor([&](const RecordingListener& l) {
            return l.statuses().size() >= expected;
        })) << "connection "
            << i;
    }
    const std::vector<int32_t> statuses = s.listener.statuses();
    ASSERT_EQ(statuses.size(), size_t(3) * kConnections);
    int outOfOrder = 0;
    for (int i = 0; i < kConnections; ++i) {
        const int32_t* round = statuses.data() + 3 * i;
        if (round[0] != kTesting || round[1] != kConnecting || round[2] != kClosed) ++outOfOrder;
    }
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_TRUE(eventually([&] { return threadCount() == threads; })) << threadCount();
    EXPECT_EQ(descriptorCount(), descriptors);
    // Every identity request went out before its port closed.
    EXPECT_TRUE(s.host.waitForRequestCount(kConnections, 2s)) << s.host.requestCount();

    // And the line still works. Most identity replies came after their port had closed, so
    // the session's count of replies owed is no guide to when a tick may follow.
    s.settleTimeout = 20ms;
    ASSERT_TRUE(s.connect());
    EXPECT_EQ(readEncoders(s).raCount, simulatedCount(s, sim::Axis::Ra));
}

// Closing the port lets frames already written leave the line: the stop that an operator
// sends right before disconnecting reaches the mount every time.
TEST(FaultScenarios, StopRightBeforeDisconnectAlwaysReachesTheController) {
    constexpr int kTries = 1000;
    const Payload stop{33, 0, 0xC0};
    SimSession s({}, sim::TimeMode::Manual, kQuickSettle);
    for (int i = 0; i < kTries; ++i) {
        ASSERT_TRUE(s.connect()) << "try " << i << ", last status " << s.listener.statuses().back();
        s.link->stopMove(kAllAxes);
        s.link->disconnect();
        ASSERT_TRUE(s.listener.waitFor([&](const RecordingListener& l) {
            const auto st = l.statuses();
            return std::count(st.begin(), st.end(), kClosed) == i + 1;
        })) << "try "
            << i;
        ASSERT_TRUE(s.host.waitUntil(
            [&](const sim::ControllerModel& m) {
                return !m.receivedFrames().empty() && m.receivedFrames().back() == stop;
            },
            2s))
            << "try " << i;
    }
}

// Reads and drops what arrives until the line has been quiet for `quiet`; false if it never is.
bool readUntilQuiet(sys::SerialPort& port, std::chrono::milliseconds quiet) {
    sys::Event timer(sys::Event::Reset::Manual);
    std::atomic<bool> done{false};
    std::atomic<std::chrono::steady_clock::rep> lastByte{
        std::chrono::steady_clock::now().time_since_epoch().count()};
    std::thread reader([&] {
        uint8_t sink[256];
        size_t count = 0;
        while (port.read(sink, sizeof sink, count, timer) == sys::SerialPort::ReadResult::Data)
            lastByte = std::chrono::steady_clock::now().time_since_epoch().count();
        done = true;
    });
    const bool quietCame = eventually(
        [&] {
            const std::chrono::steady_clock::time_point last{
                std::chrono::steady_clock::duration(lastByte.load())};
            return std::chrono::steady_clock::now() - last >= quiet;
        },
        10s);
    timer.set();
    reader.join();
    return quietCame && done;
}

// Shut-down in the documented order while the controller floods the line and the front end
// has just stopped sending: it completes at once and leaves no thread or descriptor.
TEST(FaultScenarios, ShutDownWhileTrafficFlows) {
    sim::SimulatorHost host({}, sim::TimeMode::RealTime);
    sim::SimulatorFaults flood;
    flood.extraFramesPerReply = 50;
    host.setFaults(flood);
    ASSERT_TRUE(host.start()) << host.lastError();
    sys::PortDirectory ports;
    const int32_t port = ports.registerPort(host.devicePath().c_str(), sys::PortKind::Simulator);
    const size_t threads = threadCount();
    const size_t descriptors = descriptorCount();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        FixedUtcClock clock;
        AppModel model{clock};
        RecordingListener listener;
        auto link = std::make_unique<CommControl>(listener, model, ports, kQuickSettle);
        // Made after the link so that, should an assertion end the round early, the ticker
        // stops before the link it calls goes away.
        auto heartBeat = std::make_unique<HeartBeat>();
        model.link = link.get();
        heartBeat->setListener(link.get());
        heartBeat->start();
        link->connect(port, 115200);
        ASSERT_TRUE(listener.waitFor([](const RecordingListener& l) { return l.connectedCount() == 1; }));

        std::atomic<bool> operating{true};
        std::thread frontEnd([&] {
            while (operating.load()) {
                link->readEncoders(0);
                link->startMove(kEast, 20);
                link->stopMove(kAllAxes);
                std::this_thread::sleep_for(1ms);
            }
        });
        std::this_thread::sleep_for(300ms);
        operating = false;
        frontEnd.join();

        const auto shutDownStart = std::chrono::steady_clock::now();
        model.link = nullptr;
        heartBeat->clearListener();
        heartBeat->stop();
        link.reset();
        heartBeat.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - shutDownStart, 2s);
        EXPECT_TRUE(eventually([&] { return threadCount() == threads; })) << threadCount();
        EXPECT_EQ(descriptorCount(), descriptors);

        // The flood owed to this round would still pour out after the next round's first
        // request, and no link can tell such bytes from a reply: the controller is switched
        // off and on, and what it had already written is read away, before the next round.
        host.powerCycle();
        sys::SerialPort drain;
        ASSERT_EQ(drain.open(host.devicePath().c_str(), 115200), sys::SerialPort::OpenResult::Ok);
        ASSERT_TRUE(readUntilQuiet(drain, 200ms));
    }
}

}  // namespace
}  // namespace qv2::testing
