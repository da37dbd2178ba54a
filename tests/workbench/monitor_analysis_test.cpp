/*
 * Checks MonitorAnalysis at three levels. The static expectedRate turns a drive, the last manual
 * speed and the tracking and positioning flags into arcseconds a second. The static countStep
 * finds the shortest signed step between two wrapped counts. add() keeps state across readings and
 * returns a MonitorPoint with angle change, rate, jump flag and drive error. SampleMaker builds
 * readings 100 ms apart, and makeAnalysis gives both axes the same drive. Each case starts from a
 * fresh analysis because every add() builds on the readings before it.
 */
#include "workbench/monitor_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace qv2::workbench {
namespace {

// 1296000 arcseconds a turn over 2592000 microsteps: a manual speed of 1000 microsteps/s is
// expected to read 500 arcsec/s.
constexpr uint32_t kMicrostepsPerRev = 2'592'000;  // half an arcsecond a microstep
// The jump limit is derived from this: at 10000 arcsec/s a 0.1 s interval allows about 1000 arcsec
// a reading before margins.
constexpr uint32_t kMaxSpeed = 20'000;             // microsteps/s: 10000 arcsec/s
constexpr uint8_t kBits = 25;
constexpr uint32_t kWrap = uint32_t{1} << kBits;
const double kArcsecPerCount = 1296000.0 / kWrap;

// Readings as the link would deliver them: every `periodMicros`, counts from `countAt`.
struct SampleMaker {
    // Ten readings a second, so a rate is the step per reading times ten.
    int64_t periodMicros = 100'000;
    uint32_t sequence = 0;

    MonitorSample make(uint32_t raCount, uint32_t decCount) {
        MonitorSample s;
        s.sequence = sequence;
        // Sequence 3 gives 5'300'000 µs. requestMicros is not set here; the request-time test sets
        // it on the sample itself.
        s.monotonicMicros = 5'000'000 + int64_t{sequence} * periodMicros;
        s.utcMicros = 1'700'000'000'000'000 + int64_t{sequence} * periodMicros;
        s.raCount = raCount;
        s.decCount = decCount;
        s.format.raBitsPerRev = kBits;
        s.format.decBitsPerRev = kBits;
        ++sequence;
        return s;
    }
};

MonitorAnalysis makeAnalysis() {
    MonitorAnalysis analysis;
    // Both axes get the same microsteps and maximum speed, so the microstep scale and the jump
    // limit match on RA and Dec.
    analysis.setDrives({kMicrostepsPerRev, kMaxSpeed}, {kMicrostepsPerRev, kMaxSpeed});
    return analysis;
}

uint32_t countsFor(double arcsec) {
    // Rounds to the nearest whole count: 1000 arcsec is 25890.77 counts and becomes 25891, so an
    // encoder angle carries up to half a count of error.
    return static_cast<uint32_t>(std::llround(arcsec / kArcsecPerCount));
}

// A manual speed scales by 0.5 arcsec a microstep, and tracking adds 15.041 on RA only. A manual
// speed replaces tracking rather than adding to it: 2000 while tracking gives 1000. Positioning or
// unknown microsteps give NaN. A reversed motor turns the manual rate but not tracking, and a
// reversed encoder turns both.
TEST(MonitorExpectedRate, FollowsWhatTheLinkLastCommanded) {
    const MonitorAxisDrive drive{kMicrostepsPerRev, kMaxSpeed};
    const MonitorAxisDrive unknownDrive{0, 0};
    const MonitorAxisDrive motorReversed{kMicrostepsPerRev, kMaxSpeed, true, false};
    const MonitorAxisDrive encoderReversed{kMicrostepsPerRev, kMaxSpeed, false, true};
    struct Case {
        const char* what;
        MonitorAxisDrive drive;
        int32_t manualSpeed;
        bool tracking;
        bool positioning;
        bool isRa;
        double expected;  // NaN: unknown
    };
    const Case cases[] = {
        {"stopped", drive, 0, false, false, true, 0.0},
        {"manual east", drive, 1000, false, false, true, 500.0},
        {"manual west", drive, -1000, false, false, true, -500.0},
        {"manual Dec", drive, 64, false, false, false, 32.0},
        {"tracking RA", drive, 0, true, false, true, 15.041},
        {"tracking leaves Dec still", drive, 0, true, false, false, 0.0},
        {"manual move while tracking", drive, 2000, true, false, true, 1000.0},
        {"goto", drive, 0, true, true, true, NAN},
        {"goto with a manual speed left", drive, 1000, false, true, false, NAN},
        {"manual, microsteps unknown", unknownDrive, 1000, false, false, true, NAN},
        {"manual, motor reversed", motorReversed, 1000, false, false, true, -500.0},
        {"manual, encoder reversed", encoderReversed, 1000, false, false, true, -500.0},
        {"tracking ignores the motor's flag", motorReversed, 0, true, false, true, 15.041},
        {"tracking read by a reversed encoder", encoderReversed, 0, true, false, true, -15.041},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double rate =
            MonitorAnalysis::expectedRate(c.drive, c.manualSpeed, c.tracking, c.positioning, c.isRa);
        // NaN never compares equal, so unknown rates are checked with isnan rather than
        // EXPECT_NEAR.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(rate)) << rate;
        } else {
            EXPECT_NEAR(rate, c.expected, 1e-9);
        }
    }
}

// countStep returns the shorter signed way round a 2^bits circle: kWrap - 10 to 5 is 15 forward,
// not 2^25 - 15 back. A step of exactly half a turn comes out negative; one count less comes out
// positive. At 8 bits, 250 to 3 is 6 + 3 = 9.
TEST(MonitorCountStep, TakesTheShortWayAcrossTheWrap) {
    struct Case {
        uint32_t previous;
        uint32_t current;
        uint8_t bits;
        int64_t step;
    };
    const Case cases[] = {
        {100, 150, 25, 50},
        {150, 100, 25, -50},
        {kWrap - 10, 5, 25, 15},
        {5, kWrap - 10, 25, -15},
        {0, kWrap / 2 - 1, 25, kWrap / 2 - 1},
        {0, kWrap / 2, 25, -int64_t{kWrap / 2}},
        {0xFFFFFFF0u, 0x10, 32, 0x20},
        {0x10, 0xFFFFFFF0u, 32, -0x20},
        {0xFFFFFFF0u, 0x10, 0, 0x20},  // bits not usable: the whole 32-bit counter
        {250, 3, 8, 9},
        // Bits above the format's count: the counter's value modulo 2^bits decides.
        {kWrap + 1, 3, 25, 2},
    };
    for (const Case& c : cases) {
        // A uint8_t would print as a character, hence the int conversion.
        SCOPED_TRACE(testing::Message()
                     << c.previous << " -> " << c.current << " at " << int{c.bits} << " bits");
        EXPECT_EQ(MonitorAnalysis::countStep(c.previous, c.current, c.bits), c.step);
    }
}

// Thirty readings 0.1 s apart span 2.9 s. The RA encoder turns at a fixed rate while Dec stays at
// 1000 arcsec, and the command sent with each reading sets the expected rate.
TEST(MonitorAnalysis, MeasuresTheRateOfAManualMoveAndOfTracking) {
    struct Case {
        const char* what;
        int32_t raSpeed;  // as sent, microsteps/s
        bool tracking;
        double raArcsecPerSecond;  // how the synthetic encoder turns
        double expectedRa;
    };
    const Case cases[] = {
        {"manual move east", 1000, false, 500.0, 500.0},
        {"manual move west", -400, false, -200.0, -200.0},
        {"tracking", 0, true, 15.041, 15.041},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorAnalysis analysis = makeAnalysis();
        SampleMaker maker;
        MonitorPoint point;
        // 400000 arcsec lies inside one turn, and 2.9 s at 500 arcsec/s adds only 1450 more, so no
        // count wraps here.
        const double start = 400000.0;
        for (int i = 0; i < 30; ++i) {
            MonitorSample s = maker.make(countsFor(start + c.raArcsecPerSecond * i * 0.1), countsFor(1000.0));
            s.raManualSpeed = c.raSpeed;
            s.tracking = c.tracking ? 1 : 0;
            point = analysis.add(s);
            // Steps of at most 50 arcsec a reading are far under the roughly 1100 arcsec limit.
            EXPECT_FALSE(point.anyJump()) << "reading " << i;
        }
        EXPECT_NEAR(point.ra.expectedRate, c.expectedRa, 1e-9);
        // Counts are whole: the rate is good to a count or two over the window.
        EXPECT_NEAR(point.ra.rate, c.raArcsecPerSecond, 0.2);
        EXPECT_NEAR(point.dec.rate, 0.0, 1e-9);
        // Angle change runs from the first reading: 2.9 s at 500 arcsec/s is 1450 arcsec.
        EXPECT_NEAR(point.ra.angleChange, c.raArcsecPerSecond * 2.9, 0.1);
        // Seconds also count from the first reading: 29 intervals of 0.1 s.
        EXPECT_NEAR(point.seconds, 2.9, 1e-9);
    }
}

TEST(MonitorAnalysis, RateStaysWithinTheShortWindow) {
    // Still for ten seconds, then a move: one second later the rate is the move's alone.
    MonitorAnalysis analysis = makeAnalysis();
    SampleMaker maker;
    MonitorPoint point;
    for (int i = 0; i < 100; ++i) point = analysis.add(maker.make(countsFor(1000.0), 0));
    // Twelve readings moving 10 arcsec each, 100 arcsec/s.
    for (int i = 1; i <= 12; ++i) point = analysis.add(maker.make(countsFor(1000.0 + 100.0 * i * 0.1), 0));
    // A rate taken from the first reading would be 120 arcsec over 11.1 s, about 10.8; 100 shows
    // that only the recent readings count.
    EXPECT_NEAR(point.ra.rate, 100.0, 0.2);
    // A single reading has no interval to measure over, so its rate is NaN.
    EXPECT_TRUE(std::isnan(makeAnalysis().add(maker.make(0, 0)).ra.rate)) << "one reading has no rate";
}

TEST(MonitorAnalysis, AMoveAcrossTheWrapIsNoJump) {
    struct Case {
        const char* what;
        uint32_t startCount;
        int64_t countsPerReading;
    };
    const Case cases[] = {
        {"forward past 2^bits", kWrap - 5000, 1000},
        {"backward past 0", 4000, -1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorAnalysis analysis = makeAnalysis();
        SampleMaker maker;
        MonitorPoint point;
        for (int i = 0; i < 12; ++i) {
            // Masking with kWrap - 1 wraps the synthetic count as a 25-bit encoder does. Forward
            // from kWrap - 5000 it reaches 0 at the sixth reading; backward from 4000 it drops
            // below 0 at the sixth.
            const int64_t count = (int64_t{c.startCount} + c.countsPerReading * i) & (kWrap - 1);
            point = analysis.add(maker.make(static_cast<uint32_t>(count), 0));
            EXPECT_FALSE(point.ra.jump) << "reading " << i;
        }
        EXPECT_EQ(analysis.jumps(), 0u);
        // Eleven steps of 1000 counts unwrap into 11000 counts, about 424.9 arcsec, not a
        // near-full turn.
        EXPECT_NEAR(point.ra.angleChange, c.countsPerReading * 11 * kArcsecPerCount, 1e-6);
        // Counts here are exact, so the rate is exactly 1000 counts a reading times ten readings a
        // second.
        EXPECT_NEAR(point.ra.rate, c.countsPerReading * 10 * kArcsecPerCount, 1e-6);
    }
}

TEST(MonitorAnalysis, FlagsAStepTheAxisCannotMake) {
    // At most 10000 arcsec/s: in 0.1 s 1000 arcsec (x1.1) plus 4 counts.
    const double allowed = 10000.0 * 0.1 * kJumpTimeMargin + kJumpToleranceCounts * kArcsecPerCount;
    struct Case {
        const char* what;
        double stepArcsec;
        bool jump;
    };
    // "Just inside" and "just beyond" sit one count either side of the limit, wider than the half
    // count countsFor may round off. A quarter turn back and 600000 arcsec forward, short of half
    // a turn (648000), are both read as steps of that size and flagged.
    const Case cases[] = {
        {"noise of three counts", 3 * kArcsecPerCount, false},
        {"full speed", 1000.0, false},
        {"just inside", allowed - kArcsecPerCount, false},
        {"just beyond", allowed + kArcsecPerCount, true},
        {"a slipped disc: a quarter turn back", -324000.0, true},
        {"near half a turn", 600000.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorAnalysis analysis = makeAnalysis();
        SampleMaker maker;
        // Start plus 600000 passes a full turn; that count then exceeds 2^25, and only its value
        // modulo 2^25 matters, as in countStep.
        const double start = 700000.0;
        analysis.add(maker.make(countsFor(start), countsFor(start)));
        const MonitorPoint point =
            analysis.add(maker.make(countsFor(start + c.stepArcsec), countsFor(start)));
        EXPECT_EQ(point.ra.jump, c.jump);
        EXPECT_FALSE(point.dec.jump);
        if (c.jump) {
            // jumpSize keeps the sign and size of the step to within a count.
            EXPECT_NEAR(point.ra.jumpSize, c.stepArcsec, kArcsecPerCount);
        }
        // jumps() totals the flagged readings of the analysis.
        EXPECT_EQ(analysis.jumps(), c.jump ? 1u : 0u);
    }
}

// The encoder is read between request and reply. A reply taken in late, followed by one taken
// in at once, looks like a short interval; the axis had the time since the earlier request.
TEST(MonitorAnalysis, AllowsTheTimeFromTheEarlierRequestNotJustBetweenReplies) {
    MonitorAnalysis analysis = makeAnalysis();
    SampleMaker maker;
    MonitorSample first = maker.make(countsFor(1000), countsFor(0));
    // With this request time, 100 ms pass from the first request to the second reply.
    first.requestMicros = first.monotonicMicros - 90'000;  // answered 90 ms after it was asked
    analysis.add(first);
    MonitorSample second = maker.make(countsFor(1000 + 900), countsFor(0));  // 900" in 0.1 s: possible
    second.monotonicMicros = first.monotonicMicros + 10'000;
    // The time allowed runs from the first request, 100 ms before this reply: a limit near 1100
    // arcsec, so 900 passes.
    second.requestMicros = first.monotonicMicros + 1'000;
    EXPECT_FALSE(analysis.add(second).ra.jump);

    MonitorAnalysis withoutRequestTimes = makeAnalysis();
    // Request times of zero leave only the 10 ms between replies: the limit drops to about 110
    // arcsec and the same 900 arcsec step is flagged.
    first.requestMicros = 0;
    second.requestMicros = 0;
    withoutRequestTimes.add(first);
    EXPECT_TRUE(withoutRequestTimes.add(second).ra.jump) << "10 ms between the replies alone";
}

TEST(MonitorAnalysis, NoJumpTestWithoutAKnownMaximumSpeed) {
    MonitorAnalysis analysis;
    // RA has no maximum speed and Dec no microsteps, so neither axis has a limit in arcseconds.
    analysis.setDrives({kMicrostepsPerRev, 0}, {0, kMaxSpeed});
    SampleMaker maker;
    analysis.add(maker.make(0, 0));
    // A quarter turn, 324000 arcsec, in one reading: any known speed limit would flag it, but here
    // it is not flagged.
    const MonitorPoint point = analysis.add(maker.make(kWrap / 4, kWrap / 4));
    EXPECT_FALSE(point.ra.jump);
    EXPECT_FALSE(point.dec.jump);
}

// A changed formatSerial makes its first reading the new reference. The angle change carries on
// from where it stood, the rate restarts, and later steps add from the new counts.
TEST(MonitorAnalysis, ANewFormatStartsTheCountsAgainWithoutAJump) {
    MonitorAnalysis analysis = makeAnalysis();
    SampleMaker maker;
    analysis.add(maker.make(1000, 1000));
    MonitorPoint point = analysis.add(maker.make(1100, 1000));
    // 100 counts so far, about 3.86 arcsec.
    const double before = point.ra.angleChange;
    MonitorSample changed = maker.make(7'000'000, 9'000'000);
    // Differs from the serial of the readings before, so 7000000 and 9000000 are not compared with
    // 1100 and 1000.
    changed.formatSerial = 1;
    point = analysis.add(changed);
    EXPECT_FALSE(point.anyJump());
    EXPECT_DOUBLE_EQ(point.ra.angleChange, before);
    // Only one reading in the new format, so no rate yet.
    EXPECT_TRUE(std::isnan(point.ra.rate));
    MonitorSample next = maker.make(7'000'100, 9'000'000);
    next.formatSerial = 1;
    point = analysis.add(next);
    // 100 counts past the new reference add to the earlier change.
    EXPECT_NEAR(point.ra.angleChange, before + 100 * kArcsecPerCount, 1e-9);
}

// driveError is the encoder's angle change less the motor's, both since the first reading with
// motor positions, so the fixed offset between motor counter and encoder drops out. With
// encoderShare 0.9 the encoder sees nine tenths of each 1000 arcsec, so the error falls by 100
// arcsec a reading.
TEST(MonitorAnalysis, DriveErrorIsTheEncoderAgainstTheMotorSinceTheFirstReading) {
    struct Case {
        const char* what;
        double encoderShare;  // of the motor's turn that reaches the encoder
    };
    const Case cases[] = {{"firm coupling", 1.0}, {"slipping coupling", 0.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorAnalysis analysis = makeAnalysis();
        SampleMaker maker;
        // Counter and encoder start far apart: that offset is no error.
        const int32_t motorStart = -1'234'567;
        const double encoderStart = 500000.0;
        double lastError = 0.0;
        for (int i = 0; i < 20; ++i) {
            const int32_t motorSteps = 2000 * i;  // 1000 arcsec per reading
            MonitorSample s = maker.make(countsFor(encoderStart + c.encoderShare * motorSteps * 0.5), 0);
            s.hasAxisPositions = 1;
            s.raAxisPosition = motorStart + motorSteps;
            // A fixed Dec position with a fixed Dec count gives zero Dec drive error.
            s.decAxisPosition = 77;
            const MonitorPoint point = analysis.add(s);
            ASSERT_TRUE(point.ra.hasMotor);
            // Microsteps since the reference times 0.5: 2000 * i * 0.5.
            EXPECT_NEAR(point.ra.motorChange, motorSteps * 0.5, 1e-9);
            EXPECT_NEAR(point.dec.driveError, 0.0, 1e-9);
            if (c.encoderShare == 1.0) {
                EXPECT_NEAR(point.ra.driveError, 0.0, kArcsecPerCount);
            } else if (i > 0) {
                // Grows by a tenth of the motor's turn each reading.
                EXPECT_LT(point.ra.driveError, lastError - 90.0) << "reading " << i;
                // At reading i the error is -100 * i, e.g. -500 at i = 5; the lastError - 90 check
                // leaves room for count rounding.
                EXPECT_NEAR(point.ra.driveError, -0.1 * motorSteps * 0.5, kArcsecPerCount);
            }
            lastError = point.ra.driveError;
        }
    }
}

TEST(MonitorAnalysis, MotorCounterWrapAndLateMotorPositions) {
    MonitorAnalysis analysis = makeAnalysis();
    SampleMaker maker;
    // Readings without motor positions first: the motor's reference is its first position.
    analysis.add(maker.make(countsFor(1000.0), 0));
    MonitorSample s = maker.make(countsFor(1100.0), 0);
    s.hasAxisPositions = 1;
    s.raAxisPosition = INT32_MAX - 99;
    MonitorPoint point = analysis.add(s);
    // Zero although the encoder moved 100 arcsec since the first reading: that motion came before
    // any motor position.
    EXPECT_NEAR(point.ra.driveError, 0.0, 1e-9);
    s = maker.make(countsFor(1200.0), 0);
    s.hasAxisPositions = 1;
    s.raAxisPosition = INT32_MIN + 100;  // 200 microsteps on, across the counter's wrap
    point = analysis.add(s);
    // 200 microsteps read as a forward 100 arcsec, not a step of nearly 2^32.
    EXPECT_NEAR(point.ra.motorChange, 100.0, 1e-9);
    // Encoder and motor both moved 100 arcsec since the reference.
    EXPECT_NEAR(point.ra.driveError, 0.0, kArcsecPerCount);
    // A reading without motor positions has no motor figure and a NaN drive error.
    point = analysis.add(maker.make(countsFor(1300.0), 0));
    EXPECT_FALSE(point.ra.hasMotor);
    EXPECT_TRUE(std::isnan(point.ra.driveError));
}

// Readings made the way the controller applies its flags: a reversed motor runs against the
// commanded speed and its counter follows it; a reversed encoder's counts run against both.
TEST(MonitorAnalysis, ReverseFlagsTurnTheExpectedRateAndTheMotorsAngle) {
    // Bit 0 of each flag is RA and bit 1 is Dec, so 2 touches only Dec. The last case tells the
    // analysis the encoder is reversed while its counts run forward, so the measured rate opposes
    // the expected one.
    struct Case {
        uint8_t motorReverse;
        uint8_t encoderReverse;  // as the analysis is told
        bool encoderCountsBack;  // what the counts really do
        bool consistent;
    };
    const Case cases[] = {
        {0, 0, false, true}, {1, 0, false, true}, {0, 1, true, true},
        {1, 1, true, true},  {2, 2, false, true},  // Dec flags leave RA alone
        {0, 1, false, false},                     // the flag says reversed, the counts are not
    };
    // 200 microsteps, 100 arcsec, each reading.
    constexpr int32_t kCommanded = 2000;  // microsteps/s: 1000 arcsec/s
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "motor " << int(c.motorReverse) << ", encoder "
                                          << int(c.encoderReverse) << (c.consistent ? "" : ", inconsistent"));
        // setDevice takes microsteps, maximum speed and the motor reverse flags from DeviceInfo,
        // where the other cases call setDrives.
        DeviceInfo info;
        info.raMicrosteps = kMicrostepsPerRev;
        info.raMaxSpeed = kMaxSpeed;
        info.decMicrosteps = kMicrostepsPerRev;
        info.decMaxSpeed = kMaxSpeed;
        info.motorReverse = c.motorReverse;
        MonitorAnalysis analysis;
        analysis.setDevice(info);
        analysis.setEncoderReverse(c.encoderReverse);
        SampleMaker maker;
        // A reversed RA motor runs against the commanded speed.
        const double motorSign = (c.motorReverse & 1) != 0 ? -1.0 : 1.0;
        const double countSign = c.encoderCountsBack ? -1.0 : 1.0;
        MonitorPoint point;
        for (int i = 0; i < 12; ++i) {
            const double motorSteps = motorSign * kCommanded * 0.1 * i;
            // The encoder reads the motor's travel at 0.5 arcsec a microstep, turned when it
            // really counts back.
            const double encoderArcsec = 600000.0 + countSign * motorSteps * 0.5;
            MonitorSample s = maker.make(countsFor(encoderArcsec), 0);
            s.raManualSpeed = kCommanded;
            s.hasAxisPositions = 1;
            s.raAxisPosition = 1000 + static_cast<int32_t>(motorSteps);
            point = analysis.add(s);
        }
        // The commanded direction is turned once for each RA flag set.
        const double expectedSign = motorSign * ((c.encoderReverse & 1) != 0 ? -1.0 : 1.0);
        EXPECT_NEAR(point.ra.expectedRate, expectedSign * 1000.0, 1e-9);
        if (c.consistent) {
            EXPECT_NEAR(point.ra.rate, point.ra.expectedRate, 1.0);
            EXPECT_NEAR(point.ra.driveError, 0.0, kArcsecPerCount);
        } else {
            EXPECT_NEAR(point.ra.rate, -point.ra.expectedRate, 1.0);
            // Over 11 intervals the motor moves 2200 microsteps, 1100 arcsec. Read through a wrong
            // reverse flag, the encoder shows -1100 against it, a difference of 2200 arcsec.
            EXPECT_NEAR(std::fabs(point.ra.driveError), 2 * 1100.0, kArcsecPerCount);
        }
    }
}

}  // namespace
}  // namespace qv2::workbench
