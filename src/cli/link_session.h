// LinkSession: the controller link as the command-line tool runs it, for one command.
//
// It builds the same objects in the same order as the desktop tool (HeartBeat, AppModel,
// CommControl) and takes the window's two parts itself: a UserMessageQueue as AppModel's
// iWMUserSender, and an iMainDlgCallback that prints every status text on the status
// stream as it arrives. All of the tool's work runs on its main thread: it gives commands
// through link() (iQV2Control) and waits for their outcome with the wait functions below,
// which hand each posted message to AppModel::handleUserMessage, as a window's message loop
// does. Every wait ends at its deadline or, where it is interruptible, as soon as the
// interrupt event (Ctrl-C, a hang-up, ...) is set.
//
// `--port sim` runs the built-in simulator (SimulatorHost in real time) inside the session;
// it outlives the link, so the link never sees it vanish.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/failure_report.h"
#include "cli/frame_trace_printer.h"
#include "cli/user_message_queue.h"
#include "link/comm_control.h"
#include "link/heart_beat.h"
#include "model/app_model.h"
#include "model/interfaces.h"
#include "model/status.h"
#include "sim/simulator_host.h"
#include "sys/event.h"
#include "sys/port_directory.h"

namespace qv2::cli {

enum class StepEnd { Done, Failed, TimedOut, Interrupted };

// Takes the monitor's readings as the session's waits hand them over (main thread).
class iMonitorSampleSink {
public:
    virtual void onMonitorSamples(const MonitorSample* samples, size_t count, uint32_t dropped) = 0;

protected:
    ~iMonitorSampleSink() = default;
};

class LinkSession final : private iMainDlgCallback {
public:
    using Clock = std::chrono::steady_clock;
    // Closing drains what was written (at most half a second in the link) and closes the port.
    static constexpr std::chrono::milliseconds kCloseTimeout{3000};

    // `interrupt` is a manual-reset event that stays set once a request to end came. Status
    // texts go to `statusOut`; with `trace`, every frame too.
    LinkSession(sys::Event& interrupt, std::FILE* statusOut, bool trace);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // Starts the built-in simulator; its device path is then simulatorPath(). With a
    // `settingsFile`, what it stores is kept there for the next run; with a
    // `workingSettingsFile`, what the commands changed is kept too, as a controller that stays
    // switched on between runs keeps it.
    bool startSimulator(std::string& error, const std::string& settingsFile = {},
                        const std::string& workingSettingsFile = {});
    const std::string& simulatorPath() const;

    // Connects and waits for the end of the handshake ("Connection established." and the
    // controller's data in data()).
    StepEnd connect(const std::string& path, sys::PortKind kind, int32_t baudRate,
                    std::chrono::milliseconds timeout);

    enum class Next { Message, TimedOut, Interrupted };
    // The next message from the link, already handed to AppModel (so data() is current and
    // a status text is printed). Ends at the deadline or, if `interruptible`, on the interrupt.
    Next next(UserMessage& message, Clock::time_point deadline, bool interruptible = true);

    // Waits for the status `wanted`; any error status ends the wait as Failed.
    StepEnd waitForStatus(StatusCode wanted, std::chrono::milliseconds timeout, bool interruptible = true);
    // Waits for an encoder reading (then in data().positions).
    StepEnd waitForPositions(std::chrono::milliseconds timeout);
    // Waits for the settings asked for with link().readSettings() (then in data()).
    StepEnd waitForSettingsRead(std::chrono::milliseconds timeout);
    // Where monitor readings go while a command runs the monitor; null drops them.
    void setMonitorSink(iMonitorSampleSink* sink) { monitorSink_ = sink; }
    // Lets `duration` pass while the link's messages are handled; Done when it has passed.
    StepEnd pause(std::chrono::milliseconds duration);

    // Waits until the link has handled every command given so far (a session's request that
    // has no reply): Done when it has and no error status came in the session, Failed when
    // one came, TimedOut when the link did not get to it within `timeout`. Takes two to three
    // heartbeat ticks. Not interruptible, as a disconnect is not.
    StepEnd settle(std::chrono::milliseconds timeout);
    // The port is gone or the link failed: nothing more can be done in this session.
    bool linkLost() const { return failureSeen_ || !portMayBeOpen_; }

    // Disconnects, if a port may be open, and waits until the link has closed it; closing
    // lets what was written leave the line first. Done when it closed and no error status
    // came in the whole session, so a request without a reply has surely left; Failed when
    // an error status came; TimedOut when the link did not close in time. Once closed, the
    // session may only be destroyed.
    StepEnd close();

    // When the handshake ended and the controller's data was read (UTC, microseconds since 1970).
    int64_t connectedUtcMicros() const { return connectedUtcMicros_; }

    iQV2Control& link() { return comm_; }
    // The window-side copy of the controller's data.
    const ControllerData& data() const { return model_.windowCopy; }

    // What made the session's command fail: the first error status of the link (it ends the
    // session), else what the command noted last (a reply that did not come in time, ...).
    const FailureNote& failure() const { return linkFailure_.error != nullptr ? linkFailure_ : commandFailure_; }
    void noteFailure(const char* error, int exitStatus, std::string status);
    // A session's next command starts with nothing noted of its own.
    void clearCommandFailure() { commandFailure_ = FailureNote(); }

    // An error status: the port cannot be opened, the device does not answer, is not
    // supported, vanished, refused, or the link is not up.
    static bool isFailure(const UserMessage& message);

private:
    // iMainDlgCallback, main thread (inside AppModel::handleUserMessage).
    void showStatus(int32_t code) override;
    void onConnected(int32_t statusCode) override;
    void askMeridianFlip(int32_t question) override;
    void onEncoderPositions(const EncoderPositions& positions) override;
    void onPortOpenFailed(int32_t portNumber, int32_t reason, int32_t systemError) override;
    void onMonitorSamples(const MonitorSample* samples, size_t count, uint32_t dropped) override;
    void onPortClosed() override;

    // Forwards the heartbeat to the link and counts the ticks it posted, so that settle()
    // knows which tick in the channel follows a command (HeartBeat thread).
    class TickRelay final : public iHeartBeatListener {
    public:
        explicit TickRelay(iHeartBeatListener& link) : link_(link) {}
        void onHeartBeat() override;
        uint64_t posted() const { return posted_.load(std::memory_order_acquire); }
        sys::Event& tickPosted() { return tickPosted_; }

    private:
        iHeartBeatListener& link_;
        std::atomic<uint64_t> posted_{0};
        sys::Event tickPosted_{sys::Event::Reset::Auto};
    };

    void printStatus(int32_t code);
    // Handles messages until `awaited` accepts one (Done) or an error status comes (Failed).
    template <typename Awaited>
    StepEnd waitUntil(Awaited awaited, std::chrono::milliseconds timeout, bool interruptible);

    sys::Event& interrupt_;
    std::FILE* statusOut_;
    bool portMayBeOpen_ = false;
    bool closing_ = false;
    bool failureSeen_ = false;
    iMonitorSampleSink* monitorSink_ = nullptr;
    // Why the port could not be opened; printed after "Error: Cannot open port.", which the
    // link reports right after it.
    std::string portProblem_;
    FailureNote linkFailure_;
    int64_t connectedUtcMicros_ = 0;
    FailureNote commandFailure_;

    // Declared before the link: destroyed after it, so nothing it reaches is gone first.
    UserMessageQueue queue_;
    FrameTracePrinter tracePrinter_;
    std::unique_ptr<sim::SimulatorHost> simulator_;
    sys::PortDirectory ports_;
    HeartBeat heartBeat_;
    AppModel model_;
    CommControl comm_;
    TickRelay tickRelay_{comm_};
};

}  // namespace qv2::cli
