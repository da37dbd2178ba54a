// The live monitor and the other side requests: encoder readings asked while no reply is
// owed, leaving the protocol state (and so a positioning that is followed) as it is.
//
// [122] encoder counts, at least 9 bytes      [31] axis positions, at least 12 bytes
//   1..4  RA count    5..8  Dec count           4..7  RA position   8..11  Dec position
// Payload offsets, little-endian; counts unsigned, positions signed microsteps.

#include "link/channel_messages.h"
#include "link/controller_contract.h"
#include "link/controller_protocol.h"
#include "model/status.h"

namespace qv2 {

// Drops all conversation state, including the monitor switch. The monitor's interval and sequence
// are kept, so monitoring resumes only after another setMonitor() call.
void ControllerProtocol::resetConversation() {
    deferred_.clear();
    sideRequest_ = SideRequest::None;
    stalledTicks_ = 0;
    silentReplyOwed_ = false;
    rereading_ = false;
    rereadTicksLeft_ = 0;
    raManualSpeed_ = 0;
    decManualSpeed_ = 0;
    tracking_ = false;
    formatSerial_ = 0;
    monitorOn_ = false;
}

// A negative interval turns the monitor off. For example, 500 ms is stored as 500000 µs. Turning
// it on from off restarts the sequence at 0 and clears monitorAskedBefore_, so the first request
// is due at once. Changing the interval while the monitor is on keeps the sequence running.
void ControllerProtocol::setMonitor(int32_t intervalMs, bool withAxisPositions) {
    const bool wasOn = monitorOn_;
    monitorOn_ = intervalMs >= 0;
    monitorAxisPositions_ = withAxisPositions;
    monitorIntervalMicros_ = monitorOn_ ? int64_t{intervalMs} * 1000 : 0;
    if (monitorOn_ && !wasOn) {
        monitorSequence_ = 0;
        monitorAskedBefore_ = false;
    }
}

// Example: with the last request at 1000000 µs and an interval of 250000 µs, the wake time is
// 1250000. An interval of 0 gives no timer, and requests then go out whenever the line is free.
bool ControllerProtocol::monitorWakeMicros(int64_t& when) const {
    if (!monitorOn_ || monitorIntervalMicros_ == 0 || !monitorAskedBefore_) return false;
    if (awaitingReply() || !deferred_.empty()) return false;  // the next reply wakes it
    when = lastMonitorRequestMicros_ + monitorIntervalMicros_;
    return true;
}

void ControllerProtocol::handleMonitorTimer() {
    // No monitor request is interleaved with the handshake or a re-read; the free line is handed
    // on only when neither is running.
    if (state_ == ProtocolState::Offline || inHandshake() || rereading_) return;
    useFreeLine();
}

void ControllerProtocol::sendMonitorRequestIfDue() {
    if (!monitorOn_ || awaitingReply() || !deferred_.empty()) return;
    const int64_t now = clock_.monotonicMicros();
    // The state is snapshotted when the request is sent, not when the reply arrives. The sample
    // shows what the link believed when it asked. The sequence is only read here; it advances once
    // the sample is delivered.
    if (monitorAskedBefore_ && now - lastMonitorRequestMicros_ < monitorIntervalMicros_) return;
    monitorAskedBefore_ = true;
    lastMonitorRequestMicros_ = now;
    pendingSample_ = MonitorSample{};
    pendingSample_.sequence = monitorSequence_;
    pendingSample_.requestMicros = now;
    pendingSample_.format = format_;
    pendingSample_.formatSerial = formatSerial_;
    pendingSample_.raManualSpeed = raManualSpeed_;
    pendingSample_.decManualSpeed = decManualSpeed_;
    pendingSample_.tracking = tracking_ ? 1 : 0;
    pendingSample_.positioning = followingMotion() ? 1 : 0;
    // Marks the next reply for handleSideReply instead of the protocol state, which stays as it
    // was.
    sideRequest_ = SideRequest::MonitorCounts;
    send({request::kReadEncoders, 1});
}

void ControllerProtocol::handleSideReply(const Reply& r) {
    const SideRequest answered = sideRequest_;
    // Cleared before dispatch so that a branch can set it again for a follow-up request.
    sideRequest_ = SideRequest::None;
    switch (answered) {
        case SideRequest::None:
            return;
        case SideRequest::MonitorCounts: {
            // A short encoder reply is reported and gives no sample, and the sequence number is
            // reused by the next request.
            if (!r.has(replyLengthOf(request::kReadEncoders))) {
                listener_.showStatus(code(StatusCode::ErrorCommunication));
                return;
            }
            // Both time stamps are taken when the counts arrive; requestMicros keeps the asking
            // time.
            pendingSample_.monotonicMicros = clock_.monotonicMicros();
            pendingSample_.utcMicros = clock_.utcMicros();
            pendingSample_.raCount = getLe32(r.payload + 1);
            pendingSample_.decCount = getLe32(r.payload + 5);
            pendingSample_.raArcsec =
                countsToArcsec(pendingSample_.raCount, pendingSample_.format.raBitsPerRev);
            pendingSample_.decArcsec =
                countsToArcsec(pendingSample_.decCount, pendingSample_.format.decBitsPerRev);
            // Checked again because the monitor may have been turned off, or positions deselected,
            // while the counts were awaited. The sample is then delivered without positions.
            if (monitorOn_ && monitorAxisPositions_) {
                sideRequest_ = SideRequest::MonitorAxisPositions;
                send({request::kAxisPositions, 1, kBothAxesMask});
                return;
            }
            ++monitorSequence_;
            listener_.onMonitorSample(pendingSample_);
            return;
        }
        case SideRequest::MonitorAxisPositions: {
            // A short positions reply still delivers the sample, with hasAxisPositions left at 0
            // from the reset at request time.
            if (r.has(replyLengthOf(request::kAxisPositions))) {
                pendingSample_.hasAxisPositions = 1;
                pendingSample_.raAxisPosition = static_cast<int32_t>(getLe32(r.payload + 4));
                pendingSample_.decAxisPosition = static_cast<int32_t>(getLe32(r.payload + 8));
            }
            ++monitorSequence_;
            listener_.onMonitorSample(pendingSample_);
            return;
        }
    }
}

}  // namespace qv2
