// FormatSearch: the data-format assistant's run for one axis. With the operator's consent
// (starting the run is that consent) it moves the axis slowly, writes each candidate format
// in turn, takes a run of monitor readings under each, ranks the candidates by how well the
// readings follow the motion (format_score.h) and puts the original format back: at the end,
// on cancel and on an error, and after a lost link once the link is up again. It never stores
// anything in the controller's permanent memory; applyBest() writes the winner when the
// operator asks.
//
// It has no threads or clocks of its own: its owner (the desktop panel or the command-line
// command) calls everything on one thread and feeds it the link's news: monitor readings,
// ticks of a monotonic clock (which only time the waits), statuses, the port closing and a
// new connection. Commands go out through the iQV2Control given at construction.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/interfaces.h"
#include "model/records.h"
#include "workbench/format_candidates.h"
#include "workbench/format_score.h"

namespace qv2::workbench {

struct RankedFormat {
    AxisFormat format;
    FormatScore score;
    int readings = 0;  // readings the score was worked out from
};

enum class SearchEnd {
    Completed,  // every candidate was read; the original format is back
    Cancelled,  // the operator ended it; the original format is back
    Failed,     // an error ended it; the original format is back
    LinkLost,   // the port closed; the original goes back once the link is up again
};

// Told on the owner's thread.
class iFormatSearchListener {
public:
    // A line for the status of the run: what it does now, or how it ended.
    virtual void onSearchProgress(std::string_view text) = 0;
    // The run is over: the ranking (best first) of the candidates read so far.
    virtual void onSearchFinished(SearchEnd end, std::span<const RankedFormat> ranking) = 0;

protected:
    ~iFormatSearchListener() = default;
};

struct FormatSearchSetup {
    SearchAxis axis = SearchAxis::Ra;
    int32_t direction = kWest;  // a startMove direction on that axis
    int32_t speedIndex = 8;
    EncoderFormat original;           // what the controller holds now, both axes
    uint8_t encoderReverseFlags = 0;  // calibration: bit 0 RA, bit 1 Dec
    DeviceInfo device;
    std::vector<AxisFormat> candidates;
    // The monitor as it was before the run, put back after it (negative interval: off). A new
    // connection starts with the monitor off, so after a lost link it is left off.
    int32_t monitorIntervalMs = -1;
    int32_t monitorWithAxisPositions = 0;
};

class FormatSearch {
public:
    // A candidate's run: at least this many readings over at least this long.
    static constexpr int kMinReadings = 15;
    static constexpr int64_t kMinRunMicros = 1'000'000;
    // Readings taken this soon after the move was first seen are not used: the axis speeds up.
    static constexpr int64_t kSettleMicros = 300'000;
    // No usable reading for this long ends the run as failed.
    static constexpr int64_t kQuietLimitMicros = 3'000'000;
    static constexpr int32_t kDefaultSpeedIndex = 8;

    FormatSearch(iQV2Control& link, iFormatSearchListener& listener) : link_(link), listener_(listener) {}

    // Starts a run; false (and why in `error`) when one runs, when the original format still
    // waits to be put back, or when the setup cannot be used.
    bool start(const FormatSearchSetup& setup, std::string& error);
    // Ends a run: stops the axis and puts the original format back.
    void cancel();
    // Writes the best candidate of the last completed run (the other axis as it was); false
    // when there is none. Nothing is stored permanently.
    bool applyBest() { return applyBest(setup_.original); }
    // The same over `present`, the controller's format now: the other axis may have been set
    // since the run (the format dialog, a restore, a new connection) and keeps that setting.
    bool applyBest(const EncoderFormat& present);
    // The format applyBest() writes or wrote, both axes.
    EncoderFormat bestFormat() const { return bestFormat(setup_.original); }
    EncoderFormat bestFormat(const EncoderFormat& present) const;

    void onMonitorSamples(const MonitorSample* samples, size_t count);
    void onTick(int64_t nowMicros);
    void onStatus(int32_t code);
    void onPortClosed();
    void onConnected(const EncoderSettings& settings);

    bool running() const { return phase_ == Phase::AwaitingMotion || phase_ == Phase::Reading; }
    // The link was lost mid-run and the original format is still to be put back.
    bool restorePending() const { return restorePending_; }
    bool canApplyBest() const { return phase_ == Phase::Completed && !ranking_.empty(); }
    std::span<const RankedFormat> ranking() const { return ranking_; }
    const FormatSearchSetup& setup() const { return setup_; }

private:
    enum class Phase { Idle, AwaitingMotion, Reading, Completed, Ended };

    void handleSample(const MonitorSample& sample);
    void writeCandidate();
    void finishCandidate();
    void end(SearchEnd end, std::string_view why);
    void stopAndRestore();
    void rank();
    void progress(const std::string& text) { listener_.onSearchProgress(text); }
    void writeFormat(const EncoderFormat& format);
    int32_t axisSpeed(const MonitorSample& sample) const;
    uint32_t axisCount(const MonitorSample& sample) const;
    double expectedRate(int32_t speed) const;

    iQV2Control& link_;
    iFormatSearchListener& listener_;
    FormatSearchSetup setup_;
    Phase phase_ = Phase::Idle;
    bool restorePending_ = false;
    // The run ended on the link's error status and put the original back, until the next
    // tick: a port that closes now (a device gone reports the error first) took those writes
    // with it.
    bool restoreUnconfirmed_ = false;

    // Waits, in the ticks' clock.
    int64_t lastTickMicros_ = -1;
    int64_t quietMicros_ = 0;

    // Readings' clock.
    bool motionSeen_ = false;
    int64_t motionSeenMicros_ = 0;
    int32_t commandedSpeed_ = 0;
    bool serialKnown_ = false;
    uint32_t lastSerial_ = 0;  // of the newest reading
    uint32_t serialAtWrite_ = 0;
    bool candidateWritten_ = false;
    bool candidateSeen_ = false;
    uint32_t candidateSerial_ = 0;

    size_t candidate_ = 0;
    std::vector<AxisReading> readings_;
    std::vector<RankedFormat> results_;  // in candidate order
    std::vector<RankedFormat> ranking_;  // best first
};

}  // namespace qv2::workbench
