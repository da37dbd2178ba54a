/*
 * Checks MonitorHistory and the text written from it. The history keeps the latest points in a
 * recent store and condenses older ones into a long-term store, merging them into buckets that
 * grow as it fills, without losing jump flags. The CSV and UTC text functions are checked at the
 * end. pointAt makes a point every 10 ms whose RA angle change equals its sequence.
 */
#include "workbench/monitor_history.h"

#include <gtest/gtest.h>

#include "workbench/monitor_csv.h"

namespace qv2::workbench {
namespace {

MonitorPoint pointAt(uint32_t sequence, bool raJump = false) {
    MonitorPoint p;
    p.sequence = sequence;
    p.monotonicMicros = int64_t{sequence} * 10'000;
    p.seconds = sequence * 0.01;
    p.ra.angleChange = sequence;
    p.ra.jump = raJump;
    // 1000 + sequence lets a check tell whose jump size survived the merging.
    p.ra.jumpSize = raJump ? 1000.0 + sequence : 0.0;
    return p;
}

TEST(MonitorHistory, AnHourAtFullRateStaysWithinItsStores) {
    MonitorHistory history(64, 32);
    const uint32_t readings = 100 * 3600;  // an hour at 100 readings a second
    const uint32_t jumpAt = 12345;
    for (uint32_t i = 0; i < readings; ++i) history.add(pointAt(i, i == jumpAt));
    EXPECT_EQ(history.readings(), readings);
    EXPECT_EQ(history.jumpReadings(), 1u);
    EXPECT_EQ(history.recentSize(), 64u);
    // After halving, the long-term store holds between half and all of its 32 points.
    EXPECT_LE(history.longTermSize(), 32u);
    EXPECT_GE(history.longTermSize(), 16u);
    // The recent store holds exactly the last 64 readings.
    EXPECT_EQ(history.recent(0).sequence, readings - 64);
    EXPECT_EQ(history.latest().sequence, readings - 1);

    // The jump survives every halving, in the point that covers it, with its size.
    int flagged = 0;
    int64_t previousMicros = -1;
    size_t visited = 0;
    history.forEachPoint([&](const MonitorPoint& p) {
        // Strictly later times show that no point is visited twice across the two stores.
        EXPECT_GT(p.monotonicMicros, previousMicros) << "in time order";
        previousMicros = p.monotonicMicros;
        ++visited;
        if (!p.ra.jump) return;
        ++flagged;
        EXPECT_GE(p.sequence, jumpAt);
        // The merged point carrying the jump has a sequence within one bucket at or after the
        // jump's reading.
        EXPECT_LT(p.sequence, jumpAt + history.bucketSize());
        EXPECT_DOUBLE_EQ(p.ra.jumpSize, 1000.0 + jumpAt);
    });
    EXPECT_EQ(flagged, 1);
    EXPECT_LE(visited, 64u + 32u);
    EXPECT_EQ(previousMicros, pointAt(readings - 1).monotonicMicros);
}

TEST(MonitorHistory, ShortRunKeepsEveryReadingAndClearForgets) {
    MonitorHistory history(8, 8);
    for (uint32_t i = 0; i < 5; ++i) history.add(pointAt(i));
    // Five readings fit in eight, so nothing is halved and each reading is kept.
    EXPECT_EQ(history.longTermSize(), 5u);
    size_t visited = 0;
    history.forEachPoint([&](const MonitorPoint& p) { EXPECT_EQ(p.sequence, visited++); });
    EXPECT_EQ(visited, 5u);
    const uint64_t before = history.changeCount();
    history.addDropped(3);
    history.clear();
    // clear() changes changeCount, empties both stores and resets the dropped count and bucket
    // size.
    EXPECT_NE(history.changeCount(), before);
    EXPECT_TRUE(history.empty());
    EXPECT_EQ(history.longTermSize(), 0u);
    EXPECT_EQ(history.dropped(), 0u);
    EXPECT_EQ(history.bucketSize(), 1u);
}

// Millisecond text truncates (789999 µs gives .789), and -1000 µs gives the last millisecond of
// 1969. The cases cover 29 February in 2024 and 2000.
TEST(MonitorCsv, UtcTimeText) {
    struct Case {
        int64_t micros;
        const char* text;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1'709'210'096'789'999, "2024-02-29T12:34:56.789Z"},
        {951'868'799'999'000, "2000-02-29T23:59:59.999Z"},
        {-1'000, "1969-12-31T23:59:59.999Z"},
        {4'102'444'800'000'000, "2100-01-01T00:00:00.000Z"},
    };
    for (const Case& c : cases) EXPECT_EQ(utcMillisecondText(c.micros), c.text) << c.micros;
}

TEST(MonitorCsv, FewReadingsExactly) {
    MonitorAnalysis analysis;
    analysis.setDrives({2'592'000, 20'000}, {2'592'000, 20'000});
    MonitorHistory history(16, 16);
    MonitorSample s;
    s.format.raBitsPerRev = 20;  // 1296000 / 2^20 arcsec a count
    s.format.decBitsPerRev = 20;
    s.utcMicros = 1'709'210'096'789'000;
    s.monotonicMicros = 1'000'000;
    s.raCount = 1048576 - 2;
    s.decCount = 1000;
    s.raArcsec = 1295997;
    s.decArcsec = 1235;
    s.tracking = 1;
    history.add(analysis.add(s));

    s.sequence = 1;
    // The extra 500 µs is truncated in the utc column: .039, not .0395.
    s.utcMicros += 250'500;
    s.monotonicMicros += 250'000;
    s.raCount = 2;  // four counts on, across the wrap
    s.raArcsec = 2;
    s.hasAxisPositions = 1;
    s.raAxisPosition = 100;
    s.decAxisPosition = -5;
    history.add(analysis.add(s));

    s.sequence = 2;
    s.utcMicros += 250'000;
    s.monotonicMicros += 250'000;
    s.raCount = 10;
    s.raArcsec = 12;
    s.positioning = 1;
    s.raAxisPosition = 110;  // 5 arcsec of motor against 9.888 of encoder
    history.add(analysis.add(s));

    EXPECT_EQ(
        monitorCsv(history),
        "sequence,utc,seconds,ra_count,dec_count,ra_arcsec,dec_arcsec,ra_angle_change_arcsec,"
        "dec_angle_change_arcsec,ra_rate_arcsec_s,dec_rate_arcsec_s,ra_expected_rate_arcsec_s,"
        "dec_expected_rate_arcsec_s,ra_jump,dec_jump,ra_axis_position,dec_axis_position,"
        "ra_drive_error_arcsec,dec_drive_error_arcsec\n"
        "0,2024-02-29T12:34:56.789Z,0.000,1048574,1000,1295997,1235,0.000,0.000,,,15.041,0.000,0,0,,,,\n"
        "1,2024-02-29T12:34:57.039Z,0.250,2,1000,2,1235,4.944,0.000,19.775,0.000,15.041,0.000,0,0,100,-5,"
        "0.000,0.000\n"
        "2,2024-02-29T12:34:57.289Z,0.500,10,1000,12,1235,14.832,0.000,29.663,0.000,,,0,0,110,-5,4.888,"
        "0.000\n");
}

}  // namespace
}  // namespace qv2::workbench
