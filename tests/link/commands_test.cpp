/*
 * Tests how ControllerProtocol turns front-end commands into host frames, state changes and
 * listener reports. Each test sets up its fixture with connect(), passes a command through the
 * command() helper or handleCommand(), and feeds controller answers through reply(). It then
 * checks port.frames, the listener's statuses and positions, and protocol.state(). The tests also
 * cover how manualSpeed() picks a signed speed from a speed index, the fixture's base speeds and
 * maximum factor, and the pier side.
 */
#include <gtest/gtest.h>

#include "model/status.h"
#include "support/protocol_fixture.h"

namespace qv2::testing {
namespace {

// These are plain integers so they can be compared directly with the vector that
// listener.statuses() returns.
constexpr int32_t kReady = int32_t(StatusCode::Ready);
constexpr int32_t kManual = int32_t(StatusCode::ManualMovement);

using Commands = ProtocolFixture;

// Every host frame is 0xAA, then the payload length, then the payload. In the east move case, the
// four bytes 0x70 0xFE 0xFF 0xFF are the little-endian form of -400, which is the east speed for
// index 6.
TEST_F(Commands, EachCommandSendsItsExactHostFrame) {
    struct Case {
        const char* name;
        Bytes message;  // code and arguments
        Bytes frame;    // whole host frame
        std::vector<int32_t> statuses;
        ProtocolState state;
    };
    const Case cases[] = {
        {"store", {4}, {0xAA, 0x02, 13, 1}, {}, ProtocolState::AwaitSettingsStored},
        {"move east",
         {5, 3, 6},
         {0xAA, 0x07, 35, 0, 0x80, 0x70, 0xFE, 0xFF, 0xFF},
         {kManual},
         ProtocolState::Idle},
        {"move other direction",
         {5, 5, 2},
         {0xAA, 0x07, 35, 0, 0x00, 200, 0, 0, 0},
         {kManual},
         ProtocolState::Idle},
        {"stop all", {6, 4}, {0xAA, 0x03, 33, 0, 0xC0}, {kReady}, ProtocolState::Idle},
        {"stop north", {6, 0}, {0xAA, 0x03, 33, 0, 0x40}, {kReady}, ProtocolState::Idle},
        {"stop unknown", {6, 7}, {0xAA, 0x03, 33, 0, 0x00}, {kReady}, ProtocolState::Idle},
        {"tracking on", {7, 1}, {0xAA, 0x03, 36, 0, 1}, {}, ProtocolState::Idle},
        {"motor reverse", {8, 3, 0x5A}, {0xAA, 0x05, 50, 0, 0xC0, 3, 0x5A}, {}, ProtocolState::Idle},
        {"format",
         {10, 2, 0, 24, 12, 1, 3, 22, 4},
         {0xAA, 0x0A, 24, 1, 2, 0, 24, 12, 1, 3, 22, 4},
         {},
         ProtocolState::Idle},
        {"read mode 0", {11, 0}, {0xAA, 0x02, 122, 1}, {}, ProtocolState::AwaitEncoderCounts},
        {"read mode 1", {11, 1}, {0xAA, 0x02, 125, 1}, {}, ProtocolState::AwaitEncoderCounts},
        {"read mode 2", {11, 2}, {0xAA, 0x02, 126, 1}, {}, ProtocolState::AwaitEncoderCounts},
        {"read silently", {12, 9}, {0xAA, 0x02, 122, 1}, {}, ProtocolState::AwaitSilentCounts},
        {"calibration",
         {14, 3, 0xFB, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0},
         {0xAA, 0x0B, 0x7C, 0x01, 0x03, 0xFB, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00},
         {},
         ProtocolState::AwaitCalibrationWritten},
    };
    // The exact-count checks below work only if each connect() starts with an empty record of
    // frames and statuses.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connect();
        // The leading byte has its top bit set and holds the length of the code plus its
        // arguments. For example, {5, 3, 6} gets the leading byte 0x83.
        Bytes message{static_cast<uint8_t>(0x80 | c.message.size())};
        message.insert(message.end(), c.message.begin(), c.message.end());
        protocol.handleCommand(message.data(), message.size());
        // ASSERT rather than EXPECT, so that frames[0] is never read from an empty vector.
        ASSERT_EQ(port.frames.size(), 1u);
        EXPECT_EQ(port.frames[0], c.frame);
        EXPECT_EQ(listener.statuses(), c.statuses);
        EXPECT_EQ(protocol.state(), c.state);
    }
}

// None of these commands may write a frame or call the listener. Read mode 3 still changes the
// state, which the store-refusal test depends on.
TEST_F(Commands, CommandsThatSendNothing) {
    connect();
    command({11, 3});                       // read mode outside 0..2: waits, sends nothing
    command({13, 1, 2, 3, 4, 5, 6, 7, 8});  // value pair
    command({17});                          // unknown code
    command({5, 3});                        // too short for its arguments
    EXPECT_TRUE(port.frames.empty());
    EXPECT_TRUE(listener.calls().empty());
}

TEST_F(Commands, SpeedCurve) {
    connect();  // RA and Dec base speed 100, maximum factor 800
    // Index 2 gives the base speed of 100, and index 31 gives base times factor, 100 x 800 =
    // 80000. Index 32 goes past that maximum instead of being capped at it.
    const std::pair<int32_t, int32_t> curve[] = {{0, 32},     {1, 65},     {2, 100},   {3, 132},
                                                 {4, 165},    {5, 200},    {6, 400},   {7, 1036},
                                                 {16, 20537}, {31, 80000}, {32, 84823}};
    for (auto [index, speed] : curve) {
        SCOPED_TRACE(index);
        EXPECT_EQ(protocol.manualSpeed(kWest, index), speed);
        EXPECT_EQ(protocol.manualSpeed(kEast, index), -speed);
    }
}

// A controller's absurd speeds: a maximum beyond the largest signed speed (base 100000 x
// factor 30000 = 3e9) and a base near 2^32. Each direction keeps its sign; the magnitude is
// clamped.
TEST_F(Commands, AbsurdSpeedsNeverReverseADirection) {
    ControllerReplies r;
    r.raBaseSpeed = 100000;
    r.raMaxSpeedFactor = 30000;
    r.decBaseSpeed = 4294967295u;
    connect(r);
    struct Case {
        int32_t direction, index, speed;
    };
    // West at index 31 is clamped to INT32_MAX, and east is clamped to -INT32_MAX rather than
    // INT32_MIN, so the two magnitudes match.
    const Case cases[] = {
        {kWest, 31, INT32_MAX}, {kEast, 31, -INT32_MAX},  {kWest, 20, 1257429255}, {kEast, 6, -400000},
        {kSouth, 6, INT32_MAX}, {kNorth, 0, -1409286143},  // east side: north is negative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "direction " << c.direction << " index " << c.index);
        EXPECT_EQ(protocol.manualSpeed(c.direction, c.index), c.speed);
    }
}

TEST_F(Commands, DecSignFollowsThePierSide) {
    connect();  // a handshake leaves the mount on the east side
    EXPECT_EQ(protocol.pierSide(), PierSide::EastSide);
    EXPECT_EQ(protocol.manualSpeed(kNorth, 2), -100);
    EXPECT_EQ(protocol.manualSpeed(kSouth, 2), 100);
    command({9, 3});  // west side
    EXPECT_EQ(protocol.manualSpeed(kNorth, 2), 100);
    EXPECT_EQ(protocol.manualSpeed(kSouth, 2), -100);
    EXPECT_EQ(protocol.manualSpeed(kWest, 2), 100);
}

TEST_F(Commands, EncoderReadingIsConvertedToArcseconds) {
    ControllerReplies r;
    // With 25 bits per revolution, 16777216 counts is half of 2^25 counts, which gives 648000 of
    // 1296000 arcseconds. Dec 1000 x 1296000 / 2^25 is about 38.6, and the result is truncated to
    // 38.
    r.wireFormat[2] = 25;  // RA bits per revolution
    r.wireFormat[6] = 25;
    connect(r);
    command({11, 0});
    Bytes counts{122};
    appendLe32(counts, 16777216);
    appendLe32(counts, 1000);
    reply(counts);
    ASSERT_EQ(listener.positions().size(), 1u);
    const EncoderPositions p = listener.positions()[0];
    EXPECT_EQ(p.valid, 1);
    EXPECT_EQ(p.raCount, 16777216u);
    EXPECT_EQ(p.raArcsec, 648000u);
    EXPECT_EQ(p.decCount, 1000u);
    EXPECT_EQ(p.decArcsec, 38u);
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);

    // A format written later takes effect at once.
    command({10, 0, 0, 24, 0, 0, 0, 20, 0});
    command({11, 0});
    reply(counts);
    EXPECT_EQ(listener.positions().back().raArcsec, 1296000u);
    EXPECT_EQ(listener.positions().back().decArcsec, 1235u);
}

TEST_F(Commands, RepliesToStoreCalibrationAndOtherReads) {
    connect();
    command({4});
    reply({13, 1});
    command({14, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    reply({124, 1});
    EXPECT_EQ(listener.statuses(), (std::vector<int32_t>{int32_t(StatusCode::ParametersStored),
                                                         int32_t(StatusCode::CalibrationUpdated)}));

    // Clearing the listener lets the following check show that the mode 1 read and the silent read
    // report nothing.
    listener.clear();
    command({11, 1});
    reply({125, 1});
    command({12, 0});
    reply({122, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_TRUE(listener.calls().empty());
    EXPECT_EQ(protocol.state(), ProtocolState::AwaitSilentCounts);
}

TEST_F(Commands, StoreIsRefusedWhileAnExchangeIsWaiting) {
    connect();
    // The read in mode 3 sends nothing but leaves the protocol in AwaitEncoderCounts. The store
    // that follows is refused with a communication error and sends no frame.
    command({11, 3});
    command({4});
    EXPECT_TRUE(port.frames.empty());
    EXPECT_EQ(listener.statuses(), std::vector<int32_t>{int32_t(StatusCode::ErrorCommunication)});
    EXPECT_EQ(protocol.state(), ProtocolState::AwaitEncoderCounts);
}

TEST_F(Commands, ShortEncoderReplyIsAnErrorNotAReading) {
    connect();
    command({11, 0});
    // Counts need eight bytes after the code. With seven, the reply gives an error status instead
    // of a position, and the state returns to Idle.
    reply({122, 1, 2, 3, 4, 5, 6, 7});  // one byte short
    EXPECT_TRUE(listener.positions().empty());
    EXPECT_EQ(listener.statuses(), std::vector<int32_t>{int32_t(StatusCode::ErrorCommunication)});
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);
}

}  // namespace
}  // namespace qv2::testing
