// The connection handshake: the chain of requests that identifies the controller and reads
// its configuration, and what is kept of the replies.
//
// The requests go out in the order 1, 3, 2, 20, 21, 23, 123, each after the previous reply,
// with a two-tick pause between the identity reply and [3]. A reply shorter than its layout is
// not taken: the link keeps waiting, and the deadline ends a controller that never sends a
// whole one. Reply layouts, by payload offset (multi-byte values little-endian):
//
//   [1] identity, exactly 5 bytes
//     0        1; anything else is not a supported device
//     1..4     identWord
//   [3] handshake byte, any length
//     1        handshakeByte (0 when the reply is shorter)
//   [2] handshake word, at least 5 bytes
//     1..4     handshakeWord
//   [20] axis information, at least 28 bytes
//     2        raAxisByte
//     3..6     raGearRatio
//     7..10    raMicrosteps
//     11..14   raBaseSpeed
//     15       decAxisByte
//     16..27   decGearRatio, decMicrosteps, decBaseSpeed
//   [21] drive parameters, at least 58 bytes
//     2        motorReverse (bit 0 RA, bit 1 Dec)
//     3        motorReverseCompanion
//     4..30    RA drive group
//     31..57   Dec drive group
//   drive group, 27 bytes (offsets in the group)
//     0..1     maxSpeedFactor
//     2        P1            3..4   P2       5..6   P3       7..8   P4      9..10  P5
//     11..17   P6 to P12, a byte each
//     18..19   P13           20..21 P14      22     P15      23..26 P16
//   [23] encoder format, at least 9 bytes
//     1..4     raFlags, raLeadingBits, raBitsPerRev, raRevBits
//     5..8     the same for Dec
//   [123] encoder calibration, at least 10 bytes
//     1        reverseFlags
//     2..5     raOffset
//     6..9     decOffset

#include <cstring>

#include "link/channel_messages.h"
#include "link/controller_contract.h"
#include "link/controller_protocol.h"
#include "link/frames.h"
#include "model/status.h"

namespace qv2 {

namespace {
constexpr size_t kDriveGroupLength = 27;
constexpr uint8_t kSupportedIdentity = 1;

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

uint64_t powerOfTwo(uint8_t bits) {
    return uint64_t{1} << (bits % 64);
}
}  // namespace

void ControllerProtocol::beginHandshake() {
    resetConversation();
    pierSide_ = PierSide::EastSide;
    calibration_ = EncoderCalibration{};
    handshakeTicksLeft_ = kHandshakeDeadlineTicks;
    stateAfterPause_ = ProtocolState::Idle;
    enter(ProtocolState::AwaitIdentity);
    send({request::kIdentify});
}

bool ControllerProtocol::inHandshake() const {
    if (state_ == ProtocolState::Pause) return stateAfterPause_ == ProtocolState::AwaitHandshakeByte;
    return state_ >= ProtocolState::AwaitIdentity && state_ <= ProtocolState::AwaitCalibration;
}

LinkOutcome ControllerProtocol::handleHandshakeReply(const Reply& r) {
    const uint8_t* p = r.payload;
    switch (state_) {
        case ProtocolState::AwaitIdentity: {
            if (r.length != replyLengthOf(request::kIdentify) || p[0] != kSupportedIdentity) {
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
            send({request::kHandshakeWord});
            return LinkOutcome::NoAction;
        }
        case ProtocolState::AwaitHandshakeWord: {
            if (!r.has(replyLengthOf(request::kHandshakeWord))) return LinkOutcome::NoAction;
            deviceInfo_.handshakeWord = getLe32(p + 1);
            enter(ProtocolState::AwaitAxisInfo);
            send({request::kAxisInfo});
            return LinkOutcome::NoAction;
        }
        case ProtocolState::AwaitAxisInfo: {
            if (!r.has(replyLengthOf(request::kAxisInfo))) return LinkOutcome::NoAction;
            storeAxisInfo(r);
            enter(ProtocolState::AwaitDriveParameters);
            send({request::kDriveParameters});
            return LinkOutcome::NoAction;
        }
        case ProtocolState::AwaitDriveParameters: {
            if (!r.has(replyLengthOf(request::kDriveParameters))) return LinkOutcome::NoAction;
            storeDriveParameters(r);
            enter(ProtocolState::AwaitEncoderFormat);
            send({request::kEncoderFormat});
            return LinkOutcome::NoAction;
        }
        case ProtocolState::AwaitEncoderFormat: {
            if (!r.has(replyLengthOf(request::kEncoderFormat))) return LinkOutcome::NoAction;
            const EncoderFormat read = fromWireOrder(p + 1);
            if (rereading_ && std::memcmp(&read, &format_, sizeof read) != 0) ++formatSerial_;
            format_ = read;
            enter(ProtocolState::AwaitCalibration);
            if (!rereading_) handshakeTicksLeft_ = kCalibrationReplyTicks;
            send({request::kEncoderCalibration});
            return LinkOutcome::NoAction;
        }
        case ProtocolState::AwaitCalibration: {
            if (!r.has(replyLengthOf(request::kEncoderCalibration))) return LinkOutcome::NoAction;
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
            if (rereading_) {
                rereading_ = false;
                rereadTicksLeft_ = 0;
                listener_.onSettingsRead(deviceInfo_, settings);
                return LinkOutcome::NoAction;
            }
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
