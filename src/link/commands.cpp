// Operator commands (channel codes 4 to 16) and the replies to them. What each request is
// and which reply it awaits: controller_contract.h.
//
// [122] encoder counts, at least 9 bytes (payload offsets, little-endian)
//   1..4  RA count, unsigned
//   5..8  Dec count, unsigned
// Arcseconds = count x 1296000 / 2^bits per revolution (the link's current format).

#include <algorithm>
#include <climits>
#include <cmath>

#include "link/channel_messages.h"
#include "link/controller_contract.h"
#include "link/controller_protocol.h"
#include "model/status.h"

namespace qv2 {

namespace {

// Sixty-fourths of the base speed for the speed indices 0 to 6.
constexpr int32_t kManualSpeedTable[7] = {21, 42, 64, 85, 106, 128, 256};
constexpr int32_t kUnknownAxisBaseSpeed = 200;
constexpr int32_t kUnknownAxisMaxSpeed = 200000;

// Payload bytes (after the code) each command needs; shorter messages are dropped.
size_t argumentBytes(uint8_t code) {
    // Counts only the argument bytes after the code byte. Both handleCommand and executeCommand
    // require length - 2 (header and code) to reach this, so a StartMove needs a message of at
    // least 4 bytes. Codes that return 0 (store settings, read settings, unlisted codes) pass with
    // the code alone.
    switch (static_cast<CommandCode>(code)) {
        case CommandCode::StartMove:
        case CommandCode::SetMotorReverse:
        case CommandCode::AnswerMeridianFlip:
            return 2;
        case CommandCode::StopMove:
        case CommandCode::SetTracking:
        case CommandCode::SetPierSide:
        case CommandCode::ReadEncoders:
        case CommandCode::ReadEncodersSilent:
            return 1;
        case CommandCode::WriteEncoderFormat:
        case CommandCode::SendValuePair:
        case CommandCode::StartPositioning:
            return 8;
        case CommandCode::WriteEncoderCalibration:
            return 9;
        case CommandCode::SetMonitor:
            return 5;
        default:
            return 0;
    }
}

// An unlisted direction yields mask 0, which dropDeferredMotion then matches against no axis.
uint8_t axisMask(int32_t direction) {
    switch (direction) {
        case kNorth:
        case kSouth:
            return kDecAxisMask;
        case kWest:
        case kEast:
            return kRaAxisMask;
        case kAllAxes:
            return kBothAxesMask;
        default:
            return 0;
    }
}

}  // namespace

// (count x 1296000) / 2^bits, keeping the low 32 bits of the quotient.
uint32_t ControllerProtocol::countsToArcsec(uint32_t count, uint8_t bitsPerRev) {
    // The product is taken in 64 bits, so even 2^32-1 counts times 1296000 cannot overflow, and
    // the shift is taken modulo 64 to stay defined. Example: count 8388608 at 24 bits gives
    // 8388608 x 1296000 / 16777216 = 648000 arcseconds, half a revolution.
    return static_cast<uint32_t>((uint64_t{count} * 1296000u) / (uint64_t{1} << (bitsPerRev % 64)));
}

// Example: with a base speed of 100, index 2 gives floor(100 x 64 / 64) = 100 and index 6 gives
// 400. From index 7 the curve rises from about four times base towards the axis maximum, which
// index 31 reaches exactly (x = 1).
int32_t ControllerProtocol::manualSpeed(int32_t direction, int32_t speedIndex) const {
    // The controller's speeds are unsigned; a magnitude beyond the largest signed speed is
    // clamped before the sign is applied, so that absurd values never reverse a direction.
    double base = kUnknownAxisBaseSpeed;
    double max = kUnknownAxisMaxSpeed;
    if (direction == kNorth || direction == kSouth) {
        base = deviceInfo_.decBaseSpeed;
        max = deviceInfo_.decMaxSpeed;
    } else if (direction == kWest || direction == kEast) {
        base = deviceInfo_.raBaseSpeed;
        max = deviceInfo_.raMaxSpeed;
    }
    double magnitude;
    if (speedIndex >= 0 && speedIndex <= 6) {
        magnitude = std::floor(base * kManualSpeedTable[speedIndex] / 64);
    } else {
        // Continues where the table ends (4 x base at index 6) and reaches the maximum at 31.
        const double x = std::pow((speedIndex - 6) / 25.0, 1.5);
        magnitude = std::trunc(x * max + (1 - x) * 4.0 * base);
    }
    // The clamp keeps the magnitude non-negative and within int32, so negating it below cannot
    // overflow.
    const int32_t speed = static_cast<int32_t>(std::clamp(magnitude, 0.0, double(INT32_MAX)));
    int32_t signedSpeed = speed;
    // South and east run negative. North and south flip once more on the east pier side, so a
    // south move there comes out positive.
    if (direction == kSouth || direction == kEast) signedSpeed = -signedSpeed;
    if ((direction == kNorth || direction == kSouth) && pierSide_ == PierSide::EastSide)
        signedSpeed = -signedSpeed;
    return signedSpeed;
}

// message[0] is the channel header and message[1] the command code. A stop never waits in the
// queue; a monitor setting takes effect at once and only pulls in queued work when nothing else
// holds the line. Value pairs are accepted but do nothing.
void ControllerProtocol::handleCommand(const uint8_t* message, size_t length) {
    if (length < 2) return;
    const uint8_t command = message[1];
    if (length - 2 < argumentBytes(command)) return;
    switch (static_cast<CommandCode>(command)) {
        case CommandCode::StopMove:  // needs no reply: never waits behind one
            executeCommand(message, length);
            useFreeLine();
            return;
        case CommandCode::SetMonitor:
            setMonitor(static_cast<int32_t>(getLe32(message + 2)), message[6] != 0);
            if (!awaitingReply() && deferred_.empty()) useFreeLine();
            return;
        case CommandCode::SendValuePair:
            return;
        case CommandCode::StoreSettings:
            // Refused, not deferred, while the state machine has an exchange under way.
            if (state_ != ProtocolState::Idle) {
                listener_.showStatus(code(StatusCode::ErrorCommunication));
                return;
            }
            break;
        default:
            break;
    }
    // A command queues behind any earlier deferred one even when no reply is pending, so commands
    // reach the controller in the order they were given. A full queue drops the command and
    // reports a communication error.
    if (awaitingReply() || !deferred_.empty()) {
        if (!deferred_.push(message, length)) listener_.showStatus(code(StatusCode::ErrorCommunication));
        return;
    }
    executeCommand(message, length);
    useFreeLine();
}

// After a stop, queued work that would set the mount moving again is discarded: moves on a stopped
// axis or on all axes, every positioning, every meridian-flip answer except a cancel, and the
// in-place pier flips (2 and 4). Example: stopping north (Dec mask) keeps a queued east move (RA).
void ControllerProtocol::dropDeferredMotion(uint8_t stopDirection) {
    const uint8_t stopped = axisMask(stopDirection);
    deferred_.removeIf([stopped](const uint8_t* m, size_t) {
        switch (static_cast<CommandCode>(m[1])) {
            case CommandCode::StartMove:
                return m[2] == kAllAxes || (axisMask(m[2]) & stopped) != 0;
            case CommandCode::StartPositioning:
                return true;
            case CommandCode::AnswerMeridianFlip:
                return m[2] != kCancelPositioning;
            case CommandCode::SetPierSide:
                return m[2] == 2 || m[2] == 4;  // the flips in place
            default:
                return false;
        }
    });
}

// Lengths are checked again because deferred messages arrive here later, straight from the queue.
void ControllerProtocol::executeCommand(const uint8_t* message, size_t length) {
    const uint8_t command = message[1];
    const uint8_t* args = message + 2;
    if (length < 2 || length - 2 < argumentBytes(command)) return;

    switch (static_cast<CommandCode>(command)) {
        case CommandCode::StoreSettings: {
            if (state_ != ProtocolState::Idle) {
                listener_.showStatus(code(StatusCode::ErrorCommunication));
                return;
            }
            enter(ProtocolState::AwaitSettingsStored);
            send({request::kStoreSettings, 1});
            return;
        }
        case CommandCode::StartMove: {
            const int32_t direction = args[0];
            const int32_t speed = manualSpeed(direction, args[1]);
            if (direction == kNorth || direction == kSouth) decManualSpeed_ = speed;
            if (direction == kWest || direction == kEast) raManualSpeed_ = speed;
            sendValueFrame(request::kManualMove, 0, axisMask(direction == kAllAxes ? -1 : direction), speed);
            listener_.showStatus(code(StatusCode::ManualMovement));
            return;
        }
        case CommandCode::StopMove: {
            motionStopped_ = true;
            const uint8_t stopped = axisMask(args[0]);
            if (stopped & kRaAxisMask) raManualSpeed_ = 0;
            if (stopped & kDecAxisMask) decManualSpeed_ = 0;
            dropDeferredMotion(args[0]);
            send({request::kStop, 0, axisMask(args[0])});
            listener_.showStatus(code(StatusCode::Ready));
            return;
        }
        case CommandCode::SetTracking: {
            tracking_ = args[0] != 0;
            send({request::kTracking, 0, args[0]});
            return;
        }
        case CommandCode::SetMotorReverse: {
            // The motor-reverse request has no reply, so the state machine is returned to Idle
            // before sending.
            enter(ProtocolState::Idle);
            send({request::kMotorReverse, 0, kBothAxesMask, args[0], args[1]});
            return;
        }
        case CommandCode::SetPierSide:
            setPierSide(args[0]);
            return;
        case CommandCode::WriteEncoderFormat: {
            // format_ is what reportEncoderCounts later converts counts with; formatSerial_
            // changes on each write so a change of format can be noticed.
            format_ = fromWireOrder(args);
            ++formatSerial_;
            enter(ProtocolState::Idle);
            // Request payload is the code, 1, then the eight format bytes as they arrived in the
            // command.
            uint8_t payload[10] = {request::kWriteEncoderFormat, 1};
            for (int i = 0; i < 8; ++i) payload[2 + i] = args[i];
            send(payload, sizeof payload);
            return;
        }
        case CommandCode::ReadEncoders: {
            // Read modes 0, 1 and 2 choose requests 122, 125 and 126. The state is entered before
            // sending, because the state alone tells what the next device frame answers.
            enter(ProtocolState::AwaitEncoderCounts);
            readMode_ = args[0];
            static constexpr uint8_t kReadRequest[3] = {request::kReadEncoders, request::kReadEncodersMode1,
                                                        request::kReadEncodersMode2};
            if (readMode_ <= 2) send({kReadRequest[readMode_], 1});
            return;
        }
        case CommandCode::ReadEncodersSilent: {
            // silentReplyOwed_ and the option byte are set before the request goes out, so they
            // are in place when the reply is handled.
            enter(ProtocolState::AwaitSilentCounts);
            silentReplyOwed_ = true;
            silentReadOption_ = args[0];
            send({request::kReadEncoders, 1});
            return;
        }
        case CommandCode::SendValuePair:
            return;
        case CommandCode::WriteEncoderCalibration: {
            // The calibration is recorded locally first, then forwarded byte for byte: flags, then
            // the two little-endian offsets.
            calibration_.reverseFlags = args[0];
            calibration_.raOffset = getLe32(args + 1);
            calibration_.decOffset = getLe32(args + 5);
            enter(ProtocolState::AwaitCalibrationWritten);
            uint8_t payload[11] = {request::kWriteEncoderCalibration, 1};
            for (int i = 0; i < 9; ++i) payload[2 + i] = args[i];
            send(payload, sizeof payload);
            return;
        }
        case CommandCode::StartPositioning:
            startPositioning(static_cast<int32_t>(getLe32(args)), static_cast<int32_t>(getLe32(args + 4)));
            return;
        case CommandCode::AnswerMeridianFlip:
            answerMeridianFlip(args[0]);
            return;
        case CommandCode::ReadSettings: {
            if (state_ != ProtocolState::Idle) {  // a positioning is followed: not now
                listener_.showStatus(code(StatusCode::ErrorCommunication));
                return;
            }
            // rereading_ and the tick budget must be set before the first request of the settings
            // reread, which then continues from AwaitDriveParameters.
            rereading_ = true;
            rereadTicksLeft_ = kReadSettingsTicks;
            enter(ProtocolState::AwaitDriveParameters);
            send({request::kDriveParameters});
            return;
        }
        default:
            return;  // codes outside 4..16, e.g. a connect of the wrong length
    }
}

// The reply's meaning comes only from the current state. Settings stored and calibration written
// only report success; in every other state this does nothing.
void ControllerProtocol::handleCommandReply(const Reply& r) {
    switch (state_) {
        case ProtocolState::AwaitSettingsStored:
            enter(ProtocolState::Idle);
            listener_.showStatus(code(StatusCode::ParametersStored));
            return;
        case ProtocolState::AwaitCalibrationWritten:
            enter(ProtocolState::Idle);
            listener_.showStatus(code(StatusCode::CalibrationUpdated));
            return;
        case ProtocolState::AwaitEncoderCounts:
            enter(ProtocolState::Idle);
            // Only a mode 0 read (request 122) is turned into positions; replies to 125 and 126
            // just return the link to Idle.
            if (readMode_ == 0) reportEncoderCounts(r);
            return;
        default:
            return;
    }
}

void ControllerProtocol::reportEncoderCounts(const Reply& r) {
    // A reply too short to hold both counts is not a reading: say so rather than show
    // positions made of bytes the controller never sent.
    if (!r.has(replyLengthOf(request::kReadEncoders))) {
        listener_.showStatus(code(StatusCode::ErrorCommunication));
        return;
    }
    EncoderPositions positions;
    positions.valid = 1;
    // Both counts are unsigned, and each is converted with its own axis's bits per revolution from
    // format_.
    const uint32_t ra = getLe32(r.payload + 1);
    const uint32_t dec = getLe32(r.payload + 5);
    positions.raCount = ra;
    positions.decCount = dec;
    positions.raArcsec = countsToArcsec(ra, format_.raBitsPerRev);
    positions.decArcsec = countsToArcsec(dec, format_.decBitsPerRev);
    listener_.onEncoderPositions(positions);
}

}  // namespace qv2
