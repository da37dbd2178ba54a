/*
 * Runs the format assistant for one axis as a state machine driven by its owner's events. start
 * validates the setup, calls setMonitor(0, 0) and starts the move. handleSample waits for motion
 * and lets it settle, then has writeCandidate write each candidate. It collects the readings taken
 * under that candidate until finishCandidate scores them and moves on. end ranks the results and,
 * except after a lost link, stops the axis and puts the original format and the monitor back.
 * After a lost link, restorePending_ leaves that work to onConnected.
 */
#include "workbench/format_search.h"

#include <algorithm>

#include "model/status.h"

namespace qv2::workbench {
namespace {

// Used only in messages; an unknown value shows as "?".
const char* directionName(int32_t direction) {
    switch (direction) {
        case kNorth:
            return "north";
        case kSouth:
            return "south";
        case kWest:
            return "west";
        case kEast:
            return "east";
        default:
            return "?";
    }
}

bool directionMovesAxis(int32_t direction, SearchAxis axis) {
    return axis == SearchAxis::Ra ? direction == kWest || direction == kEast
                                  : direction == kNorth || direction == kSouth;
}

// Statuses after which the run cannot go on: the link refused or lost a request.
bool endsRun(int32_t code) {
    // Any code not listed, including values outside the enum, lets the run go on.
    switch (static_cast<StatusCode>(code)) {
        case StatusCode::ErrorCannotOpenPort:
        case StatusCode::ErrorCannotConnect:
        case StatusCode::ErrorUnknownDevice:
        case StatusCode::ErrorNotSupportedDevice:
        case StatusCode::ErrorCommunication:
        case StatusCode::ErrorNotConnectedYet:
            return true;
        default:
            return false;
    }
}

std::string formatText(const AxisFormat& f) {
    return codingText(f.flags) + " " + bitCountsText(f);
}

}  // namespace

// A running search or a pending restore is refused before the setup is checked, and no state
// changes until every check has passed.
bool FormatSearch::start(const FormatSearchSetup& setup, std::string& error) {
    if (running()) {
        error = "A format search is already running.";
        return false;
    }
    if (restorePending_) {
        error = "The original format of the last search is not back yet: connect first.";
        return false;
    }
    if (setup.candidates.empty()) {
        error = "No candidate formats to try.";
        return false;
    }
    for (const AxisFormat& c : setup.candidates) {
        if (c.bitsPerRev < 1 || c.bitsPerRev > kMaxBitsPerRev || c.revBits > kMaxRevBits ||
            c.leadingBits > kMaxLeadingBits) {
            error = "Candidate " + bitCountsText(c) + " has bit counts out of range.";
            return false;
        }
    }
    if (!directionMovesAxis(setup.direction, setup.axis)) {
        error = std::string("Direction ") + directionName(setup.direction) + " does not move the " +
                axisName(setup.axis) + " axis.";
        return false;
    }
    if (setup.speedIndex < 0 || setup.speedIndex > 31) {
        error = "The speed index must be 0 to 31.";
        return false;
    }
    const uint32_t microsteps =
        setup.axis == SearchAxis::Ra ? setup.device.raMicrosteps : setup.device.decMicrosteps;
    // Without the microstep count, expectedArcsecRate returns 0 and the rate and direction parts
    // of each score would be lost.
    if (microsteps == 0) {
        error = "The controller's axis data are not known: connect first.";
        return false;
    }

    // Resets the per-run state. candidateSeen_ is set by writeCandidate before it is read, and
    // lastTickMicros_ keeps its baseline across runs.
    setup_ = setup;
    phase_ = Phase::AwaitingMotion;
    quietMicros_ = 0;
    motionSeen_ = false;
    commandedSpeed_ = 0;
    serialKnown_ = false;
    candidateWritten_ = false;
    candidate_ = 0;
    readings_.clear();
    readings_.reserve(256);
    results_.clear();
    ranking_.clear();

    link_.setMonitor(0, 0);
    // The move starts before any format is written; candidates are written only once the motion
    // has settled in handleSample.
    link_.startMove(setup_.direction, setup_.speedIndex);
    progress(std::string("Format search on ") + axisName(setup_.axis) + ": moving the axis slowly " +
             directionName(setup_.direction) + " (speed " + std::to_string(setup_.speedIndex) + ")...");
    return true;
}

void FormatSearch::cancel() {
    if (running()) end(SearchEnd::Cancelled, "Cancelled");
}

// With no ranking, `present` comes back unchanged; otherwise only the searched axis is replaced.
EncoderFormat FormatSearch::bestFormat(const EncoderFormat& present) const {
    if (ranking_.empty()) return present;
    return withAxisPart(present, setup_.axis, ranking_.front().format);
}

// Needs the Completed phase: a cancelled or failed run's partial ranking can be read but not
// applied.
bool FormatSearch::applyBest(const EncoderFormat& present) {
    if (!canApplyBest()) return false;
    writeFormat(bestFormat(present));
    progress(std::string("Applied ") + formatText(ranking_.front().format) + " to " + axisName(setup_.axis) +
             " (not stored: \"Save settings into QV.\" keeps it).");
    return true;
}

void FormatSearch::onMonitorSamples(const MonitorSample* samples, size_t count) {
    // Stops as soon as a sample ends the run, so the rest of the batch is dropped.
    for (size_t i = 0; i < count && running(); ++i) handleSample(samples[i]);
}

void FormatSearch::onTick(int64_t nowMicros) {
    // The first tick only sets the baseline, and a clock that steps back counts as no time.
    const int64_t elapsed = lastTickMicros_ < 0 ? 0 : std::max<int64_t>(0, nowMicros - lastTickMicros_);
    lastTickMicros_ = nowMicros;
    // Cleared on every tick: a port close is taken as part of the error only if it comes before
    // the next tick.
    restoreUnconfirmed_ = false;
    if (!running()) return;
    // Every sign of progress resets quietMicros_, so the limit measures the longest gap, not the
    // total time. 3000000 µs gives the text "3".
    quietMicros_ += elapsed;
    if (quietMicros_ < kQuietLimitMicros) return;
    const std::string seconds = std::to_string(kQuietLimitMicros / 1'000'000);
    if (phase_ == Phase::AwaitingMotion)
        end(SearchEnd::Failed, "The axis was not seen moving within " + seconds + " s");
    else
        end(SearchEnd::Failed, "No encoder readings under the candidate format for " + seconds + " s");
}

void FormatSearch::onStatus(int32_t code) {
    if (!running() || !endsRun(code)) return;
    end(SearchEnd::Failed, std::string("The link reported \"") + statusText(code) + "\"");
    // Set after end(): the restore writes it just sent count as unconfirmed only if a candidate
    // had replaced the original.
    restoreUnconfirmed_ = candidateWritten_;
}

void FormatSearch::onPortClosed() {
    // The run has already ended here. The writes may have been lost with the port, so the restore
    // is repeated on the next connection.
    if (restoreUnconfirmed_) {
        restoreUnconfirmed_ = false;
        restorePending_ = true;
        progress("The port closed as the format search ended: the " + std::string(axisName(setup_.axis)) +
                 " axis' original format may not have reached the controller. It is seen to when the link "
                 "is up again.");
        return;
    }
    if (!running()) return;
    // Set before end() so start() refuses a new run until onConnected has run, even if no
    // candidate was written.
    restorePending_ = true;
    end(SearchEnd::LinkLost, "");
}

void FormatSearch::onConnected(const EncoderSettings& settings) {
    // Acts once per lost link; other connections are ignored.
    if (!restorePending_) return;
    restorePending_ = false;
    // The move may have outlived the link; the operator's consent ended with the run.
    link_.stopMove(setup_.direction);
    const AxisFormat original = axisPart(setup_.original, setup_.axis);
    std::string text = std::string("Link up again: ") + axisName(setup_.axis) + " axis stopped; ";
    // Only the searched axis is compared and put back; the other axis keeps what the controller
    // reports now.
    if (axisPart(settings.format, setup_.axis) != original) {
        writeFormat(withAxisPart(settings.format, setup_.axis, original));
        text += "its original format (" + formatText(original) + ") put back.";
    } else {
        text += "the controller holds its original format (" + formatText(original) + ").";
    }
    // The handshake switched the monitor off; what had it on before is off as well.
    progress(text);
}

int32_t FormatSearch::axisSpeed(const MonitorSample& s) const {
    return setup_.axis == SearchAxis::Ra ? s.raManualSpeed : s.decManualSpeed;
}

uint32_t FormatSearch::axisCount(const MonitorSample& s) const {
    return setup_.axis == SearchAxis::Ra ? s.raCount : s.decCount;
}

double FormatSearch::expectedRate(int32_t speed) const {
    const bool ra = setup_.axis == SearchAxis::Ra;
    // The same bits, 0 for RA and 1 for Dec, are read from both motorReverse and
    // encoderReverseFlags.
    const uint8_t flag = ra ? 0x01 : 0x02;
    return expectedArcsecRate(speed, ra ? setup_.device.raMicrosteps : setup_.device.decMicrosteps,
                              (setup_.device.motorReverse & flag) != 0,
                              (setup_.encoderReverseFlags & flag) != 0);
}

void FormatSearch::handleSample(const MonitorSample& s) {
    // Recorded before any check, so writeCandidate captures the serial current at the moment of
    // writing.
    lastSerial_ = s.formatSerial;
    serialKnown_ = true;
    const int32_t speed = axisSpeed(s);
    // A positioning ends the run in either phase.
    if (s.positioning != 0) {
        end(SearchEnd::Failed, "A positioning started");
        return;
    }
    if (phase_ == Phase::AwaitingMotion) {
        // Stopped samples are skipped while waiting; only the quiet limit in onTick ends that
        // wait.
        if (speed == 0) return;
        if (!motionSeen_) {
            motionSeen_ = true;
            motionSeenMicros_ = s.monotonicMicros;
            // The speed at first motion becomes the reference that every reading in the Reading
            // phase must match exactly.
            commandedSpeed_ = speed;
            quietMicros_ = 0;
        } else if (s.monotonicMicros - motionSeenMicros_ >= kSettleMicros) {
            phase_ = Phase::Reading;
            writeCandidate();
        }
        return;
    }

    // Someone stopped or turned the axis (the Stop button, another move): the readings would
    // no longer say anything about the format.
    if (speed != commandedSpeed_) {
        end(SearchEnd::Failed,
            std::string("The ") + axisName(setup_.axis) + " axis stopped or changed speed");
        return;
    }
    const EncoderFormat wanted = withAxisPart(setup_.original, setup_.axis, setup_.candidates[candidate_]);
    // Skips readings whose format does not yet match the candidate, or whose serial is still the
    // one from before the write.
    if (!sameFormat(s.format, wanted) || s.formatSerial == serialAtWrite_) return;
    if (!candidateSeen_) {
        // The first reading under a new format may have been latched before the change.
        candidateSeen_ = true;
        candidateSerial_ = s.formatSerial;
        quietMicros_ = 0;
        return;
    }
    // Readings count only while the serial stays the one first seen under this candidate; after a
    // change, nothing is collected and the quiet limit ends the run.
    if (s.formatSerial != candidateSerial_) return;
    readings_.push_back({s.monotonicMicros, axisCount(s)});
    quietMicros_ = 0;
    // Example: with a reading every 50 ms, 15 readings span only 0.7 s, so collection goes on to
    // 21 readings at 1.0 s.
    if (static_cast<int>(readings_.size()) >= kMinReadings &&
        readings_.back().micros - readings_.front().micros >= kMinRunMicros)
        finishCandidate();
}

void FormatSearch::writeCandidate() {
    const AxisFormat& c = setup_.candidates[candidate_];
    writeFormat(withAxisPart(setup_.original, setup_.axis, c));
    candidateWritten_ = true;
    // The serial of the newest reading before this write; readings still carrying it were latched
    // under the previous format.
    serialAtWrite_ = lastSerial_;
    candidateSeen_ = false;
    readings_.clear();
    quietMicros_ = 0;
    progress("Trying " + std::to_string(candidate_ + 1) + " of " + std::to_string(setup_.candidates.size()) +
             " on " + axisName(setup_.axis) + ": " + formatText(c) + "...");
}

void FormatSearch::finishCandidate() {
    const AxisFormat& c = setup_.candidates[candidate_];
    RankedFormat result;
    result.format = c;
    result.readings = static_cast<int>(readings_.size());
    // Scored against the rate of the speed first seen, with this candidate's bits per revolution.
    result.score = scoreReadings(readings_, c.bitsPerRev, expectedRate(commandedSpeed_));
    results_.push_back(result);
    // candidate_ is advanced before the comparison, so finishing the last candidate ends the run
    // as Completed.
    if (++candidate_ == setup_.candidates.size())
        end(SearchEnd::Completed, "");
    else
        writeCandidate();
}

void FormatSearch::writeFormat(const EncoderFormat& format) {
    const EncoderWireFormat w = wireOrder(format);
    link_.writeEncoderFormat(w.bytes[0], w.bytes[1], w.bytes[2], w.bytes[3], w.bytes[4], w.bytes[5],
                             w.bytes[6], w.bytes[7]);
}

void FormatSearch::stopAndRestore() {
    // The original goes back only if a candidate replaced it; the monitor returns to the setup's
    // values.
    link_.stopMove(setup_.direction);
    if (candidateWritten_) writeFormat(setup_.original);
    link_.setMonitor(setup_.monitorIntervalMs, setup_.monitorWithAxisPositions);
}

void FormatSearch::rank() {
    ranking_ = results_;
    // stable_sort keeps candidate order among equal scores, so on a tie the earlier candidate
    // wins, with the current bit counts first.
    std::stable_sort(ranking_.begin(), ranking_.end(), [](const RankedFormat& a, const RankedFormat& b) {
        return a.score.score > b.score.score;
    });
}

void FormatSearch::end(SearchEnd how, std::string_view why) {
    const std::string axis = axisName(setup_.axis);
    // Ranked on every kind of ending, so the listener also gets the partial ranking of a failed
    // run.
    rank();
    std::string text;
    // Nothing is sent to the link on this path, because the port has gone.
    if (how == SearchEnd::LinkLost) {
        phase_ = Phase::Ended;
        text = "The link was lost during the format search: the " + axis +
               " axis may still be moving and its original format could not be put back. Both are seen to "
               "when the link is up again.";
    } else {
        stopAndRestore();
        phase_ = how == SearchEnd::Completed ? Phase::Completed : Phase::Ended;
        const std::string back = candidateWritten_ ? "original format put back" : "format unchanged";
        if (how == SearchEnd::Completed) {
            // A completed run finished every candidate, and start() refuses an empty list, so
            // front() exists.
            const RankedFormat& best = ranking_.front();
            text = "Done: best on " + axis + " is " + formatText(best.format) + " (score " +
                   std::to_string(best.score.score) + "); axis stopped, " + back + ".";
        } else {
            text = std::string(why) + ": format search ended; " + axis + " axis stopped, " + back + ".";
        }
    }
    progress(text);
    // Told last, after phase_ has changed, so running() is already false inside the callback.
    listener_.onSearchFinished(how, ranking_);
}

}  // namespace qv2::workbench
