// The monitor's analysis fed by the real link reading the controller simulator in real time:
// the simulated axes move at the speeds the link commands, so the measured rates, the jump
// test and the drive error can be checked against what the simulator is known to do.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/sim_session.h"
#include "workbench/monitor_analysis.h"

namespace qv2::workbench {
namespace {

using namespace std::chrono_literals;
using testing::SimSession;

// Fast enough for the misread Gray bits to step further than the axis can move between
// readings, slow enough for a correct reading never to.
constexpr int32_t kFastSpeedIndex = 20;
// The line is free between readings; the allowed step per reading stays well above the
// counts an axis moves at kFastSpeedIndex.
constexpr int32_t kIntervalMs = 20;
constexpr double kRateTolerance = 0.03;

sim::SimulatorConfig quietSimulator() {
    sim::SimulatorConfig config;
    config.settingsFile.clear();
    return config;
}

struct MonitorRun {
    explicit MonitorRun(const sim::SimulatorConfig& config) : session(config, sim::TimeMode::RealTime) {}

    bool connect() {
        if (!session.connect()) return false;
        analysis.setDevice(session.listener.lastInfo());
        analysis.setEncoderReverse(session.listener.lastSettings().calibration.reverseFlags);
        return true;
    }

    // Readings from the link until `seconds` of them have come in after `from`, analysed.
    void collect(double seconds, size_t from = 0) {
        const auto enough = [&](const RecordingListener& l) {
            const std::vector<MonitorSample> s = l.samples();
            return s.size() > from + 1 &&
                   static_cast<double>(s.back().monotonicMicros - s[from].monotonicMicros) / 1e6 >= seconds;
        };
        ASSERT_TRUE(session.listener.waitFor(
            enough, std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000) + 5000)));
        const std::vector<MonitorSample> samples = session.listener.samples();
        for (size_t i = points.size(); i < samples.size(); ++i) points.push_back(analysis.add(samples[i]));
    }

    SimSession session;
    MonitorAnalysis analysis;
    std::vector<MonitorPoint> points;
};

size_t jumpsIn(const std::vector<MonitorPoint>& points, size_t from, size_t to) {
    size_t jumps = 0;
    for (size_t i = from; i < to; ++i) jumps += points[i].anyJump() ? 1 : 0;
    return jumps;
}

TEST(MonitorAgainstSimulator, ManualMoveGivesTheExpectedRateAndNoJump) {
    MonitorRun run(quietSimulator());
    ASSERT_TRUE(run.connect());
    run.session.link->startMove(kWest, kFastSpeedIndex);
    run.session.link->setMonitor(kIntervalMs, 0);
    ASSERT_NO_FATAL_FAILURE(run.collect(2.5));
    run.session.link->stopMove(kAllAxes);
    run.session.link->setMonitor(-1, 0);

    const MonitorPoint& last = run.points.back();
    ASSERT_FALSE(std::isnan(last.ra.expectedRate));
    EXPECT_GT(last.ra.expectedRate, 1000.0) << "the index should drive the axis fast";
    EXPECT_NEAR(last.ra.rate, last.ra.expectedRate, std::fabs(last.ra.expectedRate) * kRateTolerance);
    EXPECT_NEAR(last.dec.rate, 0.0, 1.0);
    EXPECT_EQ(jumpsIn(run.points, 0, run.points.size()), 0u);
}

TEST(MonitorAgainstSimulator, AWrongGrayFlagOnTheMovingAxisIsFlaggedWithinASecond) {
    MonitorRun run(quietSimulator());
    ASSERT_TRUE(run.connect());
    const EncoderFormat right = run.session.listener.lastSettings().format;
    ASSERT_NE(right.raFlags & 0x02, 0) << "the simulated RA encoder sends Gray code";
    run.session.link->startMove(kWest, kFastSpeedIndex);
    run.session.link->setMonitor(kIntervalMs, 0);
    ASSERT_NO_FATAL_FAILURE(run.collect(0.5));
    EXPECT_EQ(jumpsIn(run.points, 0, run.points.size()), 0u);

    // Wire order: flags, leading bits, bits per revolution, bits for revolutions; RA, then Dec.
    run.session.link->writeEncoderFormat(right.raFlags ^ 0x02, right.raLeadingBits, right.raBitsPerRev,
                                         right.raRevBits, right.decFlags, right.decLeadingBits,
                                         right.decBitsPerRev, right.decRevBits);
    ASSERT_TRUE(run.session.listener.waitFor([&](const RecordingListener& l) {
        const auto s = l.samples();
        return !s.empty() && s.back().formatSerial != s.front().formatSerial;
    }));
    const std::vector<MonitorSample> sofar = run.session.listener.samples();
    size_t firstWrong = 0;
    while (sofar[firstWrong].formatSerial == sofar.front().formatSerial) ++firstWrong;
    ASSERT_NO_FATAL_FAILURE(run.collect(1.0, firstWrong));
    run.session.link->stopMove(kAllAxes);
    run.session.link->setMonitor(-1, 0);

    ASSERT_GT(run.points.size(), firstWrong);
    size_t jumpAt = run.points.size();
    for (size_t i = firstWrong; i < run.points.size(); ++i) {
        if (run.points[i].ra.jump) {
            jumpAt = i;
            break;
        }
    }
    ASSERT_LT(jumpAt, run.points.size()) << "no jump in a second of motion read with the wrong Gray flag";
    EXPECT_LE(run.points[jumpAt].seconds - run.points[firstWrong].seconds, 1.0);
    EXPECT_EQ(jumpsIn(run.points, 0, firstWrong), 0u) << "a jump before the format was changed";
}

// The drive error at the last reading and half-way, and the motor's travel, over a fast move
// read with the motor positions.
struct DriveErrorSeen {
    double error = NAN;
    double midError = NAN;
    double motorTravel = NAN;
};

DriveErrorSeen moveWithMotorPositions(const sim::SimulatorFaults& faults) {
    DriveErrorSeen seen;
    MonitorRun run(quietSimulator());
    if (!run.connect()) {
        ADD_FAILURE() << "not connected";
        return seen;
    }
    run.session.host.setFaults(faults);
    run.session.link->startMove(kWest, kFastSpeedIndex);
    run.session.link->setMonitor(kIntervalMs, 1);
    run.collect(1.5);
    run.session.link->stopMove(kAllAxes);
    run.session.link->setMonitor(-1, 0);
    if (run.points.empty() || !run.points.back().ra.hasMotor) {
        ADD_FAILURE() << "no motor positions read";
        return seen;
    }
    seen.error = run.points.back().ra.driveError;
    seen.midError = run.points[run.points.size() / 2].ra.driveError;
    seen.motorTravel = run.points.back().ra.motorChange;
    return seen;
}

// The counts and the motor position of a sample are read a few milliseconds apart, and the
// axis moves on in between.
constexpr double kSkewArcsec = 30.0;

TEST(MonitorAgainstSimulator, ASlippingCouplingMakesTheDriveErrorGrow) {
    const DriveErrorSeen sound = moveWithMotorPositions({});
    EXPECT_LT(std::fabs(sound.error), 0.01 * std::fabs(sound.motorTravel) + kSkewArcsec)
        << "drive error " << sound.error << " over " << sound.motorTravel;

    // The encoder's shaft loses a tenth of every fast motion.
    sim::SimulatorFaults faults;
    faults.encoder[0].slipFraction = 0.1;
    faults.encoder[0].slipAboveSpeed = 100.0;
    const DriveErrorSeen slipping = moveWithMotorPositions(faults);
    EXPECT_NEAR(slipping.error, -0.1 * slipping.motorTravel,
                0.02 * std::fabs(slipping.motorTravel) + kSkewArcsec);
    EXPECT_GT(std::fabs(slipping.error), std::fabs(slipping.midError) * 1.5) << "the error does not grow";
}

// Each reverse flag turns what the encoder reads against the command (motor) or against the
// motor's counter (encoder); an axis without a fault must still read the expected rate and a
// drive error that stays put.
TEST(MonitorAgainstSimulator, ReverseFlagsGiveTheExpectedSignAndNoDriveError) {
    struct Case {
        uint8_t motorReverse;
        uint8_t encoderReverse;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "motor reverse " << int(c.motorReverse) << ", encoder reverse "
                                          << int(c.encoderReverse));
        sim::SimulatorConfig config = quietSimulator();
        config.settings.motorReverse = c.motorReverse;
        config.settings.encoderReverse = c.encoderReverse;
        MonitorRun run(config);
        ASSERT_TRUE(run.connect());
        ASSERT_EQ(run.session.listener.lastInfo().motorReverse & 1, c.motorReverse);
        run.session.link->startMove(kWest, kFastSpeedIndex);
        run.session.link->setMonitor(kIntervalMs, 1);
        ASSERT_NO_FATAL_FAILURE(run.collect(1.1));
        run.session.link->stopMove(kAllAxes);
        run.session.link->setMonitor(-1, 0);

        const MonitorAxisPoint& ra = run.points.back().ra;
        const double sign = (c.motorReverse != 0) != (c.encoderReverse != 0) ? -1.0 : 1.0;
        EXPECT_GT(ra.expectedRate * sign, 1000.0);
        EXPECT_NEAR(ra.rate, ra.expectedRate, std::fabs(ra.expectedRate) * kRateTolerance);
        ASSERT_TRUE(ra.hasMotor);
        EXPECT_LT(std::fabs(ra.driveError), 0.01 * std::fabs(ra.motorChange) + kSkewArcsec)
            << "drive error " << ra.driveError << " over " << ra.motorChange;
    }
}

}  // namespace
}  // namespace qv2::workbench
