/*
 * Tests drive ControllerProtocol through the fixture. beginHandshake sends the identity request
 * {1}, reply() feeds one controller frame and returns its LinkOutcome, and tick() advances the
 * protocol's timer; the port records what was sent and the listener what was reported. A valid
 * identity starts a two-tick pause, then requests 3, 2, 20, 21, 23 and 123 go out one at a time,
 * each after the previous reply. Only the calibration reply brings LinkUp and a single connected
 * report. Failures return DropLink with one status code and leave the protocol Idle.
 */
#include <gtest/gtest.h>

#include "model/status.h"
#include "support/protocol_fixture.h"

namespace qv2::testing {
namespace {

// The listener records statuses as int32_t, so the codes are converted once here for comparison.
constexpr int32_t kNotSupported = int32_t(StatusCode::ErrorNotSupportedDevice);
constexpr int32_t kCannotConnect = int32_t(StatusCode::ErrorCannotConnect);

using Handshake = ProtocolFixture;

TEST_F(Handshake, RequestsGoOutInOrderWithTwoTickPauseAndReportOnce) {
    ControllerReplies r;
    protocol.beginHandshake();
    EXPECT_EQ(port.payloads(), (std::vector<Bytes>{{1}}));
    reply(r.identity());
    // A valid identity does not send the next request at once; the protocol waits in Pause first.
    EXPECT_EQ(protocol.state(), ProtocolState::Pause);

    // Nothing is sent for it, and the later chain still needs its own handshake-byte reply, so the
    // frame is dropped rather than stored.
    reply(r.handshakeByteReply());  // arrives during the pause: ignored
    tick();
    EXPECT_EQ(port.frames.size(), 1u);
    // The pause lasts two ticks: the first sends nothing (one frame so far), and the second sends
    // request 3.
    tick();
    EXPECT_EQ(lastPayload(), Bytes{3});

    reply(r.handshakeByteReply());
    reply(r.handshakeWordReply());
    reply(r.axisInfo());
    reply(r.driveParameters());
    reply(r.encoderFormat());
    // After five of the six chained replies nothing has been reported yet; the link is up only
    // with the calibration.
    EXPECT_EQ(listener.connectedCount(), 0);
    EXPECT_EQ(reply(r.calibration()), LinkOutcome::LinkUp);

    EXPECT_EQ(port.payloads(), (std::vector<Bytes>{{1}, {3}, {2}, {20}, {21}, {23}, {123}}));
    EXPECT_EQ(listener.connectedCount(), 1);
    EXPECT_EQ(listener.lastConnectedStatus(), int32_t(StatusCode::ConnectionEstablished));
    // Success goes through the connected callback alone; the status list stays empty.
    EXPECT_TRUE(listener.statuses().empty());
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);

    const DeviceInfo info = listener.lastInfo();
    EXPECT_EQ(info.identWord, r.identWord);
    EXPECT_EQ(info.handshakeByte, r.handshakeByte);
    EXPECT_EQ(info.handshakeWord, r.handshakeWord);
    EXPECT_EQ(info.raAxisByte, 0x11);
    EXPECT_EQ(info.decAxisByte, 0x22);
    EXPECT_EQ(info.raGearRatio, 144u);
    EXPECT_EQ(info.decGearRatio, 130u);
    EXPECT_EQ(info.raMicrosteps, 2400000u);
    EXPECT_EQ(info.motorReverse, 0x02);
    EXPECT_EQ(info.motorReverseCompanion, 0x5A);
    // Every byte of the fixture's drive groups is distinct (seed + offset), so each field
    // shows where it was read from.
    const DriveGroup& g = info.raDrive;
    EXPECT_EQ(g.maxSpeedFactor, 800u);
    // Traced from the expected values: P1 is the byte 0x32, P2 is the bytes 0x33 0x34 read
    // little-endian as 0x3433, P6 to P12 and P15 are single bytes, P13 and P14 two bytes, and P16
    // the four bytes 0x47 to 0x4A.
    const uint32_t fields[] = {g.p1, g.p2,  g.p3,  g.p4,  g.p5,  g.p6,  g.p7,  g.p8,
                               g.p9, g.p10, g.p11, g.p12, g.p13, g.p14, g.p15, g.p16};
    const uint32_t expected[] = {0x32, 0x3433, 0x3635, 0x3837, 0x3A39, 0x3B,   0x3C, 0x3D,
                                 0x3E, 0x3F,   0x40,   0x41,   0x4342, 0x4544, 0x46, 0x4A494847};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(fields[i], expected[i]) << "P" << i + 1;
    // The Dec group's bytes start at 0x62, 0x30 above the RA group's, and end with P16 =
    // 0x7A797877.
    EXPECT_EQ(info.decDrive.maxSpeedFactor, 800u);
    EXPECT_EQ(info.decDrive.p1, 0x62);
    EXPECT_EQ(info.decDrive.p16, 0x7A797877u);
    EXPECT_EQ(info.raMaxSpeed, 80000u);

    const EncoderSettings s = listener.lastSettings();
    EXPECT_EQ(s.format.raFlags, 0x02);
    EXPECT_EQ(s.format.raBitsPerRev, 24);
    EXPECT_EQ(s.format.raRevBits, 12);
    EXPECT_EQ(s.format.decLeadingBits, 1);
    EXPECT_EQ(s.format.decBitsPerRev, 22);
    // Counts per revolution are two to the bits per revolution: 24 bits give 16777216, 22 bits
    // give 4194304.
    EXPECT_EQ(s.raCountsPerRev, 1u << 24);
    EXPECT_EQ(s.decCountsPerRev, 1u << 22);
    EXPECT_EQ(s.calibration.reverseFlags, 0x01);
    EXPECT_EQ(s.calibration.raOffset, 1000u);
    // The Dec offset is unsigned 32-bit, so 0xFFFFFFFF comes out as 4294967295.
    EXPECT_EQ(s.calibration.decOffset, 4294967295u);
}

// Changing the microsteps and the RA bit count leaves the maximum speed at 80000.
TEST_F(Handshake, DerivedScales) {
    ControllerReplies r;
    r.wireFormat[2] = 25;
    r.raMicrosteps = 1000001;
    connect(r);
    EXPECT_EQ(protocol.deviceInfo().raMaxSpeed, 80000u);
    // The half revolution shows in a flip in place from axis position 0.
    command({9, 4});
    Bytes positions{31, 1, 0, 0};
    appendLe32(positions, 0);
    appendLe32(positions, 0);
    reply(positions);
    // Half of 1000001 microsteps comes out as 500000: the half revolution drops its fraction.
    EXPECT_EQ(protocol.targetRaSteps(), 500000);
}

// The link is first brought up with 25 RA bits, then a second handshake is run by hand; its
// settings again report 2^25 = 33554432 counts.
TEST_F(Handshake, CountsPerRevolutionIsTwoToTheBits) {
    ControllerReplies r;
    r.wireFormat[2] = 25;
    connect(r);
    protocol.beginHandshake();
    reply(r.identity());
    ticks(2);
    for (const Bytes& b : {r.handshakeByteReply(), r.handshakeWordReply(), r.axisInfo(), r.driveParameters(),
                           r.encoderFormat(), r.calibration()})
        reply(b);
    EXPECT_EQ(listener.lastSettings().raCountsPerRev, 33554432u);
}

// A handshake-byte reply carrying only the command byte is still taken, with the value stored as
// 0, and the chain goes on.
TEST_F(Handshake, ShortHandshakeByteReplyStoresZero) {
    ControllerReplies r;
    protocol.beginHandshake();
    reply(r.identity());
    ticks(2);
    reply({3});
    reply(r.handshakeWordReply());
    reply(r.axisInfo());
    reply(r.driveParameters());
    reply(r.encoderFormat());
    reply(r.calibration());
    EXPECT_EQ(listener.lastInfo().handshakeByte, 0);
}

TEST_F(Handshake, WrongIdentityDropsTheLink) {
    // A wrong command byte, frames one byte longer and two bytes shorter than the first case, and
    // an empty frame: each is rejected as an unsupported device.
    const Bytes wrongIdentities[] = {{2, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {1, 0, 0, 0}, {}};
    for (const Bytes& identity : wrongIdentities) {
        // Cleared each round so every case expects exactly one status.
        listener.clear();
        protocol.beginHandshake();
        EXPECT_EQ(reply(identity), LinkOutcome::DropLink);
        EXPECT_EQ(listener.statuses(), std::vector<int32_t>{kNotSupported});
        EXPECT_EQ(protocol.state(), ProtocolState::Idle);
    }
}

TEST_F(Handshake, SilentControllerTimesOutOnTheFortiethTick) {
    protocol.beginHandshake();
    // Ticks one to thirty-nine pass quietly; the deadline counts from beginHandshake.
    EXPECT_EQ(ticks(39), LinkOutcome::NoAction);
    EXPECT_TRUE(listener.statuses().empty());
    EXPECT_EQ(tick(), LinkOutcome::DropLink);
    EXPECT_EQ(listener.statuses(), std::vector<int32_t>{kCannotConnect});
    EXPECT_EQ(port.frames.size(), 1u);  // no request is sent a second time
    // Once dropped, the protocol is Idle and further ticks neither report nor send.
    EXPECT_EQ(ticks(100), LinkOutcome::NoAction);
}

// A chain that stalls late - the deadline falling into the pause, or no calibration reply -
// ends at the deadline too, instead of leaving the operator on "Connecting..." for ever.
TEST_F(Handshake, DeadlineCoversThePauseAndTheCalibrationRequestHasItsOwnAllowance) {
    ControllerReplies r;
    protocol.beginHandshake();
    ticks(39);
    reply(r.identity());
    // Identity came at tick 39; tick 40 falls inside the pause and still ends the handshake.
    EXPECT_EQ(tick(), LinkOutcome::DropLink);
    EXPECT_EQ(listener.statuses(), std::vector<int32_t>{kCannotConnect});

    // A slow but conforming controller: the chain's replies come late, the calibration
    // request still gets forty ticks from the moment it is sent.
    const auto chainUntilCalibration = [&](int ticksBeforeEachReply) {
        listener.clear();
        protocol.beginHandshake();
        reply(r.identity());
        ticks(2);
        for (const Bytes& b : {r.handshakeByteReply(), r.handshakeWordReply(), r.axisInfo(),
                               r.driveParameters(), r.encoderFormat()}) {
            ticks(ticksBeforeEachReply);
            reply(b);
        }
        EXPECT_EQ(protocol.state(), ProtocolState::AwaitCalibration);
    };
    // Two pause ticks plus five replies seven ticks apart use 37 ticks; another 39 would overrun
    // the chain's forty, yet calibration still succeeds because its request has a fresh allowance.
    chainUntilCalibration(7);  // 37 of the chain's 40 ticks gone
    EXPECT_EQ(ticks(39), LinkOutcome::NoAction);
    EXPECT_EQ(reply(r.calibration()), LinkOutcome::LinkUp);
    EXPECT_EQ(listener.connectedCount(), 1);

    // With no delays the calibration request goes out at tick two, and the drop comes exactly
    // forty ticks after it.
    chainUntilCalibration(0);
    EXPECT_EQ(ticks(39), LinkOutcome::NoAction);
    EXPECT_EQ(tick(), LinkOutcome::DropLink);
    EXPECT_EQ(listener.statuses(), std::vector<int32_t>{kCannotConnect});
    EXPECT_EQ(listener.connectedCount(), 0);
}

TEST_F(Handshake, ShortReplyIsNotTakenAndTheRightOneStillIs) {
    ControllerReplies r;
    protocol.beginHandshake();
    reply(r.identity());
    ticks(2);
    reply(r.handshakeByteReply());
    reply(r.handshakeWordReply());
    // A 27-byte frame is too short; the state stays AwaitAxisInfo so the proper reply that follows
    // is taken.
    reply(Bytes(27, 0xEE));  // too short for the axis information
    EXPECT_EQ(protocol.state(), ProtocolState::AwaitAxisInfo);
    reply(r.axisInfo());
    reply(r.driveParameters());
    reply(r.encoderFormat());
    EXPECT_EQ(reply(r.calibration()), LinkOutcome::LinkUp);
    EXPECT_EQ(listener.lastInfo().raGearRatio, 144u);
}

// Frames that arrive when no reply is awaited, whether Offline or Idle, cause no request and no
// listener call.
TEST_F(Handshake, FramesWithoutHandlerAreDropped) {
    reply({1, 2, 3});  // Offline
    EXPECT_EQ(protocol.state(), ProtocolState::Offline);
    connect();
    reply({1, 2, 3});  // Idle
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);
    EXPECT_TRUE(port.frames.empty());
    EXPECT_TRUE(listener.calls().empty());
}

}  // namespace
}  // namespace qv2::testing
