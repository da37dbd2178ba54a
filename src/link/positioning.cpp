// Positioning with meridian-flip handling, the flip in place and the pier side. What each
// request is and which reply it awaits: controller_contract.h.
//
// [30] motion status, at least 4 bytes      [31] axis positions, at least 12 bytes
//   2  RA axis state  } above 2: the axis     4..7   RA axis position
//   3  Dec axis state } still moves           8..11  Dec axis position
// Payload offsets, little-endian. The goto [37] and set-axis-positions [32] requests carry
// absolute axis positions in microsteps. d, the target's right ascension minus the local
// sidereal time wrapped into -12..12 hours, is the negative hour angle.

#include <cstdint>

#include "link/channel_messages.h"
#include "link/controller_contract.h"
#include "link/controller_protocol.h"
#include "model/status.h"

namespace qv2 {

namespace {
constexpr uint8_t kAxisMoving = 2;  // axis states above this mean "still moving"

// Truncation toward zero; a value outside int32 gives INT32_MIN instead of undefined behaviour.
int32_t truncateToInt32(double v) {
    return (v > -2147483649.0 && v < 2147483648.0) ? static_cast<int32_t>(v) : INT32_MIN;
}
}  // namespace

double ControllerProtocol::hourOffset() const {
    double d = targetRaHours_ - sky_.localSiderealTime();
    if (d > 12) d -= 24;
    if (d < -12) d += 24;
    return d;
}

void ControllerProtocol::computeRaTarget(bool westSide, double d) {
    targetRaSteps_ =
        westSide ? truncateToInt32((6 - d) * raStepsPerHour_) : truncateToInt32(-((d + 6) * raStepsPerHour_));
}

void ControllerProtocol::computeAxisTargets(bool westSide, double d) {
    targetWestSide_ = westSide;
    computeRaTarget(westSide, d);
    const double dec = (90 - targetDecDegrees_) * decStepsPer15Degrees_ / 15;
    targetDecSteps_ = truncateToInt32(westSide ? -dec : dec);
}

void ControllerProtocol::sendGoto() {
    enter(ProtocolState::AwaitMoveAccepted);
    sendTwoValueFrame(request::kGoto, 1, kBothAxesMask, targetRaSteps_, targetDecSteps_);
}

void ControllerProtocol::startGoto(bool westSide, double d) {
    computeAxisTargets(westSide, d);
    moveKind_ = MoveKind::TwoPassGoto;
    passCount_ = 0;
    motionStopped_ = false;
    sendGoto();
    listener_.showStatus(code(StatusCode::Positioning));
}

void ControllerProtocol::startPositioning(int32_t raArcsec, int32_t decArcsec) {
    targetRaHours_ = raArcsec / 54000.0;
    targetDecDegrees_ = decArcsec / 3600.0;
    hasTarget_ = true;
    if (pierSide_ != PierSide::WestSide && pierSide_ != PierSide::EastSide) {
        listener_.askMeridianFlip(1);  // a flip was interrupted: only "with flip" or cancel
        return;
    }
    const double d = hourOffset();
    if (pierSide_ == PierSide::WestSide) {
        if (d >= 0) {
            startGoto(true, d);
        } else {
            listener_.askMeridianFlip(d >= -2 ? 2 : 4);
        }
    } else {
        if (d <= 0) {
            startGoto(false, d);
        } else {
            listener_.askMeridianFlip(d <= 2 ? 3 : 5);
        }
    }
}

void ControllerProtocol::answerMeridianFlip(uint8_t choice) {
    if (choice == kCancelPositioning) return;
    // Without a target there is nothing to position to; moving the mount to whatever the
    // fields happen to hold is not acceptable.
    if (!hasTarget_) return;
    bool westSide;
    if (choice == kWithFlip && pierSide_ == PierSide::EastSide) {
        pierSide_ = PierSide::FlipToWest;
        westSide = true;
    } else if (choice == kWithFlip && pierSide_ == PierSide::WestSide) {
        pierSide_ = PierSide::FlipToEast;
        westSide = false;
    } else {
        westSide = pierSide_ == PierSide::WestSide || pierSide_ == PierSide::FlipToWest;
    }
    startGoto(westSide, hourOffset());  // the time spent answering counts
}

void ControllerProtocol::setPierSide(uint8_t mode) {
    const uint32_t quarterRa = deviceInfo_.raMicrosteps / 4;
    const uint32_t quarterDec = deviceInfo_.decMicrosteps / 4;
    switch (mode) {
        case 1:
            pierSide_ = PierSide::EastSide;
            sendTwoValueFrame(request::kSetAxisPositions, 1, kBothAxesMask,
                              static_cast<int32_t>(0u - quarterRa), static_cast<int32_t>(quarterDec));
            return;
        case 3:
            pierSide_ = PierSide::WestSide;
            sendTwoValueFrame(request::kSetAxisPositions, 1, kBothAxesMask, static_cast<int32_t>(quarterRa),
                              static_cast<int32_t>(0u - quarterDec));
            return;
        case 2:
        case 4: {
            pierSide_ = mode == 2 ? PierSide::FlipToEast : PierSide::FlipToWest;
            motionStopped_ = false;
            enter(ProtocolState::AwaitAxisPositions);
            send({request::kAxisPositions, 1, kBothAxesMask});
            return;
        }
        default:
            return;
    }
}

void ControllerProtocol::handleMotionReply(const Reply& r) {
    switch (state_) {
        case ProtocolState::AwaitMoveAccepted:
            enterPause(kMotionPollTicks, ProtocolState::PollMotion);
            return;
        case ProtocolState::AwaitMotionStatus: {
            // A reply too short to hold both axis states says nothing about standstill: keep
            // watching the motion rather than take it as finished.
            const bool moving = !r.has(replyLengthOf(request::kMotionStatus)) || r.payload[2] > kAxisMoving ||
                                r.payload[3] > kAxisMoving;
            if (moving) {
                enterPause(kMotionPollTicks, ProtocolState::PollMotion);
                return;
            }
            if (motionStopped_) {
                // Stopped by the operator: no second pass. A flip stays unfinished, and the
                // next positioning asks about it.
                enter(ProtocolState::Idle);
                return;
            }
            if (moveKind_ == MoveKind::TwoPassGoto && passCount_ == 0) {
                // Second pass: the sky has turned while the first one ran.
                computeRaTarget(targetWestSide_, hourOffset());
                passCount_ = 1;
                sendGoto();
                return;
            }
            finishMotion();
            return;
        }
        case ProtocolState::AwaitAxisPositions: {
            if (!r.has(replyLengthOf(request::kAxisPositions))) {
                // Without both positions there is no target for the flip; the pier side stays
                // "flip under way", as after any interrupted flip.
                enter(ProtocolState::Idle);
                listener_.showStatus(code(StatusCode::ErrorCommunication));
                return;
            }
            if (motionStopped_) {  // stopped before the flip began: it does not begin
                enter(ProtocolState::Idle);
                return;
            }
            const uint32_t ra = getLe32(r.payload + 4);
            const uint32_t dec = getLe32(r.payload + 8);
            const uint32_t target =
                pierSide_ == PierSide::FlipToEast ? ra - raHalfRevolution_ : ra + raHalfRevolution_;
            targetRaSteps_ = static_cast<int32_t>(target);
            targetDecSteps_ = static_cast<int32_t>(0u - dec);
            moveKind_ = MoveKind::FlipInPlace;
            passCount_ = 0;
            sendGoto();
            return;
        }
        default:
            return;
    }
}

void ControllerProtocol::finishMotion() {
    if (pierSide_ == PierSide::FlipToEast) pierSide_ = PierSide::EastSide;
    if (pierSide_ == PierSide::FlipToWest) pierSide_ = PierSide::WestSide;
    enter(ProtocolState::Idle);
    listener_.showStatus(code(StatusCode::Ready));
}

}  // namespace qv2
