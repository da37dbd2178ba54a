#include "cli/link_session.h"

#include <utility>

#include "link/link_clock.h"
#include "sys/open_failure.h"

namespace qv2::cli {

namespace {

std::chrono::milliseconds until(LinkSession::Clock::time_point deadline) {
    const auto left = deadline - LinkSession::Clock::now();
    if (left <= LinkSession::Clock::duration::zero()) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(left);
}

const std::string kNoPath;

}  // namespace

LinkSession::LinkSession(sys::Event& interrupt, std::FILE* statusOut, bool trace)
    : interrupt_(interrupt), statusOut_(statusOut), tracePrinter_(statusOut), comm_(model_, model_, ports_) {
    model_.link = &comm_;
    heartBeat_.setListener(&tickRelay_);
    heartBeat_.reportFailuresTo(&model_);
    model_.mainDlgCallback = this;
    model_.userSender = &queue_;
    if (trace) comm_.setTraceSink(&tracePrinter_);
    heartBeat_.start();
}

LinkSession::~LinkSession() {
    close();
    if (const size_t lost = queue_.dropped(); lost != 0) {
        std::fprintf(statusOut_, "qv2-encoder-cli: %zu messages from the link were lost\n", lost);
    }
    // The desktop tool's shut-down order; the link thread and its reader end with comm_.
    model_.mainDlgCallback = nullptr;
    heartBeat_.clearListener();
    heartBeat_.stop();
}

bool LinkSession::startSimulator(std::string& error, const std::string& settingsFile,
                                 const std::string& workingSettingsFile) {
    sim::SimulatorConfig config = sim::builtInSimulatorConfig();
    config.settingsFile = settingsFile;
    config.workingSettingsFile = workingSettingsFile;
    simulator_ = std::make_unique<sim::SimulatorHost>(config, sim::TimeMode::RealTime);
    std::FILE* out = statusOut_;
    simulator_->setStatusSink(
        [out](const std::string& text) { std::fprintf(out, "simulator: %s\n", text.c_str()); });
    if (!simulator_->start()) {
        error = simulator_->lastError();
        simulator_.reset();
        return false;
    }
    return true;
}

const std::string& LinkSession::simulatorPath() const {
    return simulator_ ? simulator_->devicePath() : kNoPath;
}

StepEnd LinkSession::connect(const std::string& path, sys::PortKind kind, int32_t baudRate,
                             std::chrono::milliseconds timeout) {
    // 0 when the path is too long to keep: the link then reports that it cannot open port 0.
    const int32_t number = ports_.registerPort(path.c_str(), kind);
    portMayBeOpen_ = true;
    model_.connect(number, baudRate);
    return waitUntil([](const UserMessage& m) { return m.kind == uint32_t(UserMessageKind::Connected); },
                     timeout, true);
}

LinkSession::Next LinkSession::next(UserMessage& message, Clock::time_point deadline, bool interruptible) {
    for (;;) {
        if (queue_.take(message)) {
            model_.handleUserMessage(message.kind, message.value);
            // "Not connected yet" while closing answers the disconnect of a port the link had
            // closed after an error, and that error has been counted.
            const bool closeAnswer = closing_ && message.kind == uint32_t(UserMessageKind::Status) &&
                                     message.value == code(StatusCode::ErrorNotConnectedYet);
            if (isFailure(message) && !closeAnswer) failureSeen_ = true;
            return Next::Message;
        }
        if (interruptible && interrupt_.isSet()) return Next::Interrupted;
        const std::chrono::milliseconds left = until(deadline);
        if (left.count() == 0) return Next::TimedOut;
        const sys::Event::WaitResult woke = interruptible
                                                ? sys::Event::waitAny(interrupt_, queue_.posted(), left)
                                                : queue_.posted().wait(left);
        // An event that cannot be waited on would fail again at once: give up the wait.
        if (woke == sys::Event::WaitResult::Failed) return Next::TimedOut;
    }
}

template <typename Awaited>
StepEnd LinkSession::waitUntil(Awaited awaited, std::chrono::milliseconds timeout, bool interruptible) {
    const Clock::time_point deadline = Clock::now() + timeout;
    UserMessage message;
    for (;;) {
        switch (next(message, deadline, interruptible)) {
            case Next::TimedOut:
                return StepEnd::TimedOut;
            case Next::Interrupted:
                return StepEnd::Interrupted;
            case Next::Message:
                break;
        }
        if (isFailure(message)) return StepEnd::Failed;
        if (awaited(message)) return StepEnd::Done;
    }
}

StepEnd LinkSession::waitForStatus(StatusCode wanted, std::chrono::milliseconds timeout, bool interruptible) {
    return waitUntil(
        [wanted](const UserMessage& m) {
            return m.kind == uint32_t(UserMessageKind::Status) && m.value == code(wanted);
        },
        timeout, interruptible);
}

StepEnd LinkSession::waitForPositions(std::chrono::milliseconds timeout) {
    return waitUntil([](const UserMessage& m) { return m.kind == uint32_t(UserMessageKind::Positions); },
                     timeout, true);
}

StepEnd LinkSession::waitForSettingsRead(std::chrono::milliseconds timeout) {
    return waitUntil([](const UserMessage& m) { return m.kind == uint32_t(UserMessageKind::SettingsRead); },
                     timeout, true);
}

StepEnd LinkSession::pause(std::chrono::milliseconds duration) {
    const StepEnd end = waitUntil([](const UserMessage&) { return false; }, duration, true);
    return end == StepEnd::TimedOut ? StepEnd::Done : end;
}

void LinkSession::TickRelay::onHeartBeat() {
    link_.onHeartBeat();
    posted_.fetch_add(1, std::memory_order_release);
    tickPosted_.set();
}

StepEnd LinkSession::settle(std::chrono::milliseconds timeout) {
    // The tick counted next may have entered the channel before the commands given so far;
    // the one after it entered after them. Once the link has handled that one, it has handled
    // the commands, and any error status they caused waits in the queue.
    const uint64_t behindCommands = tickRelay_.posted() + 2;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        UserMessage message;
        while (queue_.take(message)) {
            model_.handleUserMessage(message.kind, message.value);
            if (isFailure(message)) failureSeen_ = true;
        }
        if (failureSeen_) return StepEnd::Failed;
        if (comm_.ticksHandled() >= behindCommands) {
            // Whatever the link posted while it handled them is in the queue by now.
            if (queue_.take(message)) {
                model_.handleUserMessage(message.kind, message.value);
                if (isFailure(message)) failureSeen_ = true;
                continue;
            }
            return StepEnd::Done;
        }
        const std::chrono::milliseconds left = until(deadline);
        if (left.count() == 0) return StepEnd::TimedOut;
        // Each tick wakes this wait; the link handles it within moments of that.
        if (sys::Event::waitAny(queue_.posted(), tickRelay_.tickPosted(), left) == sys::Event::WaitResult::Failed)
            return StepEnd::TimedOut;
    }
}

StepEnd LinkSession::close() {
    bool closed = true;
    if (portMayBeOpen_) {
        closing_ = true;
        comm_.disconnect();
        const Clock::time_point deadline = Clock::now() + kCloseTimeout;
        UserMessage message;
        closed = false;
        // "Connection closed", or "Not connected yet" when the link had closed the port itself.
        while (!closed && next(message, deadline, false) == Next::Message) {
            closed = message.kind == uint32_t(UserMessageKind::Status) &&
                     (message.value == code(StatusCode::ConnectionClosed) ||
                      message.value == code(StatusCode::ErrorNotConnectedYet));
        }
        portMayBeOpen_ = false;
    }
    if (failureSeen_) return StepEnd::Failed;
    return closed ? StepEnd::Done : StepEnd::TimedOut;
}

bool LinkSession::isFailure(const UserMessage& message) {
    if (message.kind != uint32_t(UserMessageKind::Status)) return false;
    switch (static_cast<StatusCode>(message.value)) {
        case StatusCode::ErrorCannotOpenPort:
        case StatusCode::ErrorCannotConnect:
        case StatusCode::ErrorUnknownDevice:
        case StatusCode::ErrorNotSupportedDevice:
        case StatusCode::ErrorCommunication:
        case StatusCode::ErrorAlreadyConnected:
        case StatusCode::ErrorNotConnectedYet:
            return true;
        default:
            return false;
    }
}

void LinkSession::showStatus(int32_t statusCode) {
    switch (static_cast<StatusCode>(statusCode)) {
        case StatusCode::ConnectionClosed:
        case StatusCode::ErrorCannotOpenPort:
        case StatusCode::ErrorCannotConnect:
        case StatusCode::ErrorNotSupportedDevice:
            // The link has no port open after any of these.
            portMayBeOpen_ = false;
            break;
        case StatusCode::ErrorNotConnectedYet:
            // Closing a port the link had already closed itself says only that.
            if (closing_) return;
            break;
        default:
            break;
    }
    printStatus(statusCode);
}

void LinkSession::onConnected(int32_t statusCode) {
    connectedUtcMicros_ = systemLinkClock().utcMicros();
    printStatus(statusCode);
}

// The question is read from the message by whoever waits for it (goto).
void LinkSession::askMeridianFlip(int32_t) {}

// Readings are read from data().positions by whoever waits for them (read).
void LinkSession::onEncoderPositions(const EncoderPositions&) {}

void LinkSession::onMonitorSamples(const MonitorSample* samples, size_t count, uint32_t dropped) {
    if (monitorSink_) monitorSink_->onMonitorSamples(samples, count, dropped);
}

void LinkSession::onPortClosed() {
    portMayBeOpen_ = false;
}

void LinkSession::onPortOpenFailed(int32_t portNumber, int32_t reason, int32_t systemError) {
    sys::PortEntry entry;
    const char* path = ports_.resolve(portNumber, entry) ? entry.path : "";
    portProblem_ = sys::openFailureText(path, sys::openFailureFromNumber(reason), systemError);
}

void LinkSession::noteFailure(const char* error, int exitStatus, std::string status) {
    commandFailure_.error = error;
    commandFailure_.exitStatus = exitStatus;
    commandFailure_.status = std::move(status);
    commandFailure_.detail.clear();
}

void LinkSession::printStatus(int32_t statusCode) {
    if (const char* text = statusText(statusCode)) std::fprintf(statusOut_, "%s\n", text);
    if (linkFailure_.error == nullptr) {
        linkFailure_ = failureOfLinkStatus(statusCode);
        if (statusCode == code(StatusCode::ErrorCannotOpenPort)) linkFailure_.detail = portProblem_;
    }
    if (statusCode == code(StatusCode::ErrorCannotOpenPort) && !portProblem_.empty()) {
        std::fprintf(statusOut_, "%s\n", portProblem_.c_str());
        portProblem_.clear();
    }
}

}  // namespace qv2::cli
