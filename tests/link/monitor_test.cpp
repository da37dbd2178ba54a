/*
 * Tests the monitor: once switched on, the protocol keeps asking for encoder counts (request 122,
 * 1) and turns each reply into a MonitorSample stamped with the fixture clock and with the manual
 * speed, tracking and positioning last commanded. Commands reach handleCommand as host messages
 * whose first byte is 0x80 or'd with the length of what follows. One reply is owed at a time: a
 * command that expects a reply waits until the owed reading's reply has come and goes before the
 * next reading, while a stop goes at once. With a positive interval the next reading waits for a
 * wake time and handleMonitorTimer instead of following the reply.
 */
#include <gtest/gtest.h>

#include "model/status.h"
#include "support/protocol_fixture.h"

namespace qv2::testing {
namespace {

constexpr int32_t kCommunicationError = int32_t(StatusCode::ErrorCommunication);

// Encoder-count reply: code 122, then the RA and Dec counts as little-endian 32-bit values.
Bytes countsReply(uint32_t ra, uint32_t dec) {
    Bytes b{122};
    appendLe32(b, ra);
    appendLe32(b, dec);
    return b;
}

// Axis-position reply: code 31 and three bytes, then the signed RA and Dec positions stored as
// their 32-bit patterns.
Bytes axisPositionsReply(int32_t ra, int32_t dec) {
    Bytes b{31, 1, 0, 0};
    appendLe32(b, static_cast<uint32_t>(ra));
    appendLe32(b, static_cast<uint32_t>(dec));
    return b;
}

// The monitor's reading request; an operator reading of mode 0 sends the same bytes, as the stop
// test shows.
const Bytes kReadRequest{122, 1};

class Monitor : public ProtocolFixture {
protected:
    void SetUp() override { connect(); }

    // Message 17: interval in milliseconds as little-endian 32-bit, then a flag asking for motor
    // positions; 0 reads again after each reply, a positive value sets the interval, and -1
    // switches the monitor off.
    void monitor(int32_t intervalMs, bool withAxisPositions = false) {
        Bytes m{17};
        appendLe32(m, static_cast<uint32_t>(intervalMs));
        m.push_back(withAxisPositions ? 1 : 0);
        // Header byte: six bytes follow, so 0x80 | 6 = 0x86.
        Bytes message{static_cast<uint8_t>(0x80 | m.size())};
        message.insert(message.end(), m.begin(), m.end());
        protocol.handleCommand(message.data(), message.size());
    }
    void send(const Bytes& codeAndArguments) {
        Bytes message{static_cast<uint8_t>(0x80 | codeAndArguments.size())};
        message.insert(message.end(), codeAndArguments.begin(), codeAndArguments.end());
        protocol.handleCommand(message.data(), message.size());
    }
    size_t sent() const { return port.frames.size(); }
};

TEST_F(Monitor, ReadsAgainAfterEachReplyAndStampsWhatWasCommanded) {
    send({7, 1});             // tracking on
    send({5, kWest, 6});      // RA west at speed index 6
    // Cleared so the first recorded payload is the monitor's request, not the tracking or move
    // commands.
    port.frames.clear();
    monitor(0);
    ASSERT_EQ(port.payloads(), std::vector<Bytes>{kReadRequest});

    // The clock moves between request and reply, so the stamps below show the time of the reply.
    clock.micros += 1500;
    // 2^23 of 2^24 counts is half of 1296000 arcseconds, giving 648000.
    reply(countsReply(1u << 23, 100));  // half a turn of a 24-bit RA encoder
    ASSERT_EQ(listener.samples().size(), 1u);
    const MonitorSample s = listener.samples()[0];
    EXPECT_EQ(s.sequence, 0u);
    EXPECT_EQ(s.monotonicMicros, clock.micros);
    EXPECT_EQ(s.utcMicros, clock.utcMicros());
    EXPECT_EQ(s.raCount, 1u << 23);
    EXPECT_EQ(s.raArcsec, 648000u);
    EXPECT_EQ(s.decCount, 100u);
    EXPECT_EQ(s.format.raBitsPerRev, 24);
    EXPECT_EQ(s.raManualSpeed, protocol.manualSpeed(kWest, 6));
    EXPECT_EQ(s.decManualSpeed, 0);
    EXPECT_EQ(s.tracking, 1);
    EXPECT_EQ(s.positioning, 0);
    EXPECT_EQ(s.hasAxisPositions, 0);
    EXPECT_EQ(sent(), 2u) << "the next reading follows the reply";
    EXPECT_TRUE(listener.positions().empty()) << "monitor readings are not the operator's reading";

    // Switching off stops further readings but does not cancel the one already requested.
    monitor(-1);
    reply(countsReply(1, 2));
    EXPECT_EQ(sent(), 2u) << "switched off: no further reading";
    EXPECT_EQ(listener.samples().size(), 2u) << "the reading already asked for still counts";
}

TEST_F(Monitor, AsksForTheMotorPositionsAfterTheCounts) {
    monitor(0, true);
    reply(countsReply(7, 8));
    // With positions wanted, the counts reply is held and request {31, 1, 0xC0} follows; the
    // sample comes only with the positions.
    EXPECT_EQ(lastPayload(), (Bytes{31, 1, 0xC0}));
    EXPECT_TRUE(listener.samples().empty());
    reply(axisPositionsReply(-5, 1234));
    ASSERT_EQ(listener.samples().size(), 1u);
    const MonitorSample s = listener.samples()[0];
    EXPECT_EQ(s.raCount, 7u);
    EXPECT_EQ(s.hasAxisPositions, 1);
    EXPECT_EQ(s.raAxisPosition, -5);
    EXPECT_EQ(s.decAxisPosition, 1234);
    // After the combined sample the next count reading goes out.
    EXPECT_EQ(lastPayload(), kReadRequest);
}

TEST_F(Monitor, KeepsItsIntervalWithoutHoldingTheLine) {
    monitor(100);
    ASSERT_EQ(sent(), 1u);
    const int64_t asked = clock.micros;
    clock.micros += 2000;
    reply(countsReply(1, 1));
    EXPECT_EQ(sent(), 1u);
    int64_t wake = 0;
    ASSERT_TRUE(protocol.monitorWakeMicros(wake));
    // The interval is measured from when the reading was asked: the wake is asked + 100000
    // microseconds, although the reply came 2000 later.
    EXPECT_EQ(wake, asked + 100'000);

    clock.micros = wake - 1;
    protocol.handleMonitorTimer();
    EXPECT_EQ(sent(), 1u) << "not before its time";
    clock.micros = wake;
    protocol.handleMonitorTimer();
    EXPECT_EQ(sent(), 2u);
    // While a reading is owed there is no wake time; the reply drives what follows.
    EXPECT_FALSE(protocol.monitorWakeMicros(wake)) << "a reply is owed: the reply wakes it";
}

// A command that expects a reply, given while a monitor reading is owed, waits for that reply
// and gets its own: the controller's next frame answers the command, not the monitor.
TEST_F(Monitor, CommandsWaitForTheOwedReadingAndGetTheirOwnReply) {
    struct Case {
        const char* name;
        Bytes command;
        // The first byte the command sends once the line is free.
        uint8_t request;  // the request the command sends once the line is free
        Bytes reply;
        ProtocolState awaited;
        std::vector<int32_t> statusesAfterReply;
    };
    Bytes gotoCommand{15};
    appendLe32(gotoCommand, 0);        // RA 0 h
    appendLe32(gotoCommand, 324000);  // Dec +90
    const Case cases[] = {
        {"store", {4}, 13, {13, 1}, ProtocolState::AwaitSettingsStored,
         {int32_t(StatusCode::ParametersStored)}},
        {"calibration", {14, 1, 1, 0, 0, 0, 2, 0, 0, 0}, 124, {124, 1},
         ProtocolState::AwaitCalibrationWritten, {int32_t(StatusCode::CalibrationUpdated)}},
        {"goto", gotoCommand, 37, {37, 1}, ProtocolState::AwaitMoveAccepted, {}},
        {"pier side flip", {9, 2}, 31, axisPositionsReply(0, 0), ProtocolState::AwaitAxisPositions, {}},
        {"read encoders", {11, 0}, 122, countsReply(3, 4), ProtocolState::AwaitEncoderCounts, {}},
        {"read settings", {18}, 21, ControllerReplies{}.driveParameters(), ProtocolState::AwaitDriveParameters,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh connect, and the assertion below shows the reading is then
        // the only frame sent.
        connect();
        sky.hours = 0;
        monitor(0);
        ASSERT_EQ(sent(), 1u);
        send(c.command);
        EXPECT_EQ(sent(), 1u) << "nothing goes while the reading is owed";
        EXPECT_EQ(protocol.deferredCommands(), 1u);

        reply(countsReply(10, 20));
        ASSERT_EQ(listener.samples().size(), 1u) << "the owed reply was the monitor's";
        ASSERT_EQ(sent(), 2u) << "the command goes before the next reading";
        EXPECT_EQ(lastPayload()[0], c.request);
        EXPECT_EQ(protocol.state(), c.awaited);

        listener.clear();
        reply(c.reply);
        EXPECT_TRUE(listener.samples().empty()) << "the command's reply is not a reading";
        EXPECT_EQ(listener.statuses(), c.statusesAfterReply);
        // Only the operator's encoder reading reports a position to the listener.
        if (c.command[0] == 11) {
            ASSERT_EQ(listener.positions().size(), 1u);
            EXPECT_EQ(listener.positions()[0].raCount, 3u);
        }
        // Other awaited states still owe a reply, so the next reading is not checked there.
        if (protocol.state() == ProtocolState::Idle || protocol.state() == ProtocolState::Pause) {
            EXPECT_EQ(lastPayload(), kReadRequest) << "the monitor resumes once the line is free";
        }
        // Switched off so the following case starts without a monitor.
        monitor(-1);
    }
}

TEST_F(Monitor, AStopGoesAtOnceAndCancelsAMoveStillWaiting) {
    monitor(0);
    send({5, kEast, 10});
    send({11, 0});  // an operator reading also waits
    ASSERT_EQ(sent(), 1u);
    // A stop on all axes needs no reply, so it goes out at once as {33, 0, 0xC0}.
    send({6, kAllAxes});
    ASSERT_EQ(sent(), 2u) << "the stop does not wait for the owed reading";
    EXPECT_EQ(lastPayload(), (Bytes{33, 0, 0xC0}));
    // The deferred move is dropped by the stop; the deferred operator reading stays.
    EXPECT_EQ(protocol.deferredCommands(), 1u) << "the move is dropped, the reading kept";

    reply(countsReply(1, 1));
    EXPECT_EQ(lastPayload(), kReadRequest);
    EXPECT_EQ(protocol.state(), ProtocolState::AwaitEncoderCounts) << "the operator's reading, not a move";
    // Code 35 is the move request; none may appear after the stop.
    for (const Bytes& p : port.payloads()) EXPECT_NE(p[0], 35) << "no move after the stop";
}

TEST_F(Monitor, APositioningPollWaitsForTheReadingAndTheReadingsGoOnBetweenPolls) {
    sky.hours = 0;
    Bytes gotoCommand{15};
    appendLe32(gotoCommand, 0);
    appendLe32(gotoCommand, 324000);
    send(gotoCommand);
    // An accepted goto leaves the protocol in Pause until the motion poll is due.
    reply({37, 1});  // accepted: pause, then a poll
    ASSERT_EQ(protocol.state(), ProtocolState::Pause);
    port.frames.clear();

    monitor(0);
    ASSERT_EQ(port.payloads(), std::vector<Bytes>{kReadRequest});
    EXPECT_EQ(listener.samples().size(), 0u);
    reply(countsReply(1, 1));
    // Samples taken during a positioning carry positioning = 1.
    EXPECT_EQ(listener.samples().back().positioning, 1);

    // The pause runs out while a reading is owed: the poll waits for its reply.
    ticks(ControllerProtocol::kMotionPollTicks);
    // The poll is due but held, because the reading's reply is still owed.
    EXPECT_EQ(protocol.state(), ProtocolState::PollMotion);
    EXPECT_EQ(lastPayload(), kReadRequest);
    reply(countsReply(2, 2));
    EXPECT_EQ(lastPayload(), (Bytes{30, 1})) << "the poll goes before the next reading";
    // Both axes standing starts the second pass, so a new goto (37) goes out.
    reply({30, 1, 0, 0});  // both axes stand: second pass
    EXPECT_EQ(lastPayload()[0], 37);
}

// A reading asked while the positioning's poll is owed its reply waits for it, so the motion
// status is not taken for encoder counts; as before, the reading then ends the following.
TEST_F(Monitor, AnOperatorReadingWaitsForAnOwedPoll) {
    sky.hours = 0;
    Bytes gotoCommand{15};
    appendLe32(gotoCommand, 0);
    appendLe32(gotoCommand, 324000);
    send(gotoCommand);
    reply({37, 1});
    ticks(ControllerProtocol::kMotionPollTicks);
    ASSERT_EQ(lastPayload(), (Bytes{30, 1}));
    send({11, 0});
    EXPECT_EQ(lastPayload(), (Bytes{30, 1}));
    // Nine bytes could be read as counts, but the protocol is awaiting motion status, so no
    // position is reported.
    reply({30, 1, 4, 4, 0, 0, 0, 0, 0});  // still moving, and long enough to pass for counts
    EXPECT_TRUE(listener.positions().empty());
    // The still-moving poll lets the held operator reading go out.
    EXPECT_EQ(lastPayload(), kReadRequest);
    reply(countsReply(5, 6));
    ASSERT_EQ(listener.positions().size(), 1u);
    EXPECT_EQ(listener.positions()[0].raCount, 5u);
}

TEST_F(Monitor, AReplyThatNeverComesIsGivenUpWhenSomethingWaits) {
    monitor(0);
    send({4});  // store waits behind the reading
    // One tick short of the stall limit the store still waits.
    ticks(ControllerProtocol::kStalledReplyTicks - 1);
    EXPECT_EQ(sent(), 1u);
    tick();
    // At the limit the owed reading is given up with a communication error, and the store goes
    // out.
    EXPECT_EQ(listener.statuses(), std::vector<int32_t>{kCommunicationError});
    EXPECT_EQ(lastPayload(), (Bytes{13, 1})) << "the waiting store goes";

    // Without anything waiting, a reply may take as long as it takes.
    connect();
    send({11, 0});
    // Three stall limits pass without a report, because nothing waits behind the reading.
    ticks(3 * ControllerProtocol::kStalledReplyTicks);
    EXPECT_TRUE(listener.statuses().empty());
    EXPECT_EQ(protocol.state(), ProtocolState::AwaitEncoderCounts);
}

TEST_F(Monitor, ReadSettingsReadsTheWritableSettingsBack) {
    ControllerReplies changed;
    changed.motorReverse = 0x01;
    changed.wireFormat[0] = 0x03;
    changed.raOffset = 77;
    send({18});
    EXPECT_EQ(lastPayload(), (Bytes{21}));
    // Requests 21, 23 and 123 follow one another as each reply arrives.
    reply(changed.driveParameters());
    EXPECT_EQ(lastPayload(), (Bytes{23}));
    reply(changed.encoderFormat());
    EXPECT_EQ(lastPayload(), (Bytes{123}));
    reply(changed.calibration());
    // A settings read is reported through its own callback, not as a new connection.
    EXPECT_EQ(listener.settingsReadCount(), 1);
    EXPECT_EQ(listener.connectedCount(), 0);
    EXPECT_EQ(listener.lastInfo().motorReverse, 0x01);
    EXPECT_EQ(listener.lastSettings().format.raFlags, 0x03);
    EXPECT_EQ(listener.lastSettings().calibration.raOffset, 77u);
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);

    // A controller that stops answering halfway is reported, and the link stays up.
    listener.clear();
    send({18});
    // After kReadSettingsTicks without replies an error is reported, the outcome stays NoAction
    // and the protocol returns to Idle.
    EXPECT_EQ(ticks(ControllerProtocol::kReadSettingsTicks), LinkOutcome::NoAction);
    EXPECT_EQ(listener.statuses(), std::vector<int32_t>{kCommunicationError});
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);
}

TEST_F(Monitor, ASilentReadingFreesTheLineWithItsReply) {
    // Mode 0 of command 12 owes a reply, so the calibration write (14) waits behind it.
    send({12, 0});
    send({14, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sent(), 1u);
    reply(countsReply(1, 1));
    EXPECT_EQ(lastPayload()[0], 124);
    // The reply frees the line, but this reading reports no position.
    EXPECT_TRUE(listener.positions().empty());
}

TEST_F(Monitor, AReadingOfAnUnknownModeOwesNothing) {
    // Mode 3 sends nothing and so owes no reply.
    send({11, 3});  // nothing is sent for it
    EXPECT_EQ(sent(), 0u);
    send({14, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(lastPayload()[0], 124) << "the next command does not wait for a reply nobody asked for";
}

TEST_F(Monitor, FormatWritesAreCountedSoReadingsTellCandidatesApart) {
    monitor(0);
    send({10, 0, 0, 20, 0, 0, 0, 22, 0});
    reply(countsReply(1, 1));
    // The first reply answers the reading asked before the format write, so it keeps serial 0.
    EXPECT_EQ(listener.samples()[0].formatSerial, 0u);
    EXPECT_EQ(lastPayload()[0], 122) << "the format went after the reading, then the next reading";
    reply(countsReply(1, 1));
    EXPECT_EQ(listener.samples()[1].formatSerial, 1u);
    EXPECT_EQ(listener.samples()[1].format.raBitsPerRev, 20);
    // With 20 bits, one count is 1296000 / 1048576 = 1.24 arcseconds, truncated to 1.
    EXPECT_EQ(listener.samples()[1].raArcsec, uint32_t(1296000 / (1 << 20)));
}

}  // namespace
}  // namespace qv2::testing
