// What the window knows of the link, from what the link reported: no port open, a port being
// opened, the handshake under way, connected, or lost (closed without the operator asking).
// The main window shows it beside the status line, so that a reading can never be taken for
// live when the link behind it is gone. Window thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace qv2::ui {

enum class LinkState { Closed, Opening, Connecting, Connected, Lost };

class LinkStateTracker {
public:
    // The operator asked to connect to `port` (as the port list names it) at `baudRate`. The
    // link answers each connect, in order, with "Opening port" (or its simulator variant) or
    // with "Already connected"; the statuses pair each answer with its request.
    void connectAsked(std::string_view port, int32_t baudRate);
    void disconnectAsked() { disconnectAsked_ = true; }

    void onStatus(int32_t code);
    void onConnected();
    // `time` is when the window learnt it, shown with a loss.
    void onPortClosed(std::string_view time);

    LinkState state() const { return state_; }
    bool connected() const { return state_ == LinkState::Connected; }
    // The indicator's text, e.g. "Connected: /dev/ttyUSB0, 9600 baud".
    std::string text() const;

private:
    LinkState state_ = LinkState::Closed;
    struct Asked {
        std::string port;
        int32_t baudRate = 0;
    };
    // Connects the link has not answered yet, oldest first.
    std::deque<Asked> asked_;
    std::string port_;
    int32_t baudRate_ = 0;
    std::string lostAt_;
    bool disconnectAsked_ = false;
};

}  // namespace qv2::ui
