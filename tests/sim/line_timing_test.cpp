// The model's line timing on a manual clock: when a request is taken in and when the bytes
// of its reply may leave.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "sim/controller_model.h"
#include "sim_wire.h"

namespace qv2::sim {
namespace {

using test::Bytes;
using test::drainOutput;
using test::hostFrame;

constexpr double kReplyDelay = 0.002;    // the default of a paced line
constexpr size_t kReadRequestBytes = 4;  // AA 02 7A 01
constexpr size_t kReadReplyBytes = 11;   // 55 09 7A + two counts

SimulatorConfig pacedConfig() {
    SimulatorConfig config;
    config.lineTiming.paced = true;
    return config;
}

// Sends [122, 1] and follows the clock in steps of `step`, recording when the request was
// taken in and when each reply byte was handed out.
struct ReadTimeline {
    double takenIn = -1.0;
    std::vector<double> byteTimes;
};

ReadTimeline readOnce(ControllerModel& model, double step) {
    const Bytes frame = hostFrame({122, 1});
    model.receive(frame.data(), frame.size());
    ReadTimeline timeline;
    const double start = model.time();
    Bytes write;
    while (timeline.byteTimes.size() < kReadReplyBytes && model.time() - start < 1.0) {
        model.advance(step);
        if (timeline.takenIn < 0.0 && model.requestCount() > 0) timeline.takenIn = model.time() - start;
        while (model.takeDueWrite(write)) {
            for (size_t i = 0; i < write.size(); ++i) timeline.byteTimes.push_back(model.time() - start);
        }
    }
    return timeline;
}

TEST(LineTiming, RequestAndReplyTakeTheirBitTimesAtTheBaudRate) {
    for (const uint32_t baud : {9600u, 115200u}) {
        SCOPED_TRACE(baud);
        ControllerModel model(pacedConfig());
        model.setLineBaud(baud);
        const double byteTime = 10.0 / baud;
        const double step = byteTime / 20;
        const ReadTimeline timeline = readOnce(model, step);

        const double arrival = kReadRequestBytes * byteTime;
        EXPECT_NEAR(timeline.takenIn, arrival, step * 1.01);
        ASSERT_EQ(timeline.byteTimes.size(), kReadReplyBytes);
        // No byte is out before its ten bits have been on the line.
        for (size_t i = 0; i < kReadReplyBytes; ++i) {
            EXPECT_GE(timeline.byteTimes[i], arrival + kReplyDelay + (i + 1) * byteTime - 1e-9) << i;
        }
        // And the last one leaves right at the wire limit.
        const double limit = (kReadRequestBytes + kReadReplyBytes) * byteTime + kReplyDelay;
        EXPECT_NEAR(timeline.byteTimes.back(), limit, step * 1.01);
    }
}

TEST(LineTiming, ReplyDelayIsMeasuredFromTheLastRequestByte) {
    struct Case {
        const char* name;
        std::chrono::microseconds lineDelay;
        std::chrono::milliseconds faultDelay;
    };
    const Case cases[] = {
        {"no delay at all", std::chrono::microseconds(0), std::chrono::milliseconds(0)},
        {"the controller's own", std::chrono::microseconds(5000), std::chrono::milliseconds(0)},
        {"a slow controller adds to it", std::chrono::microseconds(2000), std::chrono::milliseconds(30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatorConfig config = pacedConfig();
        config.lineTiming.replyDelay = c.lineDelay;
        ControllerModel model(config);
        SimulatorFaults faults;
        faults.replyDelay = c.faultDelay;
        model.setFaults(faults);
        model.setLineBaud(115200);
        const double byteTime = 10.0 / 115200;
        const double step = byteTime / 10;
        const ReadTimeline timeline = readOnce(model, step);
        ASSERT_EQ(timeline.byteTimes.size(), kReadReplyBytes);
        const double delay = std::chrono::duration<double>(c.lineDelay + c.faultDelay).count();
        EXPECT_NEAR(timeline.byteTimes.back(), (kReadRequestBytes + kReadReplyBytes) * byteTime + delay,
                    step * 1.01);
    }
}

TEST(LineTiming, RepliesQueueBehindEachOtherOnTheLine) {
    // Two requests in one write: the second reply starts only when the first has left.
    ControllerModel model(pacedConfig());
    model.setLineBaud(9600);
    const double byteTime = 10.0 / 9600;
    Bytes both = hostFrame({122, 1});
    const Bytes second = hostFrame({3});
    both.insert(both.end(), second.begin(), second.end());
    model.receive(both.data(), both.size());
    // First reply: taken in after 4 bytes, 11 bytes out. Second: taken in after 7 bytes, but
    // its 4 bytes wait for the line.
    const double firstDone = 4 * byteTime + kReplyDelay + 11 * byteTime;
    model.advance(firstDone + 4 * byteTime - 1e-6);
    const Bytes early = drainOutput(model);
    ASSERT_EQ(early.size(), 11u + 3u);
    EXPECT_EQ(Bytes(early.begin() + 11, early.end()), (Bytes{0x55, 2, 3}));
    model.advance(2e-6);
    EXPECT_EQ(drainOutput(model), (Bytes{0x04}));
}

TEST(LineTiming, PiecesOfAReplyAreAboutAMillisecondLong) {
    // The host wakes once for each piece; at 115200 that is about 11 bytes, not every byte.
    ControllerModel model(pacedConfig());
    model.setLineBaud(115200);
    const Bytes frame = hostFrame({21});  // a 60-byte reply
    model.receive(frame.data(), frame.size());
    int wakes = 0;
    Bytes all;
    Bytes write;
    while (all.size() < 60 && wakes < 100) {
        const std::optional<double> next =
            model.nextWriteTime() ? model.nextWriteTime() : model.inputArrivalTime();
        ASSERT_TRUE(next.has_value());
        model.advance(*next - model.time() + 1e-7);
        ++wakes;
        while (model.takeDueWrite(write)) all.insert(all.end(), write.begin(), write.end());
    }
    EXPECT_EQ(all.size(), 60u);
    EXPECT_GE(wakes, 5);
    EXPECT_LE(wakes, 8);
}

TEST(LineTiming, UnpacedLineIgnoresTheBaudRateAndRepliesAtOnce) {
    ControllerModel model;  // lineTiming.paced is off
    model.setLineBaud(9600);
    EXPECT_FALSE(model.paced());
    const Bytes frame = hostFrame({122, 1});
    model.receive(frame.data(), frame.size());
    EXPECT_EQ(model.requestCount(), 1u);
    EXPECT_EQ(drainOutput(model).size(), kReadReplyBytes);
}

TEST(LineTiming, BytesOnTheWayArriveAtOnceWhenPacingStops) {
    ControllerModel model(pacedConfig());
    model.setLineBaud(9600);
    const Bytes frame = hostFrame({3});
    model.receive(frame.data(), frame.size());
    EXPECT_EQ(model.requestCount(), 0u);
    model.setLineBaud(0);
    EXPECT_EQ(model.requestCount(), 1u);
    EXPECT_EQ(drainOutput(model), (Bytes{0x55, 2, 3, 0x04}));
}

TEST(LineTiming, PowerCycleLosesBytesStillOnTheLine) {
    ControllerModel model(pacedConfig());
    model.setLineBaud(9600);
    const Bytes frame = hostFrame({3});
    model.receive(frame.data(), frame.size());
    model.powerCycle();
    model.advance(1.0);
    EXPECT_EQ(model.requestCount(), 0u);
    EXPECT_TRUE(drainOutput(model).empty());
}

}  // namespace
}  // namespace qv2::sim
