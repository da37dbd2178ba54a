/*
 * Runs the monitor command. A MonitorPrinter is installed as the session's sample sink, the link
 * is told to stream readings, and the main thread pumps session.next until enough readings are
 * printed, a failure status arrives, the user interrupts, or no reading comes within the patience
 * window. Each batch of samples goes through MonitorAnalysis, which derives the angles, rates and
 * drive error. The printer then writes each resulting point once, as text or JSON. Before
 * returning, whatever the outcome, the sink is cleared and the link's monitor is switched off.
 */
#include "cli/monitor_command.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/json_writer.h"
#include "model/status.h"
#include "workbench/monitor_analysis.h"
#include "workbench/monitor_csv.h"

namespace qv2::cli {

namespace {

using std::chrono::milliseconds;

// Prints the readings as the session's waits hand them over.
class MonitorPrinter final : public iMonitorSampleSink {
public:
    // The analysis is seeded with the controller's device data and encoder reverse flags, so the
    // angles and rates it derives follow the connected controller's settings.
    MonitorPrinter(ResultOutput& out, const ControllerData& data, int64_t wanted, bool withMotor)
        : out_(out), wanted_(wanted), withMotor_(withMotor) {
        analysis_.setDevice(data.deviceInfo);
        analysis_.setEncoderReverse(data.encoderSettings.calibration.reverseFlags);
    }

    // Lost readings are only reported on standard error, not printed as gaps. Once --count
    // readings are out, the rest of the batch is dropped without being fed to the analysis.
    void onMonitorSamples(const MonitorSample* samples, size_t count, uint32_t dropped) override {
        if (dropped > 0) std::fprintf(stderr, "qv2-encoder-cli: %u monitor readings were lost\n", dropped);
        for (size_t i = 0; i < count && !done(); ++i) print(analysis_.add(samples[i]));
    }

    // A wanted count of zero or less never makes this true, so the loop then runs until an
    // interrupt, a failure or a time-out.
    bool done() const { return wanted_ > 0 && printed_ >= wanted_; }
    int64_t printed() const { return printed_; }

private:
    static JsonObject axisJson(const workbench::MonitorAxisPoint& axis, bool withMotor) {
        JsonObject o;
        o.field("count", axis.count)
            .field("arcsec", axis.arcsec)
            .field("dms", ResultOutput::dms(static_cast<int32_t>(axis.arcsec)))
            .field("angle_change", axis.angleChange)
            .field("rate", axis.rate)
            .field("expected_rate", axis.expectedRate)
            .field("jump", axis.jump);
        // Without --motor both motor fields are left out entirely. With it, a reading that carried
        // no motor counter still gets axis_position, set to the unknown marker.
        if (withMotor) {
            if (axis.hasMotor) {
                o.field("axis_position", axis.axisPosition);
            } else {
                o.field("axis_position", workbench::kUnknown);
            }
            o.field("drive_error", axis.driveError);
        }
        return o;
    }

    // A NaN value (a rate that cannot be told) prints as '-'. Adding 0.0 turns -0.0 into +0.0, so
    // a zero rate prints '+0.00' rather than '-0.00'.
    static std::string number(double value, const char* format) {
        if (std::isnan(value)) return "-";
        char text[48];
        std::snprintf(text, sizeof text, format, value + 0.0);
        return text;
    }

    std::string axisText(const workbench::MonitorAxisPoint& axis) const {
        char text[160];
        std::snprintf(text, sizeof text, "%10u %-11s %10s %10s %-4s", axis.count,
                      ResultOutput::dms(static_cast<int32_t>(axis.arcsec)).c_str(),
                      number(axis.rate, "%+.2f").c_str(), number(axis.expectedRate, "%+.2f").c_str(),
                      axis.jump ? "JUMP" : "");
        std::string line = text;
        // The drive-error column exists only with --motor, matching the extra 'drive' heads added
        // in print.
        if (withMotor_) line += " " + number(axis.driveError, "%+10.1f");
        return line;
    }

    void print(const workbench::MonitorPoint& point) {
        ++printed_;
        const std::string utc = workbench::utcMillisecondText(point.utcMicros);
        JsonObject json;
        json.field("reading", printed_)
            .field("sequence", point.sequence)
            .field("utc", utc)
            .field("seconds", point.seconds)
            .field("ra", axisJson(point.ra, withMotor_))
            .field("dec", axisJson(point.dec, withMotor_));
        // The column heads go out before the first reading in text mode only. In JSON mode
        // result() would print the JSON object in place of the head, so the first reading would
        // appear twice.
        if (printed_ == 1 && !out_.json()) {
            std::string head =
                "     #  UTC                      seconds   RA counts RA angle      RA \"/s   expected";
            if (withMotor_) head += "      drive\"";
            head += "  Dec counts Dec angle    Dec \"/s   expected";
            if (withMotor_) head += "      drive\"";
            out_.result(json, head);
        }
        char text[96];
        std::snprintf(text, sizeof text, "%6lld  %s %9.3f ", static_cast<long long>(printed_), utc.c_str(),
                      point.seconds);
        out_.result(json, text + axisText(point.ra) + " " + axisText(point.dec));
    }

    ResultOutput& out_;
    workbench::MonitorAnalysis analysis_;
    const int64_t wanted_;
    const bool withMotor_;
    int64_t printed_ = 0;
};

// Rounds to whole milliseconds: 0.25 s gives 250 and 1.0004 s gives 1000.
int32_t intervalMs(double seconds) {
    return static_cast<int32_t>(std::llround(seconds * 1000));
}

}  // namespace

int runMonitorCommand(CommandContext& context) {
    const CommandLine& line = context.line;
    LinkSession& session = context.session;
    // The printer lives on this stack frame, so the sink pointer must be cleared before the
    // function returns.
    MonitorPrinter printer(context.out, session.data(), line.monitorCount, line.monitorMotor);
    session.setMonitorSink(&printer);
    // Mode 1 also asks for the motor position counters; 0 asks for encoders only.
    session.link().setMonitor(intervalMs(line.monitorIntervalSeconds), line.monitorMotor ? 1 : 0);

    // No reading for a whole interval and the step's time-out means the readings stopped.
    const milliseconds patience = context.stepTimeout + milliseconds(intervalMs(line.monitorIntervalSeconds));
    int status = kExitOk;
    UserMessage message;
    // The deadline counts from the last printed reading, not from the start of the command.
    LinkSession::Clock::time_point deadline = LinkSession::Clock::now() + patience;
    int64_t seen = 0;
    while (!printer.done()) {
        const LinkSession::Next next = session.next(message, deadline);
        if (next == LinkSession::Next::Interrupted) {
            status = kExitInterrupted;
            break;
        }
        if (next == LinkSession::Next::TimedOut) {
            std::fprintf(stderr, "qv2-encoder-cli: no monitor reading came in %g s\n",
                         double(patience.count()) / 1000);
            status = kExitNoAnswer;
            break;
        }
        if (LinkSession::isFailure(message)) {
            status = kExitFailed;
            break;
        }
        // Only newly printed readings renew the deadline. Other messages the session hands back
        // leave it running, so a link that sends messages without readings still times out.
        if (printer.printed() != seen) {
            seen = printer.printed();
            deadline = LinkSession::Clock::now() + patience;
        }
    }
    // The sink is cleared first, so no reading reaches the printer after it is destroyed. An
    // interval of -1 then turns the link's monitor off.
    session.setMonitorSink(nullptr);
    session.link().setMonitor(-1, 0);
    return status;
}

}  // namespace qv2::cli
