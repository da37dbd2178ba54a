// The connection handshake, the tick-driven deadline and pause, and the dispatch of every
// device frame by protocol state.
//
// Handshake chain (request -> reply layout, payload byte positions):
//   [1]    identity     exactly 5 bytes, byte 0 = 1; 1..4 identWord
//   [3]    handshake    byte 1 handshakeByte when present
//   [2]    handshake    1..4 handshakeWord                                   (>= 5 bytes)
//   [20]   axis info    2 raAxisByte, 3..6 gear ratio, 7..10 microsteps, 11..14 base speed,
//                       15 decAxisByte, 16..27 the same for Dec               (>= 28 bytes)
//   [21]   drive        2 motorReverse, 3 companion, 4..30 RA group, 31..57 Dec group
//   [23]   format       1..8 format bytes in wire order                       (>= 9 bytes)
//   [123]  calibration  1 reverse flags, 2..5 RA offset, 6..9 Dec offset      (>= 10 bytes)
// with a two-tick pause between the identity reply and [3].
//
// A reply shorter than its layout is not taken: the link keeps waiting for the reply, and the
// handshake deadline ends a controller that never sends a whole one.

#include "link/channel_messages.h"
#include "link/controller_protocol.h"
#include "link/frames.h"
#include "model/status.h"

namespace qv2 {

namespace {
constexpr size_t kIdentityReplyLength = 5;
constexpr size_t kHandshakeWordReplyLength = 5;
constexpr size_t kAxisInfoReplyLength = 28;
constexpr size_t kDriveParametersReplyLength = 58;
constexpr size_t kEncoderFormatReplyLength = 9;
constexpr size_t kCalibrationReplyLength = 10;
constexpr size_t kDriveGroupLength = 27;


void readDriveGroup(const uint8_t* g, DriveGroup& d) {
    d.maxSpeedFactor = getLe16(g + 0);
    d.p1 = g[2];
    d.p2 = static_cast<uint16_t>(getLe16(g + 3));
    d.p3 = static_cast<uint16_t>(getLe16(g + 5));
    d.p4 = static_cast<uint16_t>(getLe16(g + 7));
    d.p5 = static_cast<uint16_t>(getLe16(g + 9));
    d.p6 = g[11];
    d.p7 = g[12];
    d.p8 = g[13];
    d.p9 = g[14];
    d.p10 = g[15];
    d.p11 = g[16];
    d.p12 = g[17];
    d.p13 = static_cast<uint16_t>(getLe16(g + 18));
    d.p14 = static_cast<uint16_t>(getLe16(g + 20));
    d.p15 = g[22];
    d.p16 = getLe32(g + 23);
}

uint64_t powerOfTwo(uint8_t bits) { return uint64_t{1} << (bits % 64); }
}  // namespace

ControllerProtocol::ControllerProtocol(iNotificationListener& listener, const iSiderealClock& sky,
                                       iHostFrameWriter& port, const EncoderFormat& initialFormat)
    : listener_(listener), sky_(sky), port_(port), format_(initialFormat) {}

void ControllerProtocol::send(const uint8_t* payload, size_t n) {
    uint8_t frame[kMaxHostFrame];
    port_.writePort(frame, buildFrame(frame, payload, n));
}

void ControllerProtocol::sendValueFrame(int32_t command, int32_t a, int32_t b, int32_t value) {
    uint8_t frame[kMaxHostFrame];
    port_.writePort(frame, buildValueFrame(frame, command, a, b, value));
}

void ControllerProtocol::sendTwoValueFrame(int32_t command, int32_t a, int32_t b, int32_t value1, int32_t value2) {
    uint8_t frame[kMaxHostFrame];
    port_.writePort(frame, buildTwoValueFrame(frame, command, a, b, value1, value2));
}

void ControllerProtocol::beginHandshake() {
    pierSide_ = PierSide::EastSide;
    calibration_ = EncoderCalibration{};
    handshakeTicksLeft_ = kHandshakeDeadlineTicks;
    stateAfterPause_ = ProtocolState::Idle;
    enter(ProtocolState::AwaitIdentity);
    const uint8_t request[] = {1};
    send(request, sizeof request);
}

bool ControllerProtocol::inHandshake() const {
    if (state_ == ProtocolState::Pause) return stateAfterPause_ == ProtocolState::AwaitHandshakeByte;
    return state_ >= ProtocolState::AwaitIdentity && state_ <= ProtocolState::AwaitCalibration;
}

void ControllerProtocol::enterPause(int32_t ticks, ProtocolState after) {
    pauseTicksLeft_ = ticks;
    stateAfterPause_ = after;
    enter(ProtocolState::Pause);
}

LinkOutcome ControllerProtocol::handleTick() {
    if (handshakeTicksLeft_ > 0) {
        --handshakeTicksLeft_;
        // The deadline covers the whole chain, the pause and the calibration reply included:
        // a handshake that stalls anywhere must not leave the operator on "Connecting...".
        // The calibration request has an allowance of its own (set when it goes out), so
        // that a controller whose earlier replies came late is not refused for it.
        if (handshakeTicksLeft_ == 0 && inHandshake()) {
            listener_.showStatus(code(StatusCode::ErrorCannotConnect));
            return LinkOutcome::DropLink;
        }
    }
    if (state_ == ProtocolState::Pause) {
        if (pauseTicksLeft_ > 0) --pauseTicksLeft_;
        if (pauseTicksLeft_ == 0) {
            enter(stateAfterPause_);
            stateAfterPause_ = ProtocolState::Idle;
            resumeAfterPause();
        }
    }
    return LinkOutcome::NoAction;
}

void ControllerProtocol::resumeAfterPause() {
    if (state_ == ProtocolState::AwaitHandshakeByte) {
        const uint8_t request[] = {3};
        send(request, sizeof request);
    } else if (state_ == ProtocolState::PollMotion) {
        enter(ProtocolState::AwaitMotionStatus);
        const uint8_t request[] = {30, 1};
        send(request, sizeof request);
    }
}

LinkOutcome ControllerProtocol::handleDeviceFrame(const uint8_t* frame, uint8_t payloadLength) {
    const Reply r{frame + 2, payloadLength};
    switch (state_) {
        case ProtocolState::Offline:
        case ProtocolState::Idle:
        case ProtocolState::Pause:
        case ProtocolState::AwaitSilentCounts:
        case ProtocolState::PollMotion:
            return LinkOutcome::NoAction;
        case ProtocolState::AwaitIdentity:
        case ProtocolState::AwaitHandshakeByte:
        case ProtocolState::AwaitHandshakeWord:
        case ProtocolState::AwaitAxisInfo:
        case ProtocolState::AwaitDriveParameters:
        case ProtocolState::AwaitEncoderFormat:
        case ProtocolState::AwaitCalibration:
            return handleHandshakeReply(r);
        case ProtocolState::AwaitEncoderCounts:
        case ProtocolState::AwaitCalibrationWritten:
        case ProtocolState::AwaitSettingsStored:
            handleCommandReply(r);
            return LinkOutcome::NoAction;
        case ProtocolState::AwaitMoveAccepted:
        case ProtocolState::AwaitMotionStatus:
        case ProtocolState::AwaitAxisPositions:
            handleMotionReply(r);
            return LinkOutcome::NoAction;
    }
    return LinkOutcome::NoAction;
}

LinkOutcome ControllerProtocol::handleHandshakeReply(const Reply& r) {
    const uint8_t* p = r.payload;
    switch (state_) {
        case ProtocolState::AwaitIdentity: {
            if (r.length != kIdentityReplyLength || p[0] != 1) {
                listener_.showStatus(code(StatusCode::ErrorNotSupportedDevice));
                enter(ProtocolState::Idle);
                return LinkOutcome::DropLink;
            }
            deviceInfo_.identWord = getLe32(p + 1);
            enterPause(kIdentityPauseTicks, ProtocolState::AwaitHandshakeByte);
            return LinkOutcome::NoAction;
        }
        case ProtocolState::AwaitHandshakeByte: {
            deviceInfo_.handshakeByte = r.has(2) ? p[1] : 0;
            enter(ProtocolState::AwaitHandshakeWord);
            const uint8_t request[] = {2};
            send(request, sizeof request);
            return LinkOutcome::NoAction;
        }
        case ProtocolState::AwaitHandshakeWord: {
            if (!r.has(kHandshakeWordReplyLength)) return LinkOutcome::NoAction;
            deviceInfo_.handshakeWord = getLe32(p + 1);
            enter(ProtocolState::AwaitAxisInfo);
            const uint8_t request[] = {20};
            send(request, sizeof request);
            return LinkOutcome::NoAction;
        }
        case ProtocolState::AwaitAxisInfo: {
            if (!r.has(kAxisInfoReplyLength)) return LinkOutcome::NoAction;
            storeAxisInfo(r);
            enter(ProtocolState::AwaitDriveParameters);
            const uint8_t request[] = {21};
            send(request, sizeof request);
            return LinkOutcome::NoAction;
        }
        case ProtocolState::AwaitDriveParameters: {
            if (!r.has(kDriveParametersReplyLength)) return LinkOutcome::NoAction;
            storeDriveParameters(r);
            enter(ProtocolState::AwaitEncoderFormat);
            const uint8_t request[] = {23};
            send(request, sizeof request);
            return LinkOutcome::NoAction;
        }
        case ProtocolState::AwaitEncoderFormat: {
            if (!r.has(kEncoderFormatReplyLength)) return LinkOutcome::NoAction;
            format_ = fromWireOrder(p + 1);
            enter(ProtocolState::AwaitCalibration);
            handshakeTicksLeft_ = kCalibrationReplyTicks;
            const uint8_t request[] = {123};
            send(request, sizeof request);
            return LinkOutcome::NoAction;
        }
        case ProtocolState::AwaitCalibration: {
            if (!r.has(kCalibrationReplyLength)) return LinkOutcome::NoAction;
            calibration_.reverseFlags = p[1];
            calibration_.raOffset = getLe32(p + 2);
            calibration_.decOffset = getLe32(p + 6);
            enter(ProtocolState::Idle);
            handshakeTicksLeft_ = 0;
            deriveAxisScales();
            EncoderSettings settings;
            settings.format = format_;
            settings.raCountsPerRev = raCountsPerRev_;
            settings.decCountsPerRev = decCountsPerRev_;
            settings.calibration = calibration_;
            listener_.onConnected(code(StatusCode::ConnectionEstablished), deviceInfo_, settings);
            return LinkOutcome::LinkUp;
        }
        default:
            return LinkOutcome::NoAction;
    }
}

void ControllerProtocol::storeAxisInfo(const Reply& r) {
    const uint8_t* p = r.payload;
    deviceInfo_.raAxisByte = p[2];
    deviceInfo_.raGearRatio = getLe32(p + 3);
    deviceInfo_.raMicrosteps = getLe32(p + 7);
    deviceInfo_.raBaseSpeed = getLe32(p + 11);
    deviceInfo_.decAxisByte = p[15];
    deviceInfo_.decGearRatio = getLe32(p + 16);
    deviceInfo_.decMicrosteps = getLe32(p + 20);
    deviceInfo_.decBaseSpeed = getLe32(p + 24);
}

void ControllerProtocol::storeDriveParameters(const Reply& r) {
    const uint8_t* p = r.payload;
    deviceInfo_.motorReverse = p[2];
    deviceInfo_.motorReverseCompanion = p[3];
    readDriveGroup(p + 4, deviceInfo_.raDrive);
    readDriveGroup(p + 4 + kDriveGroupLength, deviceInfo_.decDrive);
}

void ControllerProtocol::deriveAxisScales() {
    raStepsPerHour_ = double(deviceInfo_.raMicrosteps) / 24;
    decStepsPer15Degrees_ = double(deviceInfo_.decMicrosteps) / 24;
    raHalfRevolution_ = deviceInfo_.raMicrosteps / 2;
    deviceInfo_.raMaxSpeed = deviceInfo_.raBaseSpeed * deviceInfo_.raDrive.maxSpeedFactor;
    deviceInfo_.decMaxSpeed = deviceInfo_.decBaseSpeed * deviceInfo_.decDrive.maxSpeedFactor;
    raCountsPerRev_ = powerOfTwo(format_.raBitsPerRev);
    decCountsPerRev_ = powerOfTwo(format_.decBitsPerRev);
}

}  // namespace qv2
