/*
 * Builds the payloads a controller would answer during the handshake, wraps them as device frames
 * for the protocol, and unpacks the host frames FrameRecorder captured. connect feeds the replies
 * in a fixed order and then clears the port and listener records, so a test sees only what follows
 * the link coming up.
 */
#include "support/protocol_fixture.h"

namespace qv2::testing {

// Each host frame must be 0xAA, then a length byte equal to the payload size, so a 5-byte frame
// needs f[1] == 3. A mismatch is a non-fatal failure, and the payload is still returned.
std::vector<Bytes> FrameRecorder::payloads() const {
    std::vector<Bytes> out;
    for (const Bytes& f : frames) {
        EXPECT_GE(f.size(), 2u);
        EXPECT_EQ(f[0], 0xAA);
        EXPECT_EQ(f[1], f.size() - 2);
        out.emplace_back(f.begin() + 2, f.end());
    }
    return out;
}

// Lowest byte first: 0x01020304 appends 04 03 02 01.
void appendLe32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

namespace {
void appendLe16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void appendDriveGroup(Bytes& b, uint16_t maxSpeedFactor, uint8_t seed) {
    appendLe16(b, maxSpeedFactor);
    // After the factor come 25 filler bytes, seed+2 through seed+26, so each group is 27 bytes;
    // seed 0x30 gives 0x32 to 0x4A.
    for (int i = 2; i < 27; ++i) b.push_back(static_cast<uint8_t>(seed + i));
}
}  // namespace

Bytes ControllerReplies::identity() const {
    Bytes b{1};
    appendLe32(b, identWord);
    return b;
}
Bytes ControllerReplies::handshakeByteReply() const { return {3, handshakeByte}; }
Bytes ControllerReplies::handshakeWordReply() const {
    Bytes b{2};
    appendLe32(b, handshakeWord);
    return b;
}
Bytes ControllerReplies::axisInfo() const {
    Bytes b{20, 0, 0x11};
    appendLe32(b, raGearRatio);
    appendLe32(b, raMicrosteps);
    appendLe32(b, raBaseSpeed);
    b.push_back(0x22);
    appendLe32(b, decGearRatio);
    appendLe32(b, decMicrosteps);
    appendLe32(b, decBaseSpeed);
    return b;
}
Bytes ControllerReplies::driveParameters() const {
    Bytes b{21, 0, motorReverse, motorReverseCompanion};
    appendDriveGroup(b, raMaxSpeedFactor, 0x30);
    appendDriveGroup(b, decMaxSpeedFactor, 0x60);
    return b;
}
Bytes ControllerReplies::encoderFormat() const {
    Bytes b{23};
    b.insert(b.end(), wireFormat, wireFormat + 8);
    return b;
}
// Ten bytes in all; the default decOffset of 4294967295 encodes as FF FF FF FF.
Bytes ControllerReplies::calibration() const {
    Bytes b{123, reverseFlags};
    appendLe32(b, raOffset);
    appendLe32(b, decOffset);
    return b;
}

LinkOutcome ProtocolFixture::reply(const Bytes& payload) {
    Bytes frame{0x55, static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The length passed is the payload's, not the frame's, and the uint8_t cast means payloads
    // must stay within 255 bytes.
    return protocol.handleDeviceFrame(frame.data(), static_cast<uint8_t>(payload.size()));
}

LinkOutcome ProtocolFixture::tick() { return protocol.handleTick(); }

LinkOutcome ProtocolFixture::ticks(int n) {
    LinkOutcome first = LinkOutcome::NoAction;
    // All n ticks run even after an outcome is found; outcomes NoAction, A, B return A.
    for (int i = 0; i < n; ++i) {
        const LinkOutcome o = tick();
        if (first == LinkOutcome::NoAction) first = o;
    }
    return first;
}

void ProtocolFixture::command(std::initializer_list<uint8_t> codeAndArguments) {
    // For example, command({5, 1, 2}) sends 0x83 5 1 2.
    Bytes message{static_cast<uint8_t>(0x80 | codeAndArguments.size())};
    message.insert(message.end(), codeAndArguments.begin(), codeAndArguments.end());
    protocol.handleCommand(message.data(), message.size());
}

void ProtocolFixture::connect(const ControllerReplies& r) {
    protocol.beginHandshake();
    EXPECT_EQ(reply(r.identity()), LinkOutcome::NoAction);
    ticks(2);
    reply(r.handshakeByteReply());
    reply(r.handshakeWordReply());
    reply(r.axisInfo());
    reply(r.driveParameters());
    reply(r.encoderFormat());
    EXPECT_EQ(reply(r.calibration()), LinkOutcome::LinkUp);
    port.frames.clear();
    listener.clear();
}

Bytes ProtocolFixture::lastPayload() const {
    const auto p = port.payloads();
    return p.empty() ? Bytes{} : p.back();
}

}  // namespace qv2::testing
