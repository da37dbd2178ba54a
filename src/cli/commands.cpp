/*
 * Runs the tool's commands: `runLocalCommand` answers the two that need no controller, and a
 * ControllerCommand connects a LinkSession and then carries out one parsed command on it.
 * `runControllerCommand` does connect, work and close for a single line, then hands the outcome to
 * `finishOutcome`. `connectController` and `runOnConnection` split the same two steps so that a
 * session can keep one port across many lines. Motions are wrapped in a MotionHold, so a Ctrl-Z or
 * a request to end first stops the mount. A request the link never answers counts as sent only
 * once the port is closed (one command) or the link has settled (session).
 */
#include "cli/commands.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_context.h"
#include "cli/find_format_command.h"
#include "cli/json_writer.h"
#include "cli/link_session.h"
#include "cli/meridian_question.h"
#include "cli/settings_commands.h"
#include "cli/monitor_command.h"
#include "model/app_model.h"
#include "model/interfaces.h"
#include "model/records.h"
#include "model/status.h"
#include "link/link_clock.h"
#include "sys/console.h"
#include "sys/device_path.h"
#include "sys/port_directory.h"
#include "sys/state_folder.h"
#include "text/value_text.h"
#include "workbench/monitor_csv.h"

namespace qv2::cli {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kDefaultStepTimeout{15'000};  // above the link's own 10 s handshake deadline
// The motion timeout bounds a positioning once it has started and a pier-side flip; a given
// --timeout replaces this and the step timeout alike.
constexpr milliseconds kDefaultMotionTimeout{600'000};
// Size of the static array in runLocalCommand; ports past this count are not listed.
constexpr size_t kMaxListedPorts = 64;
// `--port sim` keeps what it stores here, in the user's state folder, from run to run.
constexpr const char* kSimulatorSettingsFile = "simulator-settings.json";
// Asked for only when the stored-settings file could be placed; without it the simulator runs with
// no files at all.
constexpr const char* kSimulatorWorkingFile = "simulator-working-settings.json";
// Used to wrap the sidereal time into one day.
constexpr double kHoursPerDay = 24;
// Motor and encoder reverse flags.
constexpr uint8_t kRaFlag = 0x01;
// Bit masks in both the motor-reverse byte and the calibration's reverse flags.
constexpr uint8_t kDecFlag = 0x02;

// Indexed by the link's direction codes.
const char* const kDirectionNames[] = {"north", "south", "west", "east", "all"};

// The range check keeps the index inside the five names; any other code prints "?".
const char* directionName(int32_t direction) {
    return direction >= kNorth && direction <= kAllAxes ? kDirectionNames[direction] : "?";
}

// Rounds to the nearest millisecond and never returns less than 1 ms: 1.5 s gives 1500 ms, while
// 0.0004 s rounds to 0 and becomes 1 ms, so zero or negative seconds never give a zero wait.
milliseconds fromSeconds(double seconds) {
    const auto ms = static_cast<int64_t>(std::llround(seconds * 1000));
    return milliseconds(ms < 1 ? 1 : ms);
}

// An empty optional leaves the flags as they are; true sets the mask bits and false clears them.
// For example, flags 0x03 with mask 0x02 and false gives 0x01.
void setBit(uint8_t& flags, uint8_t mask, const std::optional<bool>& on) {
    if (!on) return;
    flags = *on ? uint8_t(flags | mask) : uint8_t(flags & ~mask);
}

// Copies the value only when it was given, so the controller's current value stays otherwise.
template <typename T>
void take(T& field, const std::optional<T>& value) {
    if (value) field = *value;
}

// Strips spaces and tabs at both ends and a trailing carriage return, so a console answer such as
// "f\r" still matches "f".
std::string trimmed(const char* text) {
    std::string_view view = text;
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
    while (!view.empty() && (view.back() == ' ' || view.back() == '\t' || view.back() == '\r'))
        view.remove_suffix(1);
    return std::string(view);
}

// While the mount may be moving, Ctrl-Z comes to the command as a request (it stops the mount
// before the program suspends) instead of stopping the program with the mount running.
class MotionHold {
public:
    // The constructor holds suspend and the destructor drops it, so every return path ends the
    // hold. engage and release switch it within the scope, for example while the operator answers
    // a question. Copying is deleted so that only one object drops the hold.
    explicit MotionHold(sys::InterruptWatch& watch) : watch_(watch) { watch_.holdSuspend(true); }
    ~MotionHold() { watch_.holdSuspend(false); }
    MotionHold(const MotionHold&) = delete;
    MotionHold& operator=(const MotionHold&) = delete;

    void engage() { watch_.holdSuspend(true); }
    void release() { watch_.holdSuspend(false); }

private:
    sys::InterruptWatch& watch_;
};

// One object per command, holding references to the session, the line, the output and the
// interrupt state. `connect` must succeed before `work`. cancelText_ carries the cancel text from
// answerQuestion to positioning.
class ControllerCommand {
public:
    // Both timeouts come from the same --timeout: --timeout 2 gives 2000 ms for each step and for
    // a whole positioning.
    ControllerCommand(LinkSession& session, const CommandLine& line, ResultOutput& out, sys::Event& interrupt,
                      sys::InterruptWatch& watch, ConnectionUse use)
        : line_(line),
          out_(out),
          interrupt_(interrupt),
          watch_(watch),
          session_(session),
          use_(use),
          stepTimeout_(line.timeoutSeconds ? fromSeconds(*line.timeoutSeconds) : kDefaultStepTimeout),
          motionTimeout_(line.timeoutSeconds ? fromSeconds(*line.timeoutSeconds) : kDefaultMotionTimeout) {}

    // Starts the simulator for `--port sim`, connects and waits for the handshake.
    int connect() {
        // The snapshot read here is thrown away once the file has passed the check.
        if (line_.command == CommandKind::Restore) {
            // A file that cannot be restored is refused before anything goes to the controller.
            workbench::SettingsSnapshot file;
            std::string error;
            if (!loadSettingsFile(line_.settingsFile, file, error)) {
                std::fprintf(stderr, "qv2-encoder-cli: settings file refused: %s\n", error.c_str());
                return kExitFailed;
            }
        }
        // A bare name (ttyUSB0) names a device as in the desktop tool.
        std::string path = sys::devicePathFor(line_.port);
        sys::PortKind kind = sys::PortKind::Device;
        // The simulator still starts when no state file can be placed. It then simply keeps
        // nothing between runs.
        if (line_.port == "sim") {
            std::string error;
            std::string settingsFile = sys::userStateFile(kSimulatorSettingsFile, error);
            if (settingsFile.empty()) {
                std::fprintf(stderr, "qv2-encoder-cli: the simulator keeps no stored settings after this run: %s\n",
                             error.c_str());
                // Cleared so that the warning's text does not reappear in a later error message.
                error.clear();
            }
            const std::string workingFile =
                settingsFile.empty() ? std::string() : sys::userStateFile(kSimulatorWorkingFile, error);
            if (!session_.startSimulator(error, settingsFile, workingFile)) {
                std::fprintf(stderr, "qv2-encoder-cli: cannot start the simulator: %s\n", error.c_str());
                return kExitFailed;
            }
            // For the simulator, the device path from devicePathFor is replaced by the simulator's
            // own path.
            path = session_.simulatorPath();
            kind = sys::PortKind::Simulator;
        }
        const StepEnd connected = session_.connect(path, kind, line_.baud, stepTimeout_);
        // Any end other than Done is turned into an exit status (and a message) by ended.
        return connected == StepEnd::Done ? kExitOk : ended(connected, stepTimeout_);
    }

    // The command of the line, on the connection made by connect().
    int work() {
        switch (line_.command) {
            // Sends nothing: it prints what the session gathered while connecting.
            case CommandKind::Info:
                out_.info(session_.data().deviceInfo, session_.data().encoderSettings,
                          workbench::utcMillisecondText(session_.connectedUtcMicros()));
                return kExitOk;
            case CommandKind::Read:
                return read();
            case CommandKind::Move:
                return move();
            case CommandKind::Stop:
                return stop();
            case CommandKind::Track:
                return track();
            case CommandKind::MotorReverse:
                return motorReverse();
            case CommandKind::Format:
                return format();
            case CommandKind::Calibrate:
                return calibrate();
            case CommandKind::Store:
                return store();
            case CommandKind::Goto:
                return positioning();
            case CommandKind::PierSide:
                return pierSide();
            case CommandKind::Backup:
            // These delegated commands get only the step timeout through CommandContext, not the
            // motion timeout.
            case CommandKind::Restore: {
                CommandContext context{session_, line_, out_, interrupt_, stepTimeout_};
                return line_.command == CommandKind::Backup ? backupSettings(context) : restoreSettings(context);
            }
            case CommandKind::Monitor: {
                CommandContext context{session_, line_, out_, interrupt_, stepTimeout_};
                return runMonitorCommand(context);
            }
            case CommandKind::FindFormat: {
                CommandContext context{session_, line_, out_, interrupt_, stepTimeout_};
                return runFindFormat(context);
            }
            // Commands handled elsewhere (None, Ports, Lst) never reach a controller, so they are
            // a usage error here.
            default:
                return kExitUsage;
        }
    }

private:

    // The exit status of a step that did not end as Done; status texts are already out.
    int ended(StepEnd end, milliseconds waited, const char* what = "the controller did not answer in time") {
        // A timeout prints the wait in seconds (15000 ms shows as "15 s") and records a no_answer
        // failure in the session, so that the final outcome reports it.
        switch (end) {
            case StepEnd::Done:
                return kExitOk;
            case StepEnd::Failed:
                return kExitFailed;
            case StepEnd::TimedOut: {
                char text[200];
                std::snprintf(text, sizeof text, "%s (%g s)", what, double(waited.count()) / 1000);
                std::fprintf(stderr, "qv2-encoder-cli: %s\n", text);
                session_.noteFailure("no_answer", kExitNoAnswer, text);
                return kExitNoAnswer;
            }
            case StepEnd::Interrupted:
                return endOnRequest();
        }
        // Reached only for a value outside the four listed ends.
        return kExitFailed;
    }

    // The watch's own exit status wins; kExitInterrupted is used only when it gives 0.
    int requestStatus() const {
        const int status = watch_.exitStatus();
        return status != 0 ? status : kExitInterrupted;
    }

    // Carries out a Ctrl-Z that came while a motion was held, once the mount is stopped and
    // the port closed; returns when the program is continued.
    bool suspendIfRequested() {
        if (!watch_.suspendRequested()) return false;
        // The port is closed before the hold is dropped and the program suspended, so the program
        // never stops with the line open.
        session_.close();
        watch_.holdSuspend(false);
        watch_.suspendNow();
        std::fprintf(stderr, "qv2-encoder-cli: the motion was stopped when the tool was suspended\n");
        return true;
    }

    // A request to end came: the command's outcome is not reported.
    int endOnRequest() {
        // With no suspend pending, the watch's reason for the request is printed instead.
        if (!suspendIfRequested()) std::fprintf(stderr, "qv2-encoder-cli: %s\n", watch_.reason());
        return requestStatus();
    }

    // A request while the mount may be moving: whatever the operator meant, stop it first.
    int stopAfterRequest(int32_t direction) {
        std::fprintf(stderr, "qv2-encoder-cli: %s, stopping the mount\n", watch_.reason());
        session_.link().stopMove(direction);
        // The wait's result only decides the warning below; the close runs whatever it returned.
        const StepEnd stopped = session_.waitForStatus(StatusCode::Ready, stepTimeout_, false);
        // The disconnect lets the stop leave the line before the program suspends or ends.
        if (session_.close() != StepEnd::Done || stopped != StepEnd::Done) {
            std::fprintf(stderr,
                         "qv2-encoder-cli: the stop may not have reached the controller; the mount may "
                         "still be moving\n");
        }
        // A Ctrl-Z is carried out only now, after the stop and the close.
        suspendIfRequested();
        return requestStatus();
    }

    // The exit status once the session is closed after a request that has no reply: closing
    // drains what was written, so with no error status on the way the request has left.
    int closedStatus(StepEnd closed) {
        switch (closed) {
            case StepEnd::Done:
                // A request to end that arrived during the close still turns success into the
                // request's status.
                return interrupt_.isSet() ? endOnRequest() : kExitOk;
            case StepEnd::Failed:
                return kExitFailed;
            case StepEnd::TimedOut:
                std::fprintf(stderr, "qv2-encoder-cli: the port did not close in time (%g s)\n",
                             double(LinkSession::kCloseTimeout.count()) / 1000);
                return kExitFailed;
            case StepEnd::Interrupted:
                return endOnRequest();
        }
        return kExitFailed;
    }
    // A session keeps the port: the link having handled the request without an error status
    // stands for the disconnect; the next request follows it on the same line.
    int closeAfterUnansweredRequest() {
        // The session path uses settle instead of close so the port stays open. Only a timeout or
        // a failure ends the command there; a pending request to end still overrides success.
        if (use_ == ConnectionUse::OneCommand) return closedStatus(session_.close());
        const StepEnd settled = session_.settle(stepTimeout_);
        if (settled == StepEnd::TimedOut) {
            std::fprintf(stderr, "qv2-encoder-cli: the link did not take the request in time (%g s)\n",
                         double(stepTimeout_.count()) / 1000);
            return kExitFailed;
        }
        if (settled == StepEnd::Failed) return kExitFailed;
        return interrupt_.isSet() ? endOnRequest() : kExitOk;
    }

    // Printed after motor-reverse, format and calibrate, whose changes the controller keeps only
    // until it is switched off.
    static void storeHint() {
        std::fprintf(stderr, "Use 'store' to keep this after the controller is switched off.\n");
    }

    int read() {
        // Readings are numbered from 1, and the pause comes only between readings: a count of 3
        // gives three readings and two pauses. A count of 0 or less reads nothing and succeeds.
        for (int64_t reading = 1; reading <= line_.count; ++reading) {
            session_.link().readEncoders(0);
            const StepEnd got = session_.waitForPositions(stepTimeout_);
            if (got != StepEnd::Done) return ended(got, stepTimeout_);
            // The timestamp is taken after the positions have arrived, from the system clock.
            const int64_t utcMicros = systemLinkClock().utcMicros();
            out_.positions(reading, session_.data().positions, workbench::utcMillisecondText(utcMicros));
            if (reading < line_.count) {
                const StepEnd waited = session_.pause(fromSeconds(line_.intervalSeconds));
                if (waited != StepEnd::Done) return ended(waited, stepTimeout_);
            }
        }
        return kExitOk;
    }

    int move() {
        // The hold starts before the start request, so a Ctrl-Z during the handshake is already a
        // request.
        MotionHold hold(watch_);
        session_.link().startMove(line_.direction, line_.speed);
        const StepEnd started = session_.waitForStatus(StatusCode::ManualMovement, stepTimeout_);
        if (started != StepEnd::Done) {
            // Sent or not, a move may be under way: never leave it running on a request to end.
            if (started == StepEnd::Interrupted) return stopAfterRequest(line_.direction);
            return ended(started, stepTimeout_);
        }
        JsonObject json;
        json.field("command", "move")
            .field("direction", directionName(line_.direction))
            .field("speed", line_.speed);
        char text[160];
        // Three ends follow. In a session without --for, the mount keeps moving and the port stays
        // open. For one command without --for, the port is closed and the mount keeps moving. With
        // --for, the tool waits, stops the mount and closes.
        if (!line_.forSeconds && use_ == ConnectionUse::Session) {
            // Left moving on purpose, for a later line to stop.
            hold.release();
            // The settle or close is the only sign that the move frame has left.
            if (const int status = closeAfterUnansweredRequest(); status != kExitOk) {
                std::fprintf(stderr, "qv2-encoder-cli: the mount may be moving\n");
                return status;
            }
            std::fprintf(stderr, "The mount keeps moving; stop it with a 'stop' line.\n");
            json.field("stopped", false);
            std::snprintf(text, sizeof text, "Moving %s at speed %d.", directionName(line_.direction),
                          int(line_.speed));
            out_.result(json, text);
            return kExitOk;
        }
        if (!line_.forSeconds) {
            // Left moving on purpose: from here a request to end does not stop it.
            hold.release();
            const StepEnd closed = session_.close();
            if (closed == StepEnd::Done) {
                std::fprintf(stderr, "The mount keeps moving; stop it with: qv2-encoder-cli --port %s stop\n",
                             line_.port.c_str());
            } else {
                std::fprintf(stderr,
                             "qv2-encoder-cli: the move may have reached the controller; the mount may be "
                             "moving\n");
            }
            // The hold is already released, so a request to end now gives its own status without
            // stopping the mount.
            if (const int status = closedStatus(closed); status != kExitOk) return status;
            json.field("stopped", false);
            std::snprintf(text, sizeof text, "Moving %s at speed %d.", directionName(line_.direction),
                          int(line_.speed));
            out_.result(json, text);
            return kExitOk;
        }
        // The pause is the move's length, and a request during it stops the mount.
        const StepEnd moved = session_.pause(fromSeconds(*line_.forSeconds));
        if (moved == StepEnd::Interrupted) return stopAfterRequest(line_.direction);
        // Stopped also after a failure: if the link still has the port, the axis must not run on.
        session_.link().stopMove(line_.direction);
        const StepEnd stopped = session_.waitForStatus(StatusCode::Ready, stepTimeout_, false);
        // The pause's failure is reported ahead of the stop's, and both only after the stop was
        // sent.
        if (moved != StepEnd::Done) return ended(moved, stepTimeout_);
        if (stopped != StepEnd::Done) return ended(stopped, stepTimeout_);
        // A request that came while the stop was on its way: no success, and one more stop.
        if (interrupt_.isSet()) return stopAfterRequest(line_.direction);
        // The hold ends only once the stop has been confirmed by Ready.
        hold.release();
        // The stop has no reply either.
        if (const int status = closeAfterUnansweredRequest(); status != kExitOk) return status;
        json.field("seconds", *line_.forSeconds).field("stopped", true);
        std::snprintf(text, sizeof text, "Moved %s at speed %d for %g s, stopped.",
                      directionName(line_.direction), int(line_.speed), *line_.forSeconds);
        out_.result(json, text);
        return kExitOk;
    }

    int stop() {
        // No MotionHold is used, since this only stops the mount. Ready confirms the stop, and the
        // close or settle afterwards lets the frame leave.
        session_.link().stopMove(line_.stopDirection);
        const StepEnd stopped = session_.waitForStatus(StatusCode::Ready, stepTimeout_, false);
        if (stopped != StepEnd::Done) return ended(stopped, stepTimeout_);
        if (const int status = closeAfterUnansweredRequest(); status != kExitOk) return status;
        const int32_t direction = line_.stopDirection;
        const char* text = "Stopped the RA axis.";
        // Codes 0 and 1 (north, south) move Dec, and 4 means both axes. Anything else, such as 2
        // (west), gets the RA text.
        if (direction == kAllAxes) text = "Stopped both axes.";
        if (direction == kNorth || direction == kSouth) text = "Stopped the Dec axis.";
        out_.result(JsonObject().field("command", "stop").field("direction", directionName(direction)), text);
        return kExitOk;
    }

    // Tracking, motor reverse and format have no reply: their success is told only once the
    // disconnect has let the frame leave the line.
    int track() {
        // The link takes 1 for on and 0 for off.
        session_.link().setTracking(line_.trackingOn ? 1 : 0);
        if (const int status = closeAfterUnansweredRequest(); status != kExitOk) return status;
        out_.result(JsonObject().field("command", "track").field("tracking", line_.trackingOn),
                    line_.trackingOn ? "Tracking switched on." : "Tracking switched off.");
        return kExitOk;
    }

    int motorReverse() {
        const DeviceInfo& device = session_.data().deviceInfo;
        // Starts from the flags the controller reported at connect, so only the axes named on the
        // line change. For example, 0x01 with Dec on becomes 0x03. The companion value goes back
        // unchanged.
        uint8_t flags = device.motorReverse;
        setBit(flags, kRaFlag, line_.raMotorReverse);
        setBit(flags, kDecFlag, line_.decMotorReverse);
        session_.link().setMotorReverse(flags, device.motorReverseCompanion);
        if (const int status = closeAfterUnansweredRequest(); status != kExitOk) return status;
        const bool ra = (flags & kRaFlag) != 0;
        const bool dec = (flags & kDecFlag) != 0;
        char text[96];
        std::snprintf(text, sizeof text, "Motor reverse set: RA %s, Dec %s.", ra ? "on" : "off",
                      dec ? "on" : "off");
        out_.result(JsonObject().field("command", "motor-reverse").field("ra", ra).field("dec", dec), text);
        storeHint();
        return kExitOk;
    }

    static void applyFormat(uint8_t& flags, uint8_t& bitsPerRev, uint8_t& revBits, uint8_t& leadingBits,
                            const AxisFormatChange& change) {
        // Invert and Gray are bits in the axis flags; the bit counts are replaced only when given.
        setBit(flags, kInvertData, change.invertData);
        setBit(flags, kGrayFormat, change.grayCode);
        take(bitsPerRev, change.bitsPerRev);
        take(revBits, change.revBits);
        take(leadingBits, change.leadingBits);
    }

    int format() {
        // A local copy: the session's data is not changed by these edits, and the printed result
        // shows what was written, not a value read back.
        EncoderFormat f = session_.data().encoderSettings.format;
        applyFormat(f.raFlags, f.raBitsPerRev, f.raRevBits, f.raLeadingBits, line_.raFormat);
        applyFormat(f.decFlags, f.decBitsPerRev, f.decRevBits, f.decLeadingBits, line_.decFormat);
        // wireOrder arranges the format into the eight bytes, which are passed in that order.
        const EncoderWireFormat w = wireOrder(f);
        session_.link().writeEncoderFormat(w.bytes[0], w.bytes[1], w.bytes[2], w.bytes[3], w.bytes[4],
                                           w.bytes[5], w.bytes[6], w.bytes[7]);
        if (const int status = closeAfterUnansweredRequest(); status != kExitOk) return status;
        out_.result(
            JsonObject()
                .field("command", "format")
                .field("ra",
                       ResultOutput::axisFormatJson(f.raFlags, f.raBitsPerRev, f.raRevBits, f.raLeadingBits))
                .field("dec", ResultOutput::axisFormatJson(f.decFlags, f.decBitsPerRev, f.decRevBits,
                                                           f.decLeadingBits)),
            "Encoder format written.\n  RA:  " +
                ResultOutput::axisFormatText(f.raFlags, f.raBitsPerRev, f.raRevBits, f.raLeadingBits) +
                "\n  Dec: " +
                ResultOutput::axisFormatText(f.decFlags, f.decBitsPerRev, f.decRevBits, f.decLeadingBits));
        storeHint();
        return kExitOk;
    }

    int calibrate() {
        // Unlike format, calibration has a reply: CalibrationUpdated confirms it, so no close or
        // settle is needed.
        EncoderCalibration c = session_.data().encoderSettings.calibration;
        setBit(c.reverseFlags, kRaFlag, line_.raEncoderReverse);
        setBit(c.reverseFlags, kDecFlag, line_.decEncoderReverse);
        take(c.raOffset, line_.raOffset);
        take(c.decOffset, line_.decOffset);
        session_.link().writeEncoderCalibration(c.reverseFlags, c.raOffset, c.decOffset);
        const StepEnd written = session_.waitForStatus(StatusCode::CalibrationUpdated, stepTimeout_);
        if (written != StepEnd::Done) return ended(written, stepTimeout_);
        const bool ra = (c.reverseFlags & kRaFlag) != 0;
        const bool dec = (c.reverseFlags & kDecFlag) != 0;
        char text[160];
        std::snprintf(text, sizeof text,
                      "Encoder calibration written: RA reverse %s, offset %u; Dec reverse %s, offset %u.",
                      ra ? "on" : "off", c.raOffset, dec ? "on" : "off", c.decOffset);
        out_.result(JsonObject()
                        .field("command", "calibrate")
                        .field("ra_reverse", ra)
                        .field("dec_reverse", dec)
                        .field("ra_offset", c.raOffset)
                        .field("dec_offset", c.decOffset),
                    text);
        storeHint();
        return kExitOk;
    }

    int store() {
        session_.link().storeSettings();
        // ParametersStored is the controller's confirmation; no close follows.
        const StepEnd stored = session_.waitForStatus(StatusCode::ParametersStored, stepTimeout_);
        if (stored != StepEnd::Done) return ended(stored, stepTimeout_);
        out_.result(JsonObject().field("command", "store"), "Settings stored in the controller.");
        return kExitOk;
    }

    // The answer to the link's meridian-flip question by the --flip policy or from the
    // operator; -1 when a request to end came first.
    int32_t answerQuestion(int32_t question) {
        // With --flip yes the flip is always taken. With --flip no it is accepted only when
        // flipping is optional; otherwise the positioning is cancelled and the text is kept in
        // cancelText_.
        const MeridianSituation s = meridianSituation(question);
        std::fprintf(stderr,
                     "Meridian flip before positioning\n"
                     "  Present state: %s\n"
                     "  Target state:  %s\n"
                     "  Optional:      %s\n",
                     s.presentState, s.targetState, s.advice);
        switch (line_.flip) {
            case FlipPolicy::Yes:
                std::fprintf(stderr, "Answer (--flip yes): Positioning with Meridian flip\n");
                return kWithFlip;
            case FlipPolicy::No:
                if (s.withoutFlipAllowed) {
                    std::fprintf(stderr, "Answer (--flip no): Positioning without Meridian flip\n");
                    return kWithoutFlip;
                }
                cancelText_ = "a meridian flip is needed; positioning cancelled (--flip no)";
                std::fprintf(stderr, "qv2-encoder-cli: %s\n", cancelText_);
                return kCancelPositioning;
            case FlipPolicy::Ask:
                break;
        }
        std::fprintf(stderr, "  f  Positioning with Meridian flip\n");
        if (s.withoutFlipAllowed) std::fprintf(stderr, "  n  Positioning without Meridian flip\n");
        std::fprintf(stderr, "  c  Cancel positioning\n");
        // An answer that is not recognised just asks again. An "n" is refused in the same way when
        // flipping is not optional.
        for (;;) {
            std::fprintf(stderr, "Answer [f%s/c]: ", s.withoutFlipAllowed ? "/n" : "");
            std::fflush(stderr);
            char buffer[64];
            // The read watches interrupt_, so a request to end gives Stopped and returns -1.
            // Closed input cancels the positioning.
            switch (sys::readConsoleLine(buffer, sizeof buffer, interrupt_)) {
                case sys::ConsoleLineResult::Stopped:
                    std::fprintf(stderr, "\n");
                    return -1;
                case sys::ConsoleLineResult::EndOfInput:
                    cancelText_ = "no answer; positioning cancelled";
                    std::fprintf(stderr, "\nqv2-encoder-cli: %s\n", cancelText_);
                    return kCancelPositioning;
                case sys::ConsoleLineResult::Line:
                    break;
            }
            // Both the short letters and the words are accepted, after trimming.
            const std::string answer = trimmed(buffer);
            if (answer == "f" || answer == "with") return kWithFlip;
            if (s.withoutFlipAllowed && (answer == "n" || answer == "without")) return kWithoutFlip;
            if (answer == "c" || answer == "cancel") {
                cancelText_ = "Positioning cancelled.";
                std::fprintf(stderr, "%s\n", cancelText_);
                return kCancelPositioning;
            }
        }
    }

    int positioning() {
        // The target goes to the link in arcseconds.
        const int32_t raArcsec = raHoursToArcsec(line_.raHours);
        const int32_t decArcsec = decDegreesToArcsec(line_.decDegrees);
        MotionHold hold(watch_);
        session_.link().startPositioning(raArcsec, decArcsec);
        bool started = false;  // "Positioning": a motion is under way
        // The goto may be on its way before "Positioning" arrives; only a question says that
        // nothing was sent.
        bool mayMove = true;
        bool withFlip = false;
        // Until the motion starts the link answers at once; then it may take minutes.
        LinkSession::Clock::time_point deadline = LinkSession::Clock::now() + stepTimeout_;
        UserMessage message;
        for (;;) {
            // next hands over one message at a time until the current deadline.
            switch (session_.next(message, deadline)) {
                case LinkSession::Next::TimedOut:
                    // Before Positioning, the timeout is reported as no answer and both axes are
                    // still stopped. The status is no-answer whatever the stop's outcome.
                    if (!started) {
                        // The goto may have reached the controller after all: stop as on a request.
                        const int status = ended(StepEnd::TimedOut, stepTimeout_);
                        stopAfterTimeout();
                        return status;
                    }
                    return cancelAfterTimeout();
                case LinkSession::Next::Interrupted:
                    // mayMove is false only while a question is open or after a cancel, so only
                    // then is there no stop.
                    return mayMove ? stopAfterRequest(kAllAxes) : endOnRequest();
                case LinkSession::Next::Message:
                    break;
            }
            // Any failure message ends the command at once.
            if (LinkSession::isFailure(message)) return kExitFailed;
            if (message.kind == uint32_t(UserMessageKind::MeridianFlip)) {
                // Nothing moves while the operator thinks: Ctrl-Z suspends as usual.
                mayMove = false;
                hold.release();
                const int32_t answer = answerQuestion(message.value);
                if (answer < 0) return endOnRequest();
                if (answer != kCancelPositioning) {
                    hold.engage();
                    mayMove = true;
                }
                // The answer is sent even for a cancel, so the controller learns of it; the
                // failure is recorded with cancelText_.
                session_.link().answerMeridianFlip(answer);
                if (answer == kCancelPositioning) {
                    session_.noteFailure("positioning_cancelled", kExitCancelled, cancelText_);
                    return kExitCancelled;
                }
                withFlip = answer == kWithFlip;
                // After an answer the link should answer quickly again, so the deadline restarts
                // with the step timeout.
                deadline = LinkSession::Clock::now() + stepTimeout_;
            } else if (message.kind == uint32_t(UserMessageKind::Status)) {
                // The first Positioning switches to the motion deadline (600 s by default). A
                // Ready counts only after that, so one arriving before the motion does not end the
                // wait. The break leaves the loop.
                if (message.value == int32_t(StatusCode::Positioning) && !started) {
                    started = true;
                    deadline = LinkSession::Clock::now() + motionTimeout_;
                } else if (message.value == int32_t(StatusCode::Ready) && started) {
                    break;
                }
            }
        }
        // A request that came just as the motion ended still stops both axes and reports no
        // success.
        if (interrupt_.isSet()) return stopAfterRequest(kAllAxes);
        hold.release();
        char text[160];
        std::snprintf(text, sizeof text, "Positioned on RA %s, Dec %s, %s meridian flip.",
                      ResultOutput::hoursText(line_.raHours).c_str(), ResultOutput::dms(decArcsec).c_str(),
                      withFlip ? "with" : "without");
        out_.result(JsonObject()
                        .field("command", "goto")
                        .field("ra_hours", line_.raHours)
                        .field("dec_degrees", line_.decDegrees)
                        .field("meridian_flip", withFlip),
                    text);
        return kExitOk;
    }

    // Stops both axes after a motion outlived --timeout, as a request to end does; true when
    // the stop surely reached the controller.
    bool stopAfterTimeout() {
        // Follows closeAfterUnansweredRequest's close-or-settle choice but ignores any request to
        // end. It returns true only when both the wait for Ready and the close or settle end as
        // Done.
        session_.link().stopMove(kAllAxes);
        const StepEnd stopped = session_.waitForStatus(StatusCode::Ready, stepTimeout_, false);
        // As for any request without a reply: a session keeps the port once the link took it.
        const StepEnd sent = use_ == ConnectionUse::OneCommand ? session_.close() : session_.settle(stepTimeout_);
        if (stopped == StepEnd::Done && sent == StepEnd::Done) return true;
        std::fprintf(stderr,
                     "qv2-encoder-cli: the stop may not have reached the controller; the mount may still be "
                     "moving\n");
        return false;
    }

    // A positioning that did not end within --timeout is cancelled: the axes are stopped.
    int cancelAfterTimeout() {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the positioning did not end in time (%g s); positioning cancelled, stopping the mount",
                      double(motionTimeout_.count()) / 1000);
        std::fprintf(stderr, "qv2-encoder-cli: %s\n", text);
        // The cancellation is recorded before the stop, so it is the reported failure even when
        // the stop fails; the status is kExitCancelled either way.
        session_.noteFailure("positioning_cancelled", kExitCancelled, text);
        if (stopAfterTimeout()) std::fprintf(stderr, "qv2-encoder-cli: the mount is stopped\n");
        return kExitCancelled;
    }

    int pierSide() {
        // Indexed by mode, which must be 1 to 4; entry 0 is never used.
        static const char* const kSides[] = {"", "east", "flip-east", "west", "flip-west"};
        const int32_t mode = line_.pierSideMode;
        // Only the flip modes move the mount, so only they take a hold and wait for Ready up to
        // the motion timeout.
        const bool flip = mode == kFlipToEast || mode == kFlipToWest;
        if (flip) {
            MotionHold hold(watch_);
            session_.link().setPierSide(mode);
            const StepEnd done = session_.waitForStatus(StatusCode::Ready, motionTimeout_);
            if (done == StepEnd::Interrupted) return stopAfterRequest(kAllAxes);
            if (done != StepEnd::Done) {
                return ended(done, motionTimeout_,
                             "the flip did not end in time; the mount may still be moving");
            }
            if (interrupt_.isSet()) return stopAfterRequest(kAllAxes);
        } else {
            // Setting the pier side has no reply.
            session_.link().setPierSide(mode);
            if (const int status = closeAfterUnansweredRequest(); status != kExitOk) return status;
        }
        // Modes 1 and 2 are east; 3 and 4 are west.
        const bool east = mode == kSetEastSide || mode == kFlipToEast;
        std::string text = flip ? std::string("Flipped to the ") + (east ? "east" : "west") + " side."
                                : std::string("Pier side set: ") + (east ? "east" : "west") + ".";
        out_.result(JsonObject().field("command", "pier-side").field("side", kSides[mode]), text);
        return kExitOk;
    }

    const CommandLine& line_;
    ResultOutput& out_;
    sys::Event& interrupt_;
    sys::InterruptWatch& watch_;
    LinkSession& session_;
    const ConnectionUse use_;
    const milliseconds stepTimeout_;
    const milliseconds motionTimeout_;
    const char* cancelText_ = "";  // what told the operator that the positioning was cancelled
};

}  // namespace

int runLocalCommand(const CommandLine& line, ResultOutput& out) {
    if (line.command == CommandKind::Ports) {
        // The array has static storage, so it is not on the stack and any later call reuses it.
        static sys::SerialPortInfo ports[kMaxListedPorts];
        const size_t count = sys::listSerialPorts(ports, kMaxListedPorts);
        out.ports(ports, count);
        return kExitOk;
    }
    const AppModel model;
    // Wraps the time into [0, 24): -1.5 becomes 22.5 and 25.0 becomes 1.0.
    double hours = std::fmod(model.localSiderealTime(), kHoursPerDay);
    if (hours < 0) hours += kHoursPerDay;
    // A tiny negative result such as -1e-17 plus 24 rounds to exactly 24.0 in double, so it is set
    // to 0.
    if (hours >= kHoursPerDay) hours = 0;
    out.siderealTime(hours, model.longitude);
    return kExitOk;
}

int runControllerCommand(const CommandLine& line, ResultOutput& out, sys::Event& interrupt,
                         sys::InterruptWatch& watch) {
    // A fresh session per run, tracing to stderr when --trace is given. work runs only after a
    // successful connect, and the session is closed on every path before the outcome is reported.
    LinkSession session(interrupt, stderr, line.trace);
    ControllerCommand command(session, line, out, interrupt, watch, ConnectionUse::OneCommand);
    int status = command.connect();
    if (status == kExitOk) status = command.work();
    session.close();
    return finishOutcome(status, session.failure(), line.json, stdout, 0, watch.reason());
}

int connectController(LinkSession& session, const CommandLine& line, ResultOutput& out, sys::Event& interrupt,
                      sys::InterruptWatch& watch) {
    // A temporary command object; the session outlives it and keeps the connection for later
    // lines.
    return ControllerCommand(session, line, out, interrupt, watch, ConnectionUse::Session).connect();
}

int runOnConnection(LinkSession& session, const CommandLine& line, ResultOutput& out, sys::Event& interrupt,
                    sys::InterruptWatch& watch) {
    // Clears the previous line's recorded failure first, so it is not reported again as this
    // line's.
    session.clearCommandFailure();
    return ControllerCommand(session, line, out, interrupt, watch, ConnectionUse::Session).work();
}

}  // namespace qv2::cli
