// The data-format assistant's run: it ranks the encoder's true format first from a wrong
// start, and whatever ends the run (completion, cancel, an error status, silence, a stopped
// axis, a lost link) the axis is stopped and the original format goes back.
#include "workbench/format_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/status.h"
#include "simulated_monitor_link.h"

namespace qv2::workbench {
namespace {

using testing::SimulatedMonitorLink;

// Keeps every progress text and every end in order, so a test can check that a run ended exactly
// once. The ranking is copied out of the span on each finish, so only the last finish's ranking
// remains.
struct RecordingSearchListener : iFormatSearchListener {
    void onSearchProgress(std::string_view text) override { progress.emplace_back(text); }
    void onSearchFinished(SearchEnd how, std::span<const RankedFormat> ranked) override {
        ends.push_back(how);
        ranking.assign(ranked.begin(), ranked.end());
    }
    std::vector<std::string> progress;
    std::vector<SearchEnd> ends;
    std::vector<RankedFormat> ranking;
};

// The rows write sim::EncoderAxisFormat as flags, leading bits, bits per revolution, revolution
// bits ({0x02, 0, 24, 12} is Gray 24/12), while AxisFormat takes flags, bits per revolution,
// revolution bits, leading bits. These helpers map the fields by name and replace only one axis.
EncoderFormat withRa(EncoderFormat f, sim::EncoderAxisFormat a) {
    return withAxisPart(f, SearchAxis::Ra, {a.flags, a.bitsPerRev, a.revBits, a.leadingBits});
}
EncoderFormat withDec(EncoderFormat f, sim::EncoderAxisFormat a) {
    return withAxisPart(f, SearchAxis::Dec, {a.flags, a.bitsPerRev, a.revBits, a.leadingBits});
}

class FormatSearchTest : public ::testing::Test {
protected:
    // Builds a valid setup from the link's current state: RA moves west and Dec north at speed
    // index 8. The candidates are every coding of the axis's configured bit counts plus any extra
    // counts. Tests spoil a copy of it to check refusals.
    FormatSearchSetup setupFor(SearchAxis axis, std::vector<BitCounts> extra = {}) {
        FormatSearchSetup setup;
        setup.axis = axis;
        setup.direction = axis == SearchAxis::Ra ? kWest : kNorth;
        setup.speedIndex = 8;
        setup.original = link.configured;
        setup.encoderReverseFlags = link.encoderReverse;
        setup.device = link.deviceInfo();
        setup.candidates = candidateFormats(axisPart(link.configured, axis), extra);
        return setup;
    }

    void startRun(const FormatSearchSetup& setup) {
        std::string error;
        // A fatal assertion here returns only from this helper, not from the calling test.
        // callsAtStart is read after start, so callsSinceStart leaves out the calls that start
        // itself makes.
        ASSERT_TRUE(search.start(setup, error)) << error;
        callsAtStart = link.calls.size();
    }

    // Feeds readings and a tick every 250 ms, as a window's loop would, for `micros`.
    void run(int64_t micros) {
        // Samples go in before the tick of the same step. The tick clock starts at 50 s and is
        // kept apart from the link's own sample times. A 30 s run is 120 such steps.
        for (int64_t t = 0; t < micros; t += 250'000) {
            const std::vector<MonitorSample> samples = link.advance(250'000);
            search.onMonitorSamples(samples.data(), samples.size());
            tickMicros += 250'000;
            search.onTick(tickMicros);
        }
    }

    std::vector<std::string> callsSinceStart() const {
        return {link.calls.begin() + static_cast<std::ptrdiff_t>(callsAtStart), link.calls.end()};
    }
    std::vector<std::string> lastCalls(size_t n) const {
        // n is clamped to the number of calls, so the iterator never goes before begin.
        return {link.calls.end() - static_cast<std::ptrdiff_t>(std::min(n, link.calls.size())),
                link.calls.end()};
    }

    // Declared before search, so both exist when search is constructed from them. Tests reset them
    // by assignment, which keeps the same objects search was built with.
    SimulatedMonitorLink link;
    RecordingSearchListener listener;
    FormatSearch search{link, listener};
    int64_t tickMicros = 50'000'000;
    size_t callsAtStart = 0;
};

// Each row gives the encoder's true format and a wrong configured one on one axis. The names read
// flags 0x00 as binary, 0x01 as inverted binary, 0x02 as Gray and 0x03 as inverted Gray. After 30
// s the run must have completed once and ranked every candidate, with the truth first.
TEST_F(FormatSearchTest, RanksTheTrueFormatFirstFromAWrongStartAndPutsTheOriginalBack) {
    const struct {
        const char* name;
        SearchAxis axis;
        sim::EncoderAxisFormat truth;
        sim::EncoderAxisFormat configured;
        uint8_t encoderReverse;
        uint8_t motorReverse;
        std::vector<BitCounts> extra;
    } rows[] = {
        {"Gray 24/12 read as binary", SearchAxis::Ra, {0x02, 0, 24, 12}, {0x00, 0, 24, 12}, 0, 0, {}},
        {"binary 23/0/1 read as inverted Gray",
         SearchAxis::Dec,
         {0x00, 1, 23, 0},
         {0x03, 1, 23, 0},
         0,
         0,
         {}},
        {"inverted binary 17 read as Gray", SearchAxis::Ra, {0x01, 0, 17, 0}, {0x02, 0, 17, 0}, 0, 0, {}},
        {"inverted Gray 20/4/2 read as binary",
         SearchAxis::Dec,
         {0x03, 2, 20, 4},
         {0x00, 2, 20, 4},
         0,
         0,
         {}},
        // The mirror image reads equally smoothly: the reverse flags decide which way is right.
        {"binary with the encoder reversed", SearchAxis::Ra, {0x00, 0, 22, 0}, {0x01, 0, 22, 0}, 0x01, 0, {}},
        {"inverted binary with the motor reversed",
         SearchAxis::Dec,
         {0x01, 0, 19, 0},
         {0x00, 0, 19, 0},
         0,
         0x02,
         {}},
        // The right bit counts come only from the operator's extra candidates.
        {"binary 23/0/1 with 24/12/0 configured",
         SearchAxis::Ra,
         {0x00, 1, 23, 0},
         {0x02, 0, 24, 12},
         0,
         0,
         {{23, 0, 1}, {25, 0, 0}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        link = SimulatedMonitorLink();
        // search itself is not reset: the previous row's run has ended, so start accepts a new
        // setup.
        listener = {};
        // Index into the simulator's two axes: 0 for RA, 1 for Dec.
        const int axis = row.axis == SearchAxis::Ra ? 0 : 1;
        link.truth[axis] = row.truth;
        link.configured = row.axis == SearchAxis::Ra ? withRa(link.configured, row.configured)
                                                     : withDec(link.configured, row.configured);
        link.encoderReverse = row.encoderReverse;
        link.motorReverse = row.motorReverse;
        // Taken after the wrong format is in place, so this is what the run must write back.
        const EncoderFormat original = link.configured;
        const FormatSearchSetup setup = setupFor(row.axis, row.extra);
        startRun(setup);
        run(30'000'000);

        ASSERT_EQ(listener.ends, std::vector<SearchEnd>{SearchEnd::Completed});
        ASSERT_EQ(listener.ranking.size(), setup.candidates.size());
        std::string ranking;
        for (const RankedFormat& r : listener.ranking)
            ranking += codingText(r.format.flags) + " " + bitCountsText(r.format) + ": " +
                       std::to_string(r.score.score) + "\n";
        SCOPED_TRACE(ranking);
        const RankedFormat& best = listener.ranking.front();
        EXPECT_EQ(best.format, (AxisFormat{row.truth.flags, row.truth.bitsPerRev, row.truth.revBits,
                                           row.truth.leadingBits}))
            << codingText(best.format.flags) << " " << bitCountsText(best.format);
        EXPECT_GE(best.score.score, 95);
        // The winner must rest on at least kMinReadings readings, not on a short sample.
        EXPECT_GE(best.readings, FormatSearch::kMinReadings);
        // A clear margin over the runner-up unless that is the mirror image (direction only).
        EXPECT_GE(best.score.score - listener.ranking[1].score.score, 5);

        const std::vector<std::string> calls = link.calls;
        // The run first sets the monitor to 0,0 and then starts the move at speed 8 in the setup's
        // direction.
        EXPECT_EQ(calls.front(), "setMonitor(0,0)");
        EXPECT_EQ(calls[1], "startMove(" + std::to_string(setup.direction) + ",8)");
        // The run ends by stopping the axis, writing the original format and putting the setup's
        // monitor values back, in that order.
        EXPECT_EQ(lastCalls(3),
                  (std::vector<std::string>{"stopMove(" + std::to_string(setup.direction) + ")",
                                            SimulatedMonitorLink::formatCall(original), "setMonitor(-1,0)"}));
        EXPECT_TRUE(sameFormat(link.configured, original));
        // The run never asks the controller to store its settings.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "storeSettings"), 0);
        EXPECT_TRUE(search.canApplyBest());
    }
}

TEST_F(FormatSearchTest, ApplyBestWritesTheWinnerWithTheOtherAxisAsItWasAndStoresNothing) {
    link.configured = withRa(link.configured, {0x00, 0, 24, 12});  // the truth is Gray
    startRun(setupFor(SearchAxis::Ra));
    EXPECT_FALSE(search.applyBest());  // nothing to apply while running
    run(30'000'000);
    ASSERT_EQ(listener.ends, std::vector<SearchEnd>{SearchEnd::Completed});
    ASSERT_TRUE(search.applyBest());
    // The finished run wrote the original back, so link.configured is the original. The winner
    // changes only RA's flags to 0x02 and leaves Dec as it was.
    EncoderFormat expected = link.configured;
    expected.raFlags = 0x02;
    // applyBest's write is the last call, and no storeSettings appears anywhere.
    EXPECT_EQ(link.calls.back(), SimulatedMonitorLink::formatCall(expected));
    EXPECT_TRUE(sameFormat(search.bestFormat(), expected));
    EXPECT_EQ(std::count(link.calls.begin(), link.calls.end(), "storeSettings"), 0);
}

TEST_F(FormatSearchTest, CancelStopsTheAxisAndPutsTheOriginalBack) {
    const EncoderFormat original = link.configured;
    startRun(setupFor(SearchAxis::Dec));
    run(3'000'000);  // in the middle of the candidates
    ASSERT_TRUE(search.running());
    // After 3 s the link holds a candidate, so the restore below has something to undo.
    ASSERT_FALSE(sameFormat(link.configured, original));
    search.cancel();
    EXPECT_EQ(listener.ends, std::vector<SearchEnd>{SearchEnd::Cancelled});
    // Dec's direction shows as stopMove(0), where RA's shows as stopMove(2) in the other tests.
    EXPECT_EQ(lastCalls(3),
              (std::vector<std::string>{"stopMove(0)", SimulatedMonitorLink::formatCall(original),
                                        "setMonitor(-1,0)"}));
    EXPECT_TRUE(sameFormat(link.configured, original));
    // A cancelled run leaves no best to apply.
    EXPECT_FALSE(search.canApplyBest());
    // Once ended, later news changes nothing.
    const size_t calls = link.calls.size();
    search.cancel();
    run(5'000'000);
    search.onStatus(code(StatusCode::ErrorCommunication));
    EXPECT_EQ(link.calls.size(), calls);
}

TEST_F(FormatSearchTest, CancelBeforeAnyCandidateStopsTheAxisAndWritesNoFormat) {
    startRun(setupFor(SearchAxis::Ra));
    search.cancel();
    // No candidate has been written yet, so no format write comes between the stop and the monitor
    // reset.
    EXPECT_EQ(callsSinceStart(), (std::vector<std::string>{"stopMove(2)", "setMonitor(-1,0)"}));
}

TEST_F(FormatSearchTest, TheMonitorGoesBackToWhatItWas) {
    FormatSearchSetup setup = setupFor(SearchAxis::Ra);
    // The monitor restored at the end comes from these setup fields; the setMonitor(-1,0) seen
    // elsewhere is setupFor's default.
    setup.monitorIntervalMs = 200;
    setup.monitorWithAxisPositions = 1;
    startRun(setup);
    run(2'000'000);
    search.cancel();
    EXPECT_EQ(link.calls.back(), "setMonitor(200,1)");
}

TEST_F(FormatSearchTest, AnErrorStatusEndsTheRunAndRestoresWhileOtherStatusesDoNot) {
    const struct {
        StatusCode status;
        bool ends;
    } rows[] = {
        {StatusCode::ErrorCommunication, true}, {StatusCode::ErrorNotConnectedYet, true},
        {StatusCode::ErrorCannotConnect, true}, {StatusCode::Ready, false},
        {StatusCode::ManualMovement, false},    {StatusCode::CalibrationUpdated, false},
    };
    // Each row starts with a fresh link and listener. Rows whose status does not end the run
    // cancel it, so the next row's start is accepted.
    for (const auto& row : rows) {
        SCOPED_TRACE(statusText(code(row.status)));
        link = SimulatedMonitorLink();
        listener = {};
        const EncoderFormat original = link.configured;
        startRun(setupFor(SearchAxis::Ra));
        run(2'000'000);
        search.onStatus(code(row.status));
        EXPECT_EQ(search.running(), !row.ends);
        if (row.ends) {
            EXPECT_EQ(listener.ends, std::vector<SearchEnd>{SearchEnd::Failed});
            EXPECT_EQ(lastCalls(3),
                      (std::vector<std::string>{"stopMove(2)", SimulatedMonitorLink::formatCall(original),
                                                "setMonitor(-1,0)"}));
            // The last progress text names the status that ended the run.
            EXPECT_NE(listener.progress.back().find(statusText(code(row.status))), std::string::npos);
        } else {
            search.cancel();
        }
    }
}

TEST_F(FormatSearchTest, ReadingsThatStopComingEndTheRunAfterAFewSeconds) {
    const EncoderFormat original = link.configured;
    startRun(setupFor(SearchAxis::Ra));
    run(2'000'000);
    ASSERT_TRUE(search.running());
    // A huge period stops deliveries. The setMonitor below is the test's own call on the link and
    // enters the calls record too.
    link.periodMicros = 3'600'000'000;  // the link delivers nothing more
    link.setMonitor(0, 0);
    run(2'250'000);
    // The run survives 2.25 s without readings and has failed by 3.25 s, so its silence limit lies
    // between them.
    EXPECT_TRUE(search.running());
    run(1'000'000);
    EXPECT_EQ(listener.ends, std::vector<SearchEnd>{SearchEnd::Failed});
    // The original format write is second to last, just before the monitor restore.
    EXPECT_EQ(link.calls[link.calls.size() - 2], SimulatedMonitorLink::formatCall(original));
}

TEST_F(FormatSearchTest, AnAxisThatNeverMovesEndsTheRunWithoutWritingAFormat) {
    link.periodMicros = 20'000;
    startRun(setupFor(SearchAxis::Ra));
    link.stopMove(kWest);  // the controller ignored the move
    // pop_back drops this stop from the record, so callsSinceStart holds only the search's own
    // calls.
    link.calls.pop_back();
    run(4'000'000);
    EXPECT_EQ(listener.ends, std::vector<SearchEnd>{SearchEnd::Failed});
    // With the axis still, the run fails within 4 s, and only the stop and the monitor reset
    // follow.
    EXPECT_EQ(callsSinceStart(), (std::vector<std::string>{"stopMove(2)", "setMonitor(-1,0)"}));
}

TEST_F(FormatSearchTest, AnAxisStoppedByTheOperatorEndsTheRunInsteadOfScoringAStillAxis) {
    const EncoderFormat original = link.configured;
    startRun(setupFor(SearchAxis::Dec));
    run(2'000'000);
    // kAllAxes stops both axes; within 0.5 s the run ends as failed rather than scoring readings
    // of a still axis.
    link.stopMove(kAllAxes);  // the window's Stop button
    run(500'000);
    EXPECT_EQ(listener.ends, std::vector<SearchEnd>{SearchEnd::Failed});
    EXPECT_TRUE(sameFormat(link.configured, original));
}

TEST_F(FormatSearchTest, ALostLinkIsReportedAndTheOriginalGoesBackAfterTheReconnect) {
    const struct {
        const char* name;
        bool controllerKeptCandidate;
    } rows[] = {{"controller still holds a candidate", true}, {"controller was power-cycled", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        link = SimulatedMonitorLink();
        listener = {};
        const EncoderFormat original = link.configured;
        startRun(setupFor(SearchAxis::Ra));
        run(2'000'000);  // the second candidate: inverted binary
        ASSERT_FALSE(sameFormat(link.configured, original));
        const EncoderFormat candidate = link.configured;

        link.linkUp = false;
        const size_t callsBefore = link.calls.size();
        // With the link down, onPortClosed sends nothing, reports LinkLost and keeps the restore
        // pending; start is refused until that restore is done.
        search.onPortClosed();
        EXPECT_EQ(link.calls.size(), callsBefore);  // nothing can reach the controller now
        EXPECT_EQ(listener.ends, std::vector<SearchEnd>{SearchEnd::LinkLost});
        EXPECT_NE(listener.progress.back().find("could not be put back"), std::string::npos);
        EXPECT_TRUE(search.restorePending());
        std::string error;
        EXPECT_FALSE(search.start(setupFor(SearchAxis::Ra), error));
        EXPECT_FALSE(error.empty());

        // The handshake reads what the controller holds; the other axis may have changed.
        link.linkUp = true;
        EncoderSettings settings;
        settings.format = row.controllerKeptCandidate ? candidate : original;
        // Dec is changed to show that the restore keeps the controller's present Dec part and
        // replaces only RA.
        settings.format.decBitsPerRev = 21;
        search.onConnected(settings);
        EXPECT_FALSE(search.restorePending());
        // The axis is stopped in both cases. The format is written only when the controller still
        // held the candidate, as settings.format with RA's original part put back.
        std::vector<std::string> expected{"stopMove(2)"};
        if (row.controllerKeptCandidate) {
            EncoderFormat back =
                withAxisPart(settings.format, SearchAxis::Ra, axisPart(original, SearchAxis::Ra));
            expected.push_back(SimulatedMonitorLink::formatCall(back));
        }
        EXPECT_EQ(std::vector<std::string>(link.calls.begin() + static_cast<std::ptrdiff_t>(callsBefore),
                                           link.calls.end()),
                  expected);
        EXPECT_NE(listener.progress.back().find("Link up again"), std::string::npos);
        // A second connection has nothing more to do.
        const size_t after = link.calls.size();
        // With the restore done, a further connection sends nothing.
        search.onConnected(settings);
        EXPECT_EQ(link.calls.size(), after);
    }
}

// A device that goes away reports the link's error before the port closes: the run ends on
// the error and writes the original, but those writes go with the port.
TEST_F(FormatSearchTest, APortClosedRightAfterTheErrorThatEndedTheRunLeavesTheOriginalPending) {
    const EncoderFormat original = link.configured;
    startRun(setupFor(SearchAxis::Ra));
    run(2'000'000);
    const EncoderFormat candidate = link.configured;
    ASSERT_FALSE(sameFormat(candidate, original));
    // The error ends the run and its restore writes go out. The port closing straight after leaves
    // their arrival uncertain, so the restore stays pending.
    search.onStatus(code(StatusCode::ErrorCommunication));
    link.linkUp = false;
    search.onPortClosed();
    EXPECT_TRUE(search.restorePending());
    EXPECT_NE(listener.progress.back().find("may not have reached"), std::string::npos);

    link.linkUp = true;
    EncoderSettings settings;
    settings.format = candidate;
    const size_t before = link.calls.size();
    // The handshake reports the candidate still held, so the reconnect writes the original.
    search.onConnected(settings);
    EXPECT_EQ(std::vector<std::string>(link.calls.begin() + static_cast<std::ptrdiff_t>(before),
                                       link.calls.end()),
              (std::vector<std::string>{"stopMove(2)", SimulatedMonitorLink::formatCall(original)}));

    // An error status a tick before the port closed left the port open for the writes.
    startRun(setupFor(SearchAxis::Ra));
    // This start is accepted because the reconnect cleared the pending restore.
    run(2'000'000);
    search.onStatus(code(StatusCode::ErrorCommunication));
    run(250'000);
    search.onPortClosed();
    EXPECT_FALSE(search.restorePending());
}

// Each spoiled setup must be refused with an error text: no candidates, the other axis's
// direction, stop as the direction, speed index 32, no RA microsteps, or bit counts of 0 or 33.
TEST_F(FormatSearchTest, StartRefusesSetupsItCannotRun) {
    const struct {
        const char* name;
        void (*spoil)(FormatSearchSetup&);
    } rows[] = {
        {"no candidates", [](FormatSearchSetup& s) { s.candidates.clear(); }},
        {"direction of the other axis", [](FormatSearchSetup& s) { s.direction = kNorth; }},
        {"stop as direction", [](FormatSearchSetup& s) { s.direction = kAllAxes; }},
        {"speed index 32", [](FormatSearchSetup& s) { s.speedIndex = 32; }},
        {"no axis data", [](FormatSearchSetup& s) { s.device.raMicrosteps = 0; }},
        {"0 bits per revolution", [](FormatSearchSetup& s) { s.candidates[0].bitsPerRev = 0; }},
        {"33 bits per revolution", [](FormatSearchSetup& s) { s.candidates[0].bitsPerRev = 33; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FormatSearchSetup setup = setupFor(SearchAxis::Ra);
        row.spoil(setup);
        std::string error;
        EXPECT_FALSE(search.start(setup, error));
        EXPECT_FALSE(error.empty());
    }
    // No refused start reached the link.
    EXPECT_TRUE(link.calls.empty());
    startRun(setupFor(SearchAxis::Ra));
    std::string error;
    // A second start while a run is going is refused and adds nothing beyond the first run's
    // monitor and move calls.
    EXPECT_FALSE(search.start(setupFor(SearchAxis::Ra), error));
    EXPECT_EQ(link.calls.size(), 2u);
}

}  // namespace
}  // namespace qv2::workbench
