// CommControl over a real pseudo-terminal, with the test playing the controller by hand.

#include "link/comm_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "model/app_model.h"
#include "model/status.h"
#include "support/counting_listener.h"
#include "support/fixed_utc_clock.h"
#include "support/line_peer.h"
#include "support/process_stats.h"
#include "support/protocol_fixture.h"
#include "support/recording_listener.h"
#include "support/wait.h"

namespace qv2::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kOpening = int32_t(StatusCode::OpeningPort);
constexpr int32_t kConnecting = int32_t(StatusCode::Connecting);
constexpr int32_t kClosed = int32_t(StatusCode::ConnectionClosed);
constexpr int32_t kCannotOpen = int32_t(StatusCode::ErrorCannotOpenPort);
constexpr int32_t kAlready = int32_t(StatusCode::ErrorAlreadyConnected);
constexpr int32_t kNotYet = int32_t(StatusCode::ErrorNotConnectedYet);

struct TraceRecorder : iProtocolTraceSink {
    std::mutex mutex;
    std::vector<std::pair<TraceDirection, Bytes>> frames;
    void onTraceFrame(TraceDirection direction, uint64_t, const uint8_t* frame, size_t length) override {
        std::lock_guard<std::mutex> hold(mutex);
        frames.emplace_back(direction, Bytes(frame, frame + length));
    }
    size_t count() {
        std::lock_guard<std::mutex> hold(mutex);
        return frames.size();
    }
};

class LinkOverPty : public ::testing::Test {
protected:
    void SetUp() override {
        link = std::make_unique<CommControl>(listener, model, ports);
        portNumber = ports.registerPort(peer.devicePath());
        ASSERT_NE(portNumber, 0);
    }

    // Connects and waits until the identification request has reached the controller.
    void connectAndAwaitIdentityRequest() {
        link->connect(portNumber, 115200);
        EXPECT_EQ(peer.read(3), (Bytes{0xAA, 0x01, 0x01}));
    }

    // Answers the identification request and lets the two-tick pause pass once the link has
    // taken the reply in (seen in `trace`); true when the next request, [3], then arrives.
    bool answerIdentityAndAwaitNextRequest() {
        const Bytes identity{0x55, 0x05, 0x01, 0x10, 0x20, 0x30, 0x40};
        peer.write(identity);
        const bool taken = eventually([&] {
            std::lock_guard<std::mutex> hold(trace.mutex);
            return !trace.frames.empty() && trace.frames.back().second == identity;
        });
        link->onHeartBeat();
        link->onHeartBeat();
        return taken && peer.read(3) == Bytes{0xAA, 0x01, 0x03};
    }

    bool waitForStatuses(const std::vector<int32_t>& expected) {
        return listener.waitFor([&](const RecordingListener& l) { return l.statuses() == expected; }, 3s);
    }

    FixedUtcClock clock;
    AppModel model{clock};
    RecordingListener listener;
    sys::PortDirectory ports;
    LinePeer peer;
    int32_t portNumber = 0;
    TraceRecorder trace;  // outlives the link, which may still be tracing when a test ends
    std::unique_ptr<CommControl> link;
};

TEST_F(LinkOverPty, ClosedRefusesCommandsAndDropsTicks) {
    for (int i = 0; i < 50; ++i) link->onHeartBeat();
    link->readEncoders(0);
    link->disconnect();
    const uint8_t ignored[] = {0x80, 0x00, 0x81, 0x13, 0x81, 0x01, 0xC1, 0x01, 0xE2, 0x55, 0x00, 0x05};
    link->postToChannel(ignored, sizeof ignored);  // L = 0, code 19, code 1, class 2, stray serial data
    link->storeSettings();
    EXPECT_TRUE(waitForStatuses({kNotYet, kNotYet, kNotYet}));
    EXPECT_TRUE(peer.silentFor(50ms));
}

TEST_F(LinkOverPty, PortThatCannotBeOpened) {
    const int32_t missing = ports.registerPort("/dev/qv2-no-such-port");
    link->connect(missing, 9600);
    link->connect(200, 9600);  // a number nobody registered never stands for another port
    EXPECT_TRUE(waitForStatuses({kOpening, kCannotOpen, kOpening, kCannotOpen}));
    link->readEncoders(0);  // still Closed
    EXPECT_TRUE(waitForStatuses({kOpening, kCannotOpen, kOpening, kCannotOpen, kNotYet}));
}

TEST_F(LinkOverPty, HandshakingStateAndReconnect) {
    connectAndAwaitIdentityRequest();
    EXPECT_EQ(listener.statuses(), (std::vector<int32_t>{kOpening, kConnecting}));
    link->connect(portNumber, 115200);
    link->readEncoders(0);
    link->disconnect();
    EXPECT_TRUE(waitForStatuses({kOpening, kConnecting, kAlready, kNotYet, kClosed}));

    listener.clear();
    connectAndAwaitIdentityRequest();  // the same port again: a new reader, a new handshake
    link->disconnect();
    EXPECT_TRUE(waitForStatuses({kOpening, kConnecting, kClosed}));
}

TEST_F(LinkOverPty, ReceivedBytesArriveCompleteAndInOrder) {
    link->setTraceSink(&trace);
    connectAndAwaitIdentityRequest();
    // 300 bytes in one burst: a valid identity reply (the link then pauses and ignores the
    // rest), 29 frames of 10 bytes that number themselves, and one of 3 bytes.
    std::vector<Bytes> frames{{0x55, 0x05, 0x01, 1, 2, 3, 4}};
    for (uint8_t i = 0; i < 29; ++i) frames.push_back({0x55, 0x08, i, 0xAA, 0x55, 0xE0, 0x80, 0x00, 0xFF, i});
    frames.push_back({0x55, 0x01, 0xA0});
    Bytes burst;
    for (const Bytes& f : frames) burst.insert(burst.end(), f.begin(), f.end());
    ASSERT_EQ(burst.size(), 300u);
    peer.write(burst);
    ASSERT_TRUE(eventually([&] { return trace.count() >= 1 + frames.size(); }));
    std::lock_guard<std::mutex> hold(trace.mutex);
    ASSERT_EQ(trace.frames.size(), 1 + frames.size());
    EXPECT_EQ(trace.frames[0].first, TraceDirection::HostToDevice);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(trace.frames[1 + i].first, TraceDirection::DeviceToHost);
        EXPECT_EQ(trace.frames[1 + i].second, frames[i]);
    }
    link->setTraceSink(nullptr);
}

TEST_F(LinkOverPty, WrongIdentityClosesThePortWithoutConnectionClosed) {
    connectAndAwaitIdentityRequest();
    peer.write({0x55, 0x05, 0x02, 0, 0, 0, 0});
    EXPECT_TRUE(waitForStatuses({kOpening, kConnecting, int32_t(StatusCode::ErrorNotSupportedDevice)}));
    link->disconnect();  // the port is closed already
    EXPECT_TRUE(
        waitForStatuses({kOpening, kConnecting, int32_t(StatusCode::ErrorNotSupportedDevice), kNotYet}));
}

// Nothing received before a request went out is its reply. A reply still on its way from an
// earlier session (a tool killed while it waited) arrives during the pause after opening.
TEST_F(LinkOverPty, BytesFromBeforeTheFirstRequestAreNoReply) {
    link->connect(portNumber, 115200);
    ASSERT_TRUE(waitForStatuses({kOpening, kConnecting}));
    peer.write({0x55, 0x09, 0x7A, 1, 2, 3, 4, 5, 6, 7, 8});  // an encoder reading, late
    link->setTraceSink(&trace);
    EXPECT_EQ(peer.read(3), (Bytes{0xAA, 0x01, 0x01}));
    EXPECT_TRUE(answerIdentityAndAwaitNextRequest());
    EXPECT_EQ(listener.statuses(), (std::vector<int32_t>{kOpening, kConnecting}));
}

// A reader of the closed connection can post its last bytes after a disconnect and a new
// connect were queued: they belong to no request of the new connection.
TEST_F(LinkOverPty, LateBytesOfTheReaderOfAnEarlierConnectionAreDropped) {
    connectAndAwaitIdentityRequest();
    link->disconnect();
    link->connect(portNumber, 115200);
    const uint8_t lateChunk[] = {0xE3, 0x55, 0x01, 0x07};  // as the old reader posts it
    link->postToChannel(lateChunk, sizeof lateChunk);
    link->setTraceSink(&trace);
    EXPECT_EQ(peer.read(3), (Bytes{0xAA, 0x01, 0x01}));
    EXPECT_TRUE(answerIdentityAndAwaitNextRequest());
    EXPECT_EQ(listener.statuses(),
              (std::vector<int32_t>{kOpening, kConnecting, kClosed, kOpening, kConnecting}));
}

TEST_F(LinkOverPty, DeviceThatVanishesIsReportedAndThePortClosed) {
    connectAndAwaitIdentityRequest();
    peer.vanish();
    EXPECT_TRUE(waitForStatuses({kOpening, kConnecting, int32_t(StatusCode::ErrorCommunication)}));
    link->disconnect();
    EXPECT_TRUE(waitForStatuses({kOpening, kConnecting, int32_t(StatusCode::ErrorCommunication), kNotYet}));
    // The window learns that the port is closed once, after the status that says why.
    using Call = RecordingListener::Call;
    const std::vector<Call> calls = listener.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Call{UserMessageKind::PortClosed, 0}), 1);
    const auto error = std::find(calls.begin(), calls.end(),
                                 Call{UserMessageKind::Status, int32_t(StatusCode::ErrorCommunication)});
    EXPECT_EQ(std::next(error), std::find(calls.begin(), calls.end(), Call{UserMessageKind::PortClosed, 0}));
}

// A controller whose line takes nothing any more (flow control holding it, a far end that
// stopped reading): a frame that cannot even be started never reached the controller, and the
// operator hears of it.
TEST(LinkOverStalledLine, FramesThatNeverLeftAreReported) {
    LinePeer peer;
    sys::PortDirectory ports;
    FixedUtcClock clock;
    AppModel model{clock};
    RecordingListener listener;
    TraceRecorder trace;
    CommControl link(listener, model, ports, LinkTimings{1ms, 20ms});
    link.setTraceSink(&trace);
    link.connect(ports.registerPort(peer.devicePath()), 115200);

    // The handshake by hand: each request answered with its reply.
    const ControllerReplies replies;
    const auto answer = [&](size_t requestLength, const Bytes& payload) {
        EXPECT_EQ(peer.read(requestLength + 2).size(), requestLength + 2);
        Bytes frame{0x55, static_cast<uint8_t>(payload.size())};
        frame.insert(frame.end(), payload.begin(), payload.end());
        peer.write(frame);
    };
    answer(1, replies.identity());
    ASSERT_TRUE(eventually([&] { return trace.count() == 2; }));
    link.onHeartBeat();
    link.onHeartBeat();
    for (const Bytes& reply : {replies.handshakeByteReply(), replies.handshakeWordReply(), replies.axisInfo(),
                               replies.driveParameters(), replies.encoderFormat(), replies.calibration()})
        answer(1, reply);
    ASSERT_TRUE(listener.waitFor([](const RecordingListener& l) { return l.connectedCount() == 1; }));

    // The far end reads nothing: commands fill the line until a frame no longer goes out.
    const int32_t communicationError = code(StatusCode::ErrorCommunication);
    const auto errorReported = [&] {
        const std::vector<int32_t> statuses = listener.statuses();
        return std::count(statuses.begin(), statuses.end(), communicationError);
    };
    // Tracking has no reply to wait for, so every command is written at once.
    for (int i = 0; i < 10000 && errorReported() == 0; ++i) link.setTracking(i & 1);
    ASSERT_TRUE(listener.waitFor([&](const RecordingListener&) { return errorReported() >= 1; }));

    // A stop given now: the operator reads "Ready" (the stop was given), and, when the stop
    // could not leave, that it did not reach the controller. The kernel may find the line
    // some room on its own, so a stop may still go out: it is then traced and not reported.
    const auto handled = [&] {
        const uint64_t ticks = link.ticksHandled();
        link.onHeartBeat();
        return eventually([&] { return link.ticksHandled() > ticks; }, 60s);
    };
    ASSERT_TRUE(handled());
    bool reportedALostStop = false;
    for (int attempt = 0; attempt < 20 && !reportedALostStop; ++attempt) {
        listener.clear();
        const size_t traced = trace.count();
        link.stopMove(kAllAxes);
        ASSERT_TRUE(handled());
        const bool stopLeft = trace.count() > traced;
        const std::vector<int32_t> expected =
            stopLeft ? std::vector<int32_t>{code(StatusCode::Ready)}
                     : std::vector<int32_t>{code(StatusCode::Ready), communicationError};
        EXPECT_EQ(listener.statuses(), expected) << "attempt " << attempt;
        reportedALostStop = !stopLeft;
    }
    EXPECT_TRUE(reportedALostStop);
    link.disconnect();
    EXPECT_TRUE(listener.waitForStatus(code(StatusCode::ConnectionClosed)));
    link.setTraceSink(nullptr);
}

// A flooding device, a producer that keeps the channel full, and connects and disconnects
// in a loop: every round must finish (a reader waiting to post while the link closes its
// port once deadlocked here), and tearing the link down mid-flood must end every thread.
TEST(LinkStress, FloodTicksAndReconnectsNeverStallAndTeardownEndsEveryThread) {
    const size_t threadsBefore = threadCount();
    sys::VirtualSerialLine line;
    ASSERT_TRUE(line.open());
    sys::PortDirectory ports;
    const int32_t port = ports.registerPort(line.devicePath());
    FixedUtcClock clock;
    AppModel model{clock};
    CountingListener listener;
    auto link = std::make_unique<CommControl>(listener, model, ports, LinkTimings{1ms});

    std::atomic<bool> run{true};
    std::thread flood([&] {
        uint8_t junk[1024] = {};
        uint8_t sink[1024];
        sys::Event never(sys::Event::Reset::Manual);
        while (run) {
            line.write(junk, sizeof junk);
            size_t n = 0;
            line.read(sink, sizeof sink, n, never, 0ms);
        }
    });
    std::thread ticker([&] {
        while (run) link->onHeartBeat();
    });
    std::atomic<int> rounds{0};
    std::thread driver([&] {
        while (run) {
            link->connect(port, 115200);
            link->disconnect();
            ++rounds;
        }
    });
    for (int second = 0; second < 3; ++second) {
        const int before = rounds.load();
        std::this_thread::sleep_for(500ms);
        ASSERT_GT(rounds.load(), before) << "the link made no progress";
    }
    // Tear down while the flood goes on: the producers must be stopped first (they call
    // into the link), then the link must go without waiting for the flood to end.
    run = false;
    driver.join();
    ticker.join();
    link->connect(port, 115200);
    const auto start = std::chrono::steady_clock::now();
    link.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    flood.join();
    EXPECT_EQ(threadCount(), threadsBefore);
}

}  // namespace
}  // namespace qv2::testing
