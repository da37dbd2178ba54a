/*
 * Runs the encoder format search from the command line. FindFormat builds the search setup from
 * the session's handshake data and the command's options. On the main thread it feeds monitor
 * samples, link messages and clock ticks into the workbench search, and prints the ranking once
 * the search completed. Samples arrive only while it is the session's monitor sink, from before
 * start until follow returns; progress and the end come back through the listener callbacks.
 * Because the format writes get no reply, a settings read-back at the end decides the exit status.
 */
#include "cli/find_format_command.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/json_writer.h"
#include "model/status.h"
#include "workbench/format_search.h"

namespace qv2::cli {
namespace {

using Clock = std::chrono::steady_clock;
// The longest follow waits in one call to next before the search gets a tick.
constexpr std::chrono::milliseconds kTickPeriod{250};

// Steady-clock time for the search's ticks. The epoch is unspecified, so only differences between
// two values mean anything.
int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// The CLI's `format` options that put `f` back on `axis`, for the operator to run by hand.
std::string restoreCommand(workbench::SearchAxis axis, const workbench::AxisFormat& f) {
    // For RA with Gray on, invert off and 24/12/0 this gives "... format --ra-invert off --ra-gray
    // on --ra-bits 24 --ra-rev-bits 12 --ra-leading-bits 0". PORT is left for the operator to fill
    // in.
    const std::string prefix = axis == workbench::SearchAxis::Ra ? " --ra-" : " --dec-";
    return "qv2-encoder-cli --port PORT format" + prefix + "invert " +
           ((f.flags & kInvertData) ? "on" : "off") + prefix + "gray " +
           ((f.flags & kGrayFormat) ? "on" : "off") + prefix + "bits " + std::to_string(f.bitsPerRev) +
           prefix + "rev-bits " + std::to_string(f.revBits) + prefix + "leading-bits " +
           std::to_string(f.leadingBits);
}

// One search per command: runFindFormat builds a temporary and calls run once. The private bases
// let the session and the search call back in without exposing those callbacks.
class FindFormat final : private iMonitorSampleSink, private workbench::iFormatSearchListener {
public:
    explicit FindFormat(CommandContext& context)
        : context_(context), search_(context.session.link(), *this) {}

    int run() {
        const ControllerData& data = context_.session.data();
        const CommandLine& line = context_.line;
        workbench::FormatSearchSetup setup;
        setup.axis = line.searchAxis;
        // The direction is fixed per axis, west for RA and north for Dec, which matches the
        // command's help.
        setup.direction = line.searchAxis == workbench::SearchAxis::Ra ? kWest : kNorth;
        setup.speedIndex = line.searchSpeed;
        setup.original = data.encoderSettings.format;
        setup.encoderReverseFlags = data.encoderSettings.calibration.reverseFlags;
        setup.device = data.deviceInfo;
        // The candidates come from the axis' current bit counts plus any given with --bits.
        setup.candidates =
            workbench::candidateFormats(workbench::axisPart(setup.original, setup.axis), line.extraBitCounts);

        std::string error;
        // The sink is set before start so the first samples of the move are not lost. It is
        // cleared on the start-failure path and right after follow, so the session stops calling
        // into this object.
        context_.session.setMonitorSink(this);
        if (!search_.start(setup, error)) {
            context_.session.setMonitorSink(nullptr);
            std::fprintf(stderr, "qv2-encoder-cli: %s\n", error.c_str());
            return kExitFailed;
        }
        // end_ stays SearchEnd::Failed unless onSearchFinished reported another end while follow
        // ran.
        const bool interrupted = follow();
        context_.session.setMonitorSink(nullptr);

        bool applied = false;
        // The best format is written only for a completed search with --apply. When applyBest
        // returns false, the read-back below expects the original instead.
        if (end_ == workbench::SearchEnd::Completed && line.applyBest) applied = search_.applyBest();
        if (end_ == workbench::SearchEnd::Completed) print(applied);

        // With the link lost no read-back can succeed, so the operator is handed the command that
        // puts the original back.
        if (end_ == workbench::SearchEnd::LinkLost) {
            std::fprintf(stderr,
                         "qv2-encoder-cli: to put the original format back once the controller answers: %s\n",
                         restoreCommand(setup.axis, workbench::axisPart(setup.original, setup.axis)).c_str());
            return kExitFailed;
        }
        // The writes have no reply and may wait behind a reading in flight: a read-back after
        // them says whether they reached the controller. The connection stays as it is: in a
        // session the next line uses it.
        const EncoderFormat wanted = applied ? search_.bestFormat() : setup.original;
        if (!formatReadBack(wanted)) {
            std::fprintf(stderr,
                         "qv2-encoder-cli: the %s format could not be confirmed in the controller; check the "
                         "axis and its format (original: %s)\n",
                         applied ? "best" : "original",
                         restoreCommand(setup.axis, workbench::axisPart(setup.original, setup.axis)).c_str());
            return kExitFailed;
        }
        // A matching read-back still ends an interrupted run with 130, so a script sees the
        // interrupt, not success. A cancelled or failed search gives 1.
        if (interrupted) return kExitInterrupted;
        return end_ == workbench::SearchEnd::Completed ? kExitOk : kExitFailed;
    }

private:
    // Hands the link's messages and the clock to the search until it ends; true when the
    // operator interrupted it.
    bool follow() {
        LinkSession& session = context_.session;
        UserMessage message;
        Clock::time_point nextTick = Clock::now() + kTickPeriod;
        while (search_.running()) {
            // Passing true lets a request to end cut the wait short as Interrupted; formatReadBack
            // passes false.
            switch (session.next(message, nextTick, true)) {
                case LinkSession::Next::Message:
                    if (message.kind == uint32_t(UserMessageKind::Status))
                        search_.onStatus(message.value);
                    else if (message.kind == uint32_t(UserMessageKind::PortClosed))
                        search_.onPortClosed();
                    break;
                case LinkSession::Next::TimedOut:
                    // The next tick is counted from now, not from the old deadline, so a late
                    // wake-up never fires several ticks in a row.
                    search_.onTick(nowMicros());
                    nextTick = Clock::now() + kTickPeriod;
                    break;
                case LinkSession::Next::Interrupted:
                    std::fprintf(stderr, "qv2-encoder-cli: interrupted, stopping the axis\n");
                    // The loop is left at once, without waiting for the search to report its end.
                    // Since applied then stays false, run's read-back checks that the original
                    // format is back.
                    search_.cancel();
                    return true;
            }
        }
        return false;
    }

    // True when the controller's format, read back, is `wanted`. Not cut short by an
    // interrupt: after Ctrl-C this is what tells whether the original went back.
    bool formatReadBack(const EncoderFormat& wanted) {
        LinkSession& session = context_.session;
        // The request goes out before the deadline is set. Messages other than SettingsRead are
        // skipped, and a timeout or any other Next result ends the wait with false.
        session.link().readSettings();
        const Clock::time_point deadline = Clock::now() + context_.stepTimeout;
        UserMessage message;
        while (session.next(message, deadline, false) == LinkSession::Next::Message) {
            if (message.kind == uint32_t(UserMessageKind::SettingsRead))
                return workbench::sameFormat(session.data().encoderSettings.format, wanted);
        }
        return false;
    }

    void onMonitorSamples(const MonitorSample* samples, size_t count, uint32_t /*dropped*/) override {
        search_.onMonitorSamples(samples, count);
    }
    // Progress goes to standard error so the ranking on standard output stays parseable. The
    // length is passed because a string_view need not end in a null.
    void onSearchProgress(std::string_view text) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
    void onSearchFinished(workbench::SearchEnd end, std::span<const workbench::RankedFormat>) override {
        end_ = end;
    }

    void print(bool applied) {
        const std::span<const workbench::RankedFormat> ranking = search_.ranking();
        const char* axis = workbench::axisName(context_.line.searchAxis);
        if (!context_.out.json()) {
            context_.out.result(JsonObject(),
                                std::string("Rank  Coding          Bits      Score  Smooth  One way  Rate  "
                                            "Direction  arcsec/s  (") +
                                    axis + ")");
        }
        int rank = 0;
        for (const workbench::RankedFormat& r : ranking) {
            ++rank;
            const workbench::FormatScore& s = r.score;
            // Only the first entry can be marked applied, since applyBest writes the best-ranked
            // candidate.
            const bool isApplied = applied && rank == 1;
            JsonObject json;
            json.field("command", "find-format")
                .field("axis", axis)
                .field("rank", rank)
                .field("invert", (r.format.flags & kInvertData) != 0)
                .field("gray", (r.format.flags & kGrayFormat) != 0)
                .field("bitsPerRev", uint32_t{r.format.bitsPerRev})
                .field("revBits", uint32_t{r.format.revBits})
                .field("leadingBits", uint32_t{r.format.leadingBits})
                .field("score", s.score)
                .field("smooth", s.smoothShare)
                .field("monotonic", s.monotonicShare)
                .field("rate_match", s.rateMatch)
                .field("direction_agrees", s.directionAgrees)
                .field("arcsec_per_second", s.measuredRate)
                .field("readings", r.readings)
                .field("applied", isApplied);
            // snprintf truncates the row rather than overflowing if the coding or bit-count text
            // grows.
            char text[160];
            std::snprintf(text, sizeof text, "%4d  %-14s  %-8s  %5d  %5.0f%%  %6.0f%%  %4.2f  %-9s  %8.1f%s",
                          rank, workbench::codingText(r.format.flags).c_str(),
                          workbench::bitCountsText(r.format).c_str(), s.score, s.smoothShare * 100,
                          s.monotonicShare * 100, s.rateMatch, s.directionAgrees ? "as moved" : "reversed",
                          s.measuredRate, isApplied ? "  (applied)" : "");
            context_.out.result(json, text);
        }
    }

    CommandContext& context_;
    workbench::FormatSearch search_;
    // Starts as Failed, so a search that never reports its end counts as a failure.
    workbench::SearchEnd end_ = workbench::SearchEnd::Failed;
};

}  // namespace

int runFindFormat(CommandContext& context) {
    return FindFormat(context).run();
}

}  // namespace qv2::cli
