#include "link/comm_control.h"

#include "link/channel_dispatch.h"
#include "model/app_model.h"
#include "model/status.h"
#include "sys/open_failure.h"

namespace qv2 {

CommControl::CommControl(iNotificationListener& listener, AppModel& model, sys::PortDirectory& ports,
                         const LinkTimings& timings)
    : listener_(listener),
      ports_(ports),
      timings_(timings),
      protocol_(listener, model, *this, model.defaultEncoderSettings().format),
      linkThread_([this] { runLink(); }) {}

CommControl::~CommControl() {
    linkStopping_.store(true);
    linkStopEvent_.set();
    if (linkThread_.joinable()) linkThread_.join();
    // The link thread is gone: the port and its reader are ours to close now.
    closePort();
    channel_.close();
}

void CommControl::postToChannel(const uint8_t* bytes, size_t count) {
    channel_.write(bytes, count);
}

void CommControl::showStatus(int32_t code) {
    listener_.showStatus(code);
}

// ---- link thread -------------------------------------------------------------------------

void CommControl::runLink() {
    uint8_t bytes[kChannelReadSize];
    for (;;) {
        size_t count = 0;
        const sys::CommandChannel::ReadResult read =
            channel_.read(bytes, sizeof bytes, count, linkStopEvent_, monitorWait());
        if (read == sys::CommandChannel::ReadResult::TimedOut) {
            // The monitor's interval has passed with nothing else to do.
            if (linkUp_ && portOpen_) protocol_.handleMonitorTimer();
            reportLostFrame();
            continue;
        }
        if (read == sys::CommandChannel::ReadResult::Failed) {
            // The channel can no longer be waited on (no descriptors left): nothing posted
            // from now on would ever be handled. Say so, and close the channel so that no
            // producer blocks on it for ever.
            showStatus(code(StatusCode::ErrorCommunication));
            break;
        }
        if (read == sys::CommandChannel::ReadResult::Stopped) break;
        for (size_t i = 0; i < count; ++i) {
            if (assembler_.assembleByte(bytes[i])) dispatchMessage(assembler_.message(), assembler_.size());
        }
        if (linkStopping_.load(std::memory_order_relaxed)) break;
    }
    channel_.close();
}

std::chrono::milliseconds CommControl::monitorWait() const {
    int64_t wake = 0;
    if (!linkUp_ || !portOpen_ || !protocol_.monitorWakeMicros(wake)) return sys::kWaitForever;
    const int64_t left = wake - systemLinkClock().monotonicMicros();
    return std::chrono::milliseconds(left <= 0 ? 0 : (left + 999) / 1000);
}

void CommControl::dispatchMessage(const uint8_t* message, size_t size) {
    handleMessage(message, size);
    reportLostFrame();
    // A reply owed for ever is given up within the protocol's stall limit, so this ends. A
    // port that closed meanwhile (the device went) has said so already: nothing is left to do.
    if (disconnectWaiting_ && (!portOpen_ || protocol_.deferredCommands() == 0)) {
        disconnectWaiting_ = false;
        if (portOpen_) disconnectFlow();
    }
}

void CommControl::reportLostFrame() {
    if (frameLost_ && portOpen_) {
        frameLost_ = false;
        showStatus(code(StatusCode::ErrorCommunication));
    }
}

void CommControl::handleMessage(const uint8_t* message, size_t size) {
    const uint8_t* payload = message + 1;
    switch (channelAction(message, size, {portOpen_, linkUp_, portGeneration_, readerStarted_})) {
        case ChannelAction::Drop:
            return;
        case ChannelAction::DropTick:
            ticksHandled_.fetch_add(1, std::memory_order_release);
            return;
        case ChannelAction::HandleTick:
            applyLinkResult(protocol_.handleTick());
            ticksHandled_.fetch_add(1, std::memory_order_release);
            return;
        case ChannelAction::ParseSerialData:
            parser_.parse(payload, size - 1, *this);
            return;
        case ChannelAction::ReaderStarted:
            readerStarted_ = true;
            return;
        case ChannelAction::CloseGonePort:
            // The reader saw the device go away (a pulled adapter): close the port so the
            // operator learns it now, not at the next command that gets no answer. closePort
            // says so, once, together with whatever output was lost with the device.
            frameLost_ = true;
            closePort();
            return;
        case ChannelAction::Connect:
            connectFlow(payload[1], getLe32(payload + 2));
            return;
        case ChannelAction::Disconnect:
            // Commands given before the disconnect that still wait for the line go first.
            if (portOpen_ && protocol_.deferredCommands() > 0) {
                disconnectWaiting_ = true;
                return;
            }
            disconnectFlow();
            return;
        case ChannelAction::HandleCommand:
            protocol_.handleCommand(message, size);
            return;
        case ChannelAction::RefuseCommand:
            showStatus(code(StatusCode::ErrorNotConnectedYet));
            return;
    }
}

void CommControl::connectFlow(uint8_t portNumber, uint32_t baudRate) {
    if (portOpen_) {
        showStatus(code(StatusCode::ErrorAlreadyConnected));
        return;
    }
    sys::PortEntry entry;
    const bool known = ports_.resolve(portNumber, entry);
    showStatus(code(known && entry.kind == sys::PortKind::Simulator ? StatusCode::TestingWithoutPort
                                                                    : StatusCode::OpeningPort));
    const sys::SerialPort::OpenResult opened =
        known ? openPort(entry, baudRate) : sys::SerialPort::OpenResult::NotFound;
    if (opened != sys::SerialPort::OpenResult::Ok) {
        // The reason first, so that whoever shows it has it when the status comes.
        const sys::OpenFailure reason = known ? sys::openFailureOf(opened) : sys::OpenFailure::UnknownPort;
        listener_.onPortOpenFailed(portNumber, int32_t(reason), known ? port_.openError() : 0);
        showStatus(code(StatusCode::ErrorCannotOpenPort));
        return;
    }
    portOpen_ = true;
    showStatus(code(StatusCode::Connecting));
    // Give the controller half a second after the port opened. The channel is not read
    // meanwhile; a shut-down cuts the wait short.
    if (linkStopEvent_.wait(timings_.settleAfterOpen) != sys::Event::WaitResult::TimedOut) return;
    beginHandshake();
}

void CommControl::disconnectFlow() {
    if (!portOpen_) {
        showStatus(code(StatusCode::ErrorNotConnectedYet));
        return;
    }
    closePort();
    showStatus(code(StatusCode::ConnectionClosed));
}

void CommControl::beginHandshake() {
    // Nothing received before the first request went out can be a reply to it: a reply still
    // in flight from an earlier session (or from before a reconnect) is thrown away with the
    // port's input, and the reader starts only now, so that nothing it posted earlier counts.
    port_.discardInput();
    startReader();
    parser_.reset();  // a half-received frame from before must not be taken as a reply
    protocol_.beginHandshake();
}

void CommControl::applyLinkResult(LinkOutcome outcome) {
    switch (outcome) {
        case LinkOutcome::NoAction:
            return;
        case LinkOutcome::LinkUp:
            linkUp_ = portOpen_;
            return;
        case LinkOutcome::DropLink:
            closePort();
            return;
    }
}

void CommControl::onDeviceFrame(const uint8_t* frame, uint8_t payloadLength) {
    // Frames behind one that closed the port belong to a connection that is over.
    if (!portOpen_) return;
    trace_.frame(TraceDirection::DeviceToHost, frame, size_t(payloadLength) + 2);
    applyLinkResult(protocol_.handleDeviceFrame(frame, payloadLength));
}

}  // namespace qv2
