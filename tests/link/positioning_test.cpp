/*
 * Drives the positioning protocol through ProtocolFixture: each test feeds host commands and
 * controller replies into `protocol`, advances ticks, and checks the frames on `port`, the
 * questions and statuses seen by `listener`, the protocol state and the pier side. A positioning
 * starts with command 15 carrying RA and Dec in arcseconds. It either sends a goto (37) at once or
 * asks a question, which `answer` (command 16) settles. Once the goto is accepted, the motion is
 * polled with 30 every eight ticks, and the end of the first pass starts a second goto before
 * Ready is reported. Pier-side modes come from command 9.
 */
#include <gtest/gtest.h>

#include "model/status.h"
#include "support/protocol_fixture.h"

namespace qv2::testing {
namespace {

constexpr int32_t kPositioning = int32_t(StatusCode::Positioning);
constexpr int32_t kReady = int32_t(StatusCode::Ready);

class Positioning : public ProtocolFixture {
protected:
    // Tests call connect() again to begin a fresh case; the checks that follow expect no frames or
    // statuses left from the earlier case.
    void SetUp() override { connect(); }  // 2400000 microsteps on both axes, east side

    // Builds command 15 as a length-prefixed message: the first byte is the payload size (9) with
    // the top bit set, then the command byte and both angles as little-endian 32-bit values,
    // negative arcseconds passing as their two's-complement bits.
    void startPositioning(int32_t raArcsec, int32_t decArcsec) {
        Bytes m{15};
        appendLe32(m, static_cast<uint32_t>(raArcsec));
        appendLe32(m, static_cast<uint32_t>(decArcsec));
        Bytes message{static_cast<uint8_t>(0x80 | m.size())};
        message.insert(message.end(), m.begin(), m.end());
        protocol.handleCommand(message.data(), message.size());
    }
    void answer(uint8_t choice) { command({16, choice, 0}); }
    // Stands in for the controller's reply 30 with one state byte per axis; in these tests 3 keeps
    // the poll going, while 0, 1 or 2 end the pass.
    void motionStatus(uint8_t ra, uint8_t dec) { reply({30, 1, ra, dec}); }
    // Command 9 with 3 puts the mount on the west side and writes a set-position frame; clearing
    // the frames keeps that frame out of later checks.
    void goWestSide() { command({9, 3}); port.frames.clear(); }

    // Expected goto frame: command 37, 1, 0xC0, then the RA and Dec microstep targets in
    // little-endian order.
    static Bytes gotoPayload(int32_t ra, int32_t dec) {
        Bytes b{37, 1, 0xC0};
        appendLe32(b, static_cast<uint32_t>(ra));
        appendLe32(b, static_cast<uint32_t>(dec));
        return b;
    }
};

// Target right ascension 1 h (54000 arcsec); the sidereal time sets d = 1 - lst.
TEST_F(Positioning, DecisionTable) {
    // With d = 1 - lst, the east side goes at once for d of 0 and -1, asks 3 for d of 1 and 2, and
    // asks 5 beyond 2. The west side mirrors this: it goes at once for 0 and 1, asks 2 for -1 and
    // -2, and asks 4 below -2.
    struct Case {
        bool westSide;
        double lst;
        int32_t question;  // 0: go at once
    };
    const Case cases[] = {
        {false, 1.0, 0},   {false, 2.0, 0},    {false, 0.0, 3},  {false, -1.0, 3},  {false, -1.001, 5},
        {true, 1.0, 0},    {true, 0.0, 0},     {true, 2.0, 2},   {true, 3.0, 2},    {true, 3.001, 4},
        {false, 23.0, 3},  // d = 1 - 23 = -22, wrapped to +2
        {false, 22.999, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.westSide ? "west" : "east") << " lst " << c.lst);
        // Each case reconnects, so no pier side, frame or status carries over from the previous
        // case.
        connect();
        if (c.westSide) goWestSide();
        sky.hours = c.lst;
        startPositioning(54000, 0);
        if (c.question == 0) {
            EXPECT_TRUE(listener.questions().empty());
            ASSERT_EQ(port.frames.size(), 1u);
            EXPECT_EQ(lastPayload()[0], 37);
            EXPECT_EQ(listener.statuses(), std::vector<int32_t>{kPositioning});
        } else {
            // A question leaves the protocol Idle with nothing sent; the goto waits for the
            // answer.
            EXPECT_EQ(listener.questions(), std::vector<int32_t>{c.question});
            EXPECT_TRUE(port.frames.empty());
            EXPECT_EQ(protocol.state(), ProtocolState::Idle);
        }
    }
}

// On the west side, d = -2 asks question 2, the same question lst 3 gives for a 1 h target in the
// table.
TEST_F(Positioning, HourOffsetWrapsBothWays) {
    sky.hours = 1.0;  // target 23 h: d = 22, wrapped to -2
    goWestSide();
    startPositioning(23 * 54000, 0);
    EXPECT_EQ(listener.questions(), std::vector<int32_t>{2});
}

TEST_F(Positioning, AxisTargetsOfBothSides) {
    sky.hours = 2.0;  // d = -1: east side goes at once
    startPositioning(54000, 162000);
    // The targets fit RA = -(6 + d) h east and (6 - d) h west at 100000 microsteps per hour, so d
    // = -1 gives -500000. Dec 162000 arcsec is 45°, or 300000 microsteps, which is negated on the
    // west side.
    EXPECT_EQ(lastPayload(), gotoPayload(-500000, 300000));

    connect();
    goWestSide();
    sky.hours = 0.0;  // d = 1
    startPositioning(54000, 162000);
    EXPECT_EQ(lastPayload(), gotoPayload(500000, -300000));
}

TEST_F(Positioning, TwoPassesPolledEveryEightTicks) {
    sky.hours = 2.0;
    startPositioning(54000, 162000);
    EXPECT_EQ(protocol.state(), ProtocolState::AwaitMoveAccepted);
    reply({37, 1});
    // Seven ticks leave only the goto on the port; the eighth sends the first 30 poll, and eight
    // more send the next one, making three frames.
    ticks(7);
    EXPECT_EQ(port.frames.size(), 1u);
    tick();
    EXPECT_EQ(lastPayload(), (Bytes{30, 1}));
    motionStatus(3, 0);  // still moving
    ticks(8);
    EXPECT_EQ(port.frames.size(), 3u);
    motionStatus(2, 2);  // first pass over: the second one starts at once
    // The second goto repeats the first target because the sidereal time has not moved.
    EXPECT_EQ(lastPayload(), gotoPayload(-500000, 300000));
    EXPECT_EQ(listener.statuses(), std::vector<int32_t>{kPositioning});  // no status for pass two
    // The second pass is polled the same way; its end returns the protocol to Idle and adds Ready.
    reply({37, 1});
    ticks(8);
    motionStatus(0, 1);
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);
    EXPECT_EQ(listener.statuses(), (std::vector<int32_t>{kPositioning, kReady}));
}

TEST_F(Positioning, SecondPassRecomputesRightAscensionOnly) {
    sky.hours = 2.0;
    startPositioning(54000, 162000);
    reply({37, 1});
    ticks(8);
    sky.hours = 2.5;  // half an hour later: d = -1.5
    motionStatus(0, 0);
    // d = -1.5 gives RA -(6 - 1.5) × 100000 = -450000; Dec is not recomputed and stays 300000.
    EXPECT_EQ(lastPayload(), gotoPayload(-450000, 300000));
}

TEST_F(Positioning, FlipAnsweredWithTwoEndsOnTheOtherSide) {
    sky.hours = 0.0;  // d = 1 on the east side: flip recommended
    startPositioning(54000, 162000);
    EXPECT_EQ(listener.questions(), std::vector<int32_t>{3});
    // kWithFlip sets FlipToWest at once and goes to the west-side target; the side becomes
    // WestSide only after both passes end.
    answer(kWithFlip);
    EXPECT_EQ(protocol.pierSide(), PierSide::FlipToWest);
    EXPECT_EQ(lastPayload(), gotoPayload(500000, -300000));
    for (int pass = 0; pass < 2; ++pass) {
        reply({37, 1});
        ticks(8);
        motionStatus(0, 0);
    }
    EXPECT_EQ(protocol.pierSide(), PierSide::WestSide);
    EXPECT_EQ(listener.statuses().back(), kReady);
}

TEST_F(Positioning, AnswerWithoutFlipStaysOnTheSide) {
    sky.hours = 0.0;
    startPositioning(54000, 162000);
    answer(kWithoutFlip);
    EXPECT_EQ(protocol.pierSide(), PierSide::EastSide);
    // Staying east with d = 1 gives RA -(6 + 1) × 100000 = -700000.
    EXPECT_EQ(lastPayload(), gotoPayload(-700000, 300000));
}

TEST_F(Positioning, CancelSendsAndShowsNothing) {
    sky.hours = 0.0;
    startPositioning(54000, 162000);
    // Clearing first isolates the answer: a cancel sends no frame and makes no listener call.
    listener.clear();
    answer(kCancelPositioning);
    EXPECT_TRUE(port.frames.empty());
    EXPECT_TRUE(listener.calls().empty());
}

TEST_F(Positioning, AnswerWithoutAnyTargetMovesNothing) {
    answer(kWithFlip);
    answer(kWithoutFlip);
    EXPECT_TRUE(port.frames.empty());
    EXPECT_TRUE(listener.calls().empty());
    EXPECT_EQ(protocol.pierSide(), PierSide::EastSide);
}

TEST_F(Positioning, InterruptedFlipAsksSituationOneAndFinishesTheFlip) {
    sky.hours = 0.0;
    startPositioning(54000, 162000);
    answer(kWithFlip);
    reply({37, 1});
    command({11, 0});  // a read abandons the motion; the flip stays unfinished
    reply({122, 1, 0, 0, 0, 2, 0, 0, 0});
    EXPECT_EQ(protocol.pierSide(), PierSide::FlipToWest);
    listener.clear();
    port.frames.clear();
    // Target 2 h at lst 0 gives d = 2; with the flip unfinished, the question is 1 rather than one
    // from the decision table, and nothing moves until it is answered.
    startPositioning(2 * 54000, 0);
    EXPECT_EQ(listener.questions(), std::vector<int32_t>{1});
    EXPECT_TRUE(port.frames.empty());
    answer(kWithFlip);  // positions on the side of the interrupted flip, to the new target
    // On the west side, d = 2 gives RA (6 - 2) × 100000 = 400000, and Dec 0 gives -600000.
    EXPECT_EQ(lastPayload(), gotoPayload(400000, -600000));
}

// Stop means stop: the motion is followed until it stands, and nothing moves the mount again.
TEST_F(Positioning, StopEndsAPositioningWithoutItsSecondPass) {
    sky.hours = 2.0;
    startPositioning(54000, 162000);
    reply({37, 1});
    ticks(8);
    motionStatus(3, 3);
    // Command 6 with 4 sends stop frame 33 with the same 0xC0 byte the goto frames carry, while
    // the first pass is still being polled.
    command({6, 4});
    EXPECT_EQ(lastPayload(), (Bytes{33, 0, 0xC0}));
    ticks(8);
    EXPECT_EQ(lastPayload(), (Bytes{30, 1}));  // still followed: the reply is awaited as ever
    port.frames.clear();
    motionStatus(0, 0);
    ticks(16);
    EXPECT_TRUE(port.frames.empty());  // no second goto, no more polling
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);
    EXPECT_EQ(listener.statuses(), (std::vector<int32_t>{kPositioning, kReady}));

    // The next positioning runs both passes again.
    startPositioning(54000, 162000);
    reply({37, 1});
    ticks(8);
    motionStatus(0, 0);
    // The stop left nothing behind: the end of the first pass again starts the second goto.
    EXPECT_EQ(lastPayload(), gotoPayload(-500000, 300000));
}

TEST_F(Positioning, StopBeforeAFlipInPlaceBeginsKeepsItFromBeginning) {
    // Mode 2 starts a flip in place to the east by first reading the axis positions; the stop
    // given before the reply arrives makes that reply start nothing.
    command({9, 2});
    command({6, 4});
    port.frames.clear();
    Bytes positions{31, 1, 0, 0};
    appendLe32(positions, 1000);
    appendLe32(positions, 500);
    reply(positions);
    EXPECT_TRUE(port.frames.empty());
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);
    EXPECT_EQ(protocol.pierSide(), PierSide::FlipToEast);  // unfinished: the next goto asks
}

TEST_F(Positioning, SetPierSideModes) {
    ControllerReplies r;
    // With 1000000 Dec microsteps, the expected Dec values are 250000, against 600000 on RA's
    // 2400000: a quarter turn on each axis.
    r.decMicrosteps = 1000000;
    connect(r);
    // Modes 1 and 3 set the side and write positions with command 32 at once; mode 4 only requests
    // positions (31) and waits for them; mode 7 does nothing.
    command({9, 1});
    EXPECT_EQ(protocol.pierSide(), PierSide::EastSide);
    Bytes expected{32, 1, 0xC0};
    appendLe32(expected, static_cast<uint32_t>(-600000));
    appendLe32(expected, 250000);
    EXPECT_EQ(lastPayload(), expected);

    command({9, 3});
    EXPECT_EQ(protocol.pierSide(), PierSide::WestSide);
    expected = {32, 1, 0xC0};
    appendLe32(expected, 600000);
    appendLe32(expected, static_cast<uint32_t>(-250000));
    EXPECT_EQ(lastPayload(), expected);
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);

    command({9, 4});
    EXPECT_EQ(protocol.pierSide(), PierSide::FlipToWest);
    EXPECT_EQ(lastPayload(), (Bytes{31, 1, 0xC0}));
    EXPECT_EQ(protocol.state(), ProtocolState::AwaitAxisPositions);

    port.frames.clear();
    command({9, 7});
    EXPECT_TRUE(port.frames.empty());
    EXPECT_TRUE(listener.calls().empty());
}

TEST_F(Positioning, FlipInPlace) {
    command({9, 2});
    EXPECT_EQ(protocol.pierSide(), PierSide::FlipToEast);
    Bytes positions{31, 1, 0, 0};
    appendLe32(positions, 1000);
    appendLe32(positions, 500);
    reply(positions);
    // Positions 1000 and 500 become RA 1000 - 1200000 = -1199000, half a turn away, with Dec
    // negated to -500.
    EXPECT_EQ(lastPayload(), gotoPayload(-1199000, -500));
    EXPECT_TRUE(listener.statuses().empty());  // no "Positioning" for a flip in place
    reply({37, 1});
    ticks(8);
    motionStatus(0, 0);  // a single pass
    EXPECT_EQ(protocol.pierSide(), PierSide::EastSide);
    EXPECT_EQ(listener.statuses(), std::vector<int32_t>{kReady});
}

TEST_F(Positioning, ShortRepliesDuringMotion) {
    command({9, 2});
    // A positions reply missing a value ends the flip with ErrorCommunication and leaves the side
    // FlipToEast.
    reply({31, 1, 0, 0, 1, 2, 3, 4});  // no Dec position
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);
    EXPECT_EQ(listener.statuses(), std::vector<int32_t>{int32_t(StatusCode::ErrorCommunication)});
    EXPECT_EQ(protocol.pierSide(), PierSide::FlipToEast);

    sky.hours = 2.0;
    command({9, 1});
    startPositioning(54000, 0);
    reply({37, 1});
    ticks(8);
    // A motion status missing its Dec byte leaves the protocol in Pause, waiting for the next
    // poll.
    reply({30, 1, 0});  // no Dec state: keep watching
    EXPECT_EQ(protocol.state(), ProtocolState::Pause);
}

}  // namespace
}  // namespace qv2::testing
