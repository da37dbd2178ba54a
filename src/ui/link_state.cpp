#include "ui/link_state.h"

#include "model/status.h"

namespace qv2::ui {

namespace {
// More unanswered connects than this mean answers were lost (a link that went away): the
// oldest are forgotten rather than kept for ever.
constexpr size_t kMaxUnanswered = 8;
}  // namespace

void LinkStateTracker::connectAsked(std::string_view port, int32_t baudRate) {
    if (asked_.size() == kMaxUnanswered) asked_.pop_front();
    asked_.push_back({std::string(port), baudRate});
}

void LinkStateTracker::onStatus(int32_t code) {
    switch (static_cast<StatusCode>(static_cast<uint16_t>(code))) {
        case StatusCode::OpeningPort:
        case StatusCode::TestingWithoutPort:
            state_ = LinkState::Opening;
            port_.clear();
            baudRate_ = 0;
            if (!asked_.empty()) {
                port_ = asked_.front().port;
                baudRate_ = asked_.front().baudRate;
                asked_.pop_front();
            }
            disconnectAsked_ = false;
            return;
        case StatusCode::ErrorAlreadyConnected:
            if (!asked_.empty()) asked_.pop_front();
            return;
        case StatusCode::Connecting:
            state_ = LinkState::Connecting;
            return;
        case StatusCode::ErrorCannotOpenPort:
            state_ = LinkState::Closed;
            return;
        default:
            return;
    }
}

void LinkStateTracker::onConnected() {
    state_ = LinkState::Connected;
}

void LinkStateTracker::onPortClosed(std::string_view time) {
    // Only a working connection can be lost; a handshake that failed has its own status.
    if (state_ == LinkState::Connected && !disconnectAsked_) {
        state_ = LinkState::Lost;
        lostAt_ = time;
    } else {
        state_ = LinkState::Closed;
    }
    disconnectAsked_ = false;
}

std::string LinkStateTracker::text() const {
    // No port is named when the link reports a connect this window did not ask for.
    const std::string at = port_.empty() ? "" : ": " + port_ + ", " + std::to_string(baudRate_) + " baud";
    switch (state_) {
        case LinkState::Closed:
            return "Not connected";
        case LinkState::Opening:
            return port_.empty() ? "Opening the port..." : "Opening " + port_ + "...";
        case LinkState::Connecting:
            return "Connecting" + at + "...";
        case LinkState::Connected:
            return "Connected" + at;
        case LinkState::Lost:
            return "Link lost at " + lostAt_ + (port_.empty() ? "" : ": " + port_);
    }
    return {};
}

}  // namespace qv2::ui
