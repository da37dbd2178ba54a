// Once running, the link allocates nothing per channel message, per frame or per tick. This
// test program replaces the global allocator with a counting one to show it.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#include "link/comm_control.h"
#include "model/app_model.h"
#include "support/counting_listener.h"
#include "support/fixed_utc_clock.h"
#include "support/protocol_fixture.h"
#include "sys/virtual_serial_line.h"
#include "ui/trace_recorder.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<uint64_t> gAllocations{0};

void* countedAllocation(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
    return countedAllocation(size);
}
void* operator new[](std::size_t size) {
    return countedAllocation(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace qv2::testing {
namespace {

using namespace std::chrono_literals;

// The controller end, with stack buffers only.
class Controller {
public:
    explicit Controller(sys::VirtualSerialLine& line) : line_(line) {}
    // Reads one host frame; returns its command byte, or -1.
    int readRequest() {
        uint8_t header[2];
        if (!readExactly(header, 2)) return -1;
        uint8_t payload[16];
        if (header[1] == 0 || header[1] > sizeof payload || !readExactly(payload, header[1])) return -1;
        return payload[0];
    }
    void reply(const uint8_t* payload, size_t n) {
        uint8_t frame[64] = {0x55, static_cast<uint8_t>(n)};
        for (size_t i = 0; i < n; ++i) frame[2 + i] = payload[i];
        line_.write(frame, n + 2);
    }
    void reply(const Bytes& payload) { reply(payload.data(), payload.size()); }

private:
    bool readExactly(uint8_t* out, size_t n) {
        size_t have = 0;
        while (have < n) {
            size_t got = 0;
            if (line_.read(out + have, n - have, got, never_, 5s) != sys::VirtualSerialLine::ReadResult::Data)
                return false;
            have += got;
        }
        return true;
    }
    sys::VirtualSerialLine& line_;
    sys::Event never_{sys::Event::Reset::Manual};
};

template <typename Predicate>
bool spinUntil(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// Answers the handshake of `link`, which is connecting to the line `controller` serves.
void answerHandshake(Controller& controller, CommControl& link, const CountingListener& listener) {
    ControllerReplies replies;
    EXPECT_EQ(controller.readRequest(), 1);
    controller.reply(replies.identity());
    std::this_thread::sleep_for(100ms);  // let the reply reach the link before the pause's ticks
    link.onHeartBeat();
    link.onHeartBeat();
    const Bytes chain[] = {replies.handshakeByteReply(), replies.handshakeWordReply(), replies.axisInfo(),
                           replies.driveParameters(),    replies.encoderFormat(),      replies.calibration()};
    for (const Bytes& answer : chain) {
        EXPECT_GT(controller.readRequest(), 0);
        controller.reply(answer);
    }
    EXPECT_TRUE(spinUntil([&] { return listener.connected.load() == 1; }));
}

// Runs 500 rounds of a command, a reply, a tick and a move on a connected link and returns the
// allocations counted meanwhile, with `trace` as the link's trace sink (none when null).
uint64_t steadyStateAllocations(iProtocolTraceSink* trace, const std::function<void()>& afterRound) {
    FixedUtcClock clock;
    AppModel model{clock};
    CountingListener listener;
    sys::PortDirectory ports;
    sys::VirtualSerialLine line;
    if (!line.open()) {
        ADD_FAILURE() << "no serial line";
        return UINT64_MAX;
    }
    const int32_t port = ports.registerPort(line.devicePath());
    CommControl link(listener, model, ports);
    link.setTraceSink(trace);
    Controller controller(line);
    link.connect(port, 115200);
    answerHandshake(controller, link, listener);

    const uint8_t counts[9] = {122, 1, 2, 3, 4, 5, 6, 7, 8};
    constexpr int kRounds = 500;
    gAllocations = 0;
    gCounting = true;
    for (int i = 0; i < kRounds; ++i) {
        link.readEncoders(0);  // command message, host frame
        if (controller.readRequest() != 122) break;
        controller.reply(counts, sizeof counts);  // serial data message, device frame
        link.onHeartBeat();                       // tick
        link.startMove(kWest, 12);
        if (controller.readRequest() != 35) break;
        if (!spinUntil([&] { return listener.positions.load() == i + 1; })) break;
        afterRound();
    }
    gCounting = false;
    EXPECT_EQ(listener.positions.load(), kRounds);
    return gAllocations.load();
}

// The monitor's readings, with motor positions, through AppModel's queue to the window side,
// which takes them now and then: a full queue drops the oldest, and nothing is allocated.
TEST(LinkAllocations, NoneForMonitorReadings) {
    FixedUtcClock clock;
    AppModel model{clock};
    struct Relay : CountingListener {
        AppModel* model = nullptr;
        std::atomic<int> samples{0};
        void onMonitorSample(const MonitorSample& s) override {
            model->onMonitorSample(s);
            ++samples;
        }
    } listener;
    listener.model = &model;
    sys::PortDirectory ports;
    sys::VirtualSerialLine line;
    ASSERT_TRUE(line.open());
    const int32_t port = ports.registerPort(line.devicePath());
    CommControl link(listener, model, ports);
    Controller controller(line);
    link.connect(port, 115200);
    answerHandshake(controller, link, listener);

    const uint8_t counts[9] = {122, 1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t positions[12] = {31, 1, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    constexpr int kReadings = 1500;  // about three queues full
    gAllocations = 0;
    gCounting = true;
    link.setMonitor(0, 1);
    for (int i = 0; i < kReadings; ++i) {
        if (controller.readRequest() != 122) break;
        controller.reply(counts, sizeof counts);
        if (controller.readRequest() != 31) break;
        controller.reply(positions, sizeof positions);
        if (i % 600 == 599) model.handleUserMessage(uint32_t(UserMessageKind::MonitorSamples), 0);
    }
    EXPECT_TRUE(spinUntil([&] { return listener.samples.load() == kReadings; }));
    link.setMonitor(-1, 0);
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0u);
}

TEST(LinkAllocations, NoneInSteadyState) {
    EXPECT_EQ(steadyStateAllocations(nullptr, [] {}), 0u);
}

// The desktop window's log records the trace on the link thread: into its fixed ring, also
// when the ring is full and frames are only counted.
TEST(LinkAllocations, NoneWithTheWindowsTraceRecorder) {
    std::atomic<int> rings{0};
    ui::TraceRecorder recorder(sys::systemLocalClock(), [&] { rings.fetch_add(1); });
    recorder.setRecording(true);
    int round = 0;
    uint64_t dropped = 0;
    // The window takes the frames now and then, and for a while not at all.
    const auto takeSometimes = [&] {
        if (++round % 50 == 0 && round < 300) recorder.take(dropped);
    };
    EXPECT_EQ(steadyStateAllocations(&recorder, takeSometimes), 0u);
    EXPECT_GT(rings.load(), 1);
    recorder.take(dropped);
    EXPECT_GT(dropped, 0u);  // the ring did fill up
}

}  // namespace
}  // namespace qv2::testing
