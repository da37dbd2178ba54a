// The core of ControllerProtocol: sending requests, the heartbeat's deadline and pause, and
// the dispatch of every device frame by the state that says what it is. The handshake chain is
// in handshake.cpp, the operator commands in commands.cpp, positioning in positioning.cpp.

#include "link/controller_protocol.h"

#include "link/controller_contract.h"
#include "link/frames.h"
#include "model/status.h"

namespace qv2 {

ControllerProtocol::ControllerProtocol(iNotificationListener& listener, const iSiderealClock& sky,
                                       iHostFrameWriter& port, const EncoderFormat& initialFormat,
                                       const iLinkClock& clock)
    : listener_(listener), sky_(sky), port_(port), clock_(clock), format_(initialFormat) {}

bool ControllerProtocol::awaitingReply() const {
    if (sideRequest_ != SideRequest::None) return true;
    switch (state_) {
        case ProtocolState::Offline:
        case ProtocolState::Idle:
        case ProtocolState::Pause:
        case ProtocolState::PollMotion:
            return false;
        case ProtocolState::AwaitSilentCounts:
            return silentReplyOwed_;
        case ProtocolState::AwaitEncoderCounts:
            return readMode_ <= 2;  // an unknown mode sends nothing, so nothing is owed
        default:
            return true;
    }
}

bool ControllerProtocol::followingMotion() const {
    switch (state_) {
        case ProtocolState::AwaitMoveAccepted:
        case ProtocolState::AwaitMotionStatus:
        case ProtocolState::PollMotion:
            return true;
        case ProtocolState::Pause:
            return stateAfterPause_ == ProtocolState::PollMotion;
        default:
            return false;
    }
}

void ControllerProtocol::useFreeLine() {
    uint8_t message[kMaxChannelMessage];
    size_t length = 0;
    while (!awaitingReply() && deferred_.pop(message, length)) executeCommand(message, length);
    if (awaitingReply() || !deferred_.empty()) return;
    if (state_ == ProtocolState::PollMotion) {  // the poll fell due while a side request ran
        resumeAfterPause();
        return;
    }
    sendMonitorRequestIfDue();
}

void ControllerProtocol::send(const uint8_t* payload, size_t n) {
    uint8_t frame[kMaxHostFrame];
    port_.writePort(frame, buildFrame(frame, payload, n));
}

void ControllerProtocol::send(std::initializer_list<uint8_t> payload) {
    send(payload.begin(), payload.size());
}

void ControllerProtocol::sendValueFrame(int32_t command, int32_t a, int32_t b, int32_t value) {
    uint8_t frame[kMaxHostFrame];
    port_.writePort(frame, buildValueFrame(frame, command, a, b, value));
}

void ControllerProtocol::sendTwoValueFrame(int32_t command, int32_t a, int32_t b, int32_t value1,
                                           int32_t value2) {
    uint8_t frame[kMaxHostFrame];
    port_.writePort(frame, buildTwoValueFrame(frame, command, a, b, value1, value2));
}

void ControllerProtocol::enterPause(int32_t ticks, ProtocolState after) {
    pauseTicksLeft_ = ticks;
    stateAfterPause_ = after;
    enter(ProtocolState::Pause);
}

LinkOutcome ControllerProtocol::handleTick() {
    if (rereadTicksLeft_ > 0 && --rereadTicksLeft_ == 0 && rereading_) {
        rereading_ = false;
        enter(ProtocolState::Idle);
        listener_.showStatus(code(StatusCode::ErrorCommunication));
    }
    // A reply the controller never sends must not hold waiting commands or the monitor off
    // the line for ever. Without anything waiting, a request may wait as long as it takes.
    stalledTicks_ = awaitingReply() ? stalledTicks_ + 1 : 0;
    if (stalledTicks_ >= kStalledReplyTicks && (!deferred_.empty() || monitorOn_) && handshakeTicksLeft_ == 0 &&
        !rereading_) {
        stalledTicks_ = 0;
        if (sideRequest_ != SideRequest::None) {
            sideRequest_ = SideRequest::None;
        } else {
            enter(ProtocolState::Idle);  // a positioning whose poll went unanswered is no longer followed
        }
        listener_.showStatus(code(StatusCode::ErrorCommunication));
    }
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
            // A poll waits while a side request is answered; useFreeLine sends it then.
            if (sideRequest_ == SideRequest::None) resumeAfterPause();
        }
    }
    if (state_ != ProtocolState::Offline && !inHandshake() && !rereading_) useFreeLine();
    return LinkOutcome::NoAction;
}

void ControllerProtocol::resumeAfterPause() {
    if (state_ == ProtocolState::AwaitHandshakeByte) {
        send({request::kHandshakeByte});
    } else if (state_ == ProtocolState::PollMotion) {
        enter(ProtocolState::AwaitMotionStatus);
        send({request::kMotionStatus, 1});
    }
}

LinkOutcome ControllerProtocol::handleDeviceFrame(const uint8_t* frame, uint8_t payloadLength) {
    const Reply r{frame + 2, payloadLength};
    stalledTicks_ = 0;
    if (sideRequest_ != SideRequest::None) {
        // Nothing else was sent while a side request was owed its reply: this is it.
        handleSideReply(r);
        useFreeLine();
        return LinkOutcome::NoAction;
    }
    const LinkOutcome outcome = handleStateReply(r);
    if (outcome == LinkOutcome::NoAction && state_ != ProtocolState::Offline && !inHandshake() && !rereading_)
        useFreeLine();
    return outcome;
}

LinkOutcome ControllerProtocol::handleStateReply(const Reply& r) {
    switch (state_) {
        case ProtocolState::Offline:
        case ProtocolState::Idle:
        case ProtocolState::Pause:
        case ProtocolState::PollMotion:
            return LinkOutcome::NoAction;
        case ProtocolState::AwaitSilentCounts:
            silentReplyOwed_ = false;  // the reply is dropped; the line is free again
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

}  // namespace qv2
