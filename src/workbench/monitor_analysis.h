// MonitorAnalysis: what the live monitor works out from each encoder reading, per axis: the
// angle turned since the first reading (unwrapped across the counter's wrap at 2^bits per
// revolution), the rate over a short window, the rate the last command should give, a jump
// flag for a step the axis cannot make in the time, and, where the controller reports its
// motor position counters, the drive error (encoder's angle change minus the motor's).
//
// Fed one reading after another by its owner (the desktop panel or the command-line monitor),
// on that owner's thread. No allocation after construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "model/records.h"

namespace qv2::workbench {

inline constexpr double kArcsecPerRevolution = 1296000.0;
inline constexpr double kSiderealRateArcsecPerSecond = 15.041;
// A reading may differ from the last by a few counts more than the axis can move: the encoder
// reads a little noise, and its latch time is not exactly the reply's time.
inline constexpr double kJumpToleranceCounts = 4.0;
// The allowed move is the maximum speed times the time between readings, with this margin for
// the jitter of the reply times.
inline constexpr double kJumpTimeMargin = 1.1;
// Rates are taken over the readings of the last second (at least the last two readings).
inline constexpr int64_t kRateWindowMicros = 1'000'000;

inline constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

// The drive facts of one axis that the analysis needs, taken from the device information.
struct MonitorAxisDrive {
    uint32_t microstepsPerRev = 0;  // 0: not known; no expected rate, no jump test, no motor angle
    uint32_t maxSpeed = 0;          // microsteps per second; 0: no jump test
    // The controller runs a motor with this flag against the commanded speed, and its position
    // counter follows the motor. Tracking does not look at the flag.
    bool motorReversed = false;
    // The controller hands out this encoder's counts mirrored (2^bits - count): they run
    // against the motor and its counter.
    bool encoderReversed = false;

    double arcsecPerMicrostep() const {
        return microstepsPerRev == 0 ? kUnknown : kArcsecPerRevolution / microstepsPerRev;
    }
    double maxRate() const;  // arcsec per second, kUnknown when it cannot be told
};

struct MonitorAxisPoint {
    uint32_t count = 0;
    uint32_t arcsec = 0;
    double angleChange = 0.0;        // arcsec turned since the first reading, unwrapped
    double rate = kUnknown;          // arcsec per second over the rate window
    double expectedRate = kUnknown;  // what the last command should give; unknown during a goto
    bool jump = false;               // the step from the last reading is more than the axis can move
    double jumpSize = 0.0;           // that step, arcsec, when flagged
    bool hasMotor = false;
    int32_t axisPosition = 0;       // motor position counter, microsteps
    double motorChange = kUnknown;  // arcsec the motor turned since its first reported position
    // Encoder angle change minus the motor's since the same reading, the motor's taken the
    // way the encoder counts (mirrored when the encoder is reversed): 0 while they agree.
    double driveError = kUnknown;
};

struct MonitorPoint {
    uint32_t sequence = 0;
    int64_t monotonicMicros = 0;
    int64_t utcMicros = 0;
    double seconds = 0.0;  // since the first reading
    MonitorAxisPoint ra;
    MonitorAxisPoint dec;
    bool hasAxisPositions = false;
    bool anyJump() const { return ra.jump || dec.jump; }
};

class MonitorAnalysis {
public:
    MonitorAnalysis() = default;

    void setDrives(const MonitorAxisDrive& ra, const MonitorAxisDrive& dec);
    // Microsteps, maximum speeds and motor reverse flags of both axes.
    void setDevice(const DeviceInfo& info);
    // The encoder reverse flags of the calibration (bit 0 RA, bit 1 Dec).
    void setEncoderReverse(uint8_t reverseFlags);

    // Forgets every earlier reading: the next one is the first again.
    void restart();

    MonitorPoint add(const MonitorSample& sample);

    // Expected rate of an axis' encoder angle for what the link last commanded, arcsec per
    // second, with the axis' reverse flags applied.
    static double expectedRate(const MonitorAxisDrive& drive, int32_t manualSpeed, bool tracking,
                               bool positioning, bool isRa);
    // The signed step from `previous` to `current` of a counter that wraps at 2^bits, taken
    // the short way round; bits outside 1..32 count as 32.
    static int64_t countStep(uint32_t previous, uint32_t current, uint8_t bitsPerRev);
    static double arcsecPerCount(uint8_t bitsPerRev);

    size_t readings() const { return readings_; }
    uint32_t jumps() const { return jumps_; }

private:
    struct AxisState {
        bool started = false;
        uint32_t lastCount = 0;
        uint8_t bits = 0;
        double angleChange = 0.0;
        bool motorStarted = false;
        int32_t lastAxisPosition = 0;
        int64_t motorSteps = 0;
        double angleAtMotorStart = 0.0;
    };
    struct RateEntry {
        int64_t micros;
        double ra;
        double dec;
    };
    static constexpr size_t kRateRing = 256;

    void addAxis(AxisState& state, const MonitorAxisDrive& drive, uint32_t count, uint8_t bits,
                 bool continuous, double seconds, bool hasMotor, int32_t axisPosition,
                 MonitorAxisPoint& point);
    void rates(int64_t micros, MonitorPoint& point);

    MonitorAxisDrive raDrive_;
    MonitorAxisDrive decDrive_;
    AxisState ra_;
    AxisState dec_;
    bool started_ = false;
    int64_t firstMicros_ = 0;
    int64_t lastMicros_ = 0;
    int64_t lastRequestMicros_ = 0;  // 0: readings that do not say when they were asked
    uint32_t lastFormatSerial_ = 0;
    std::array<RateEntry, kRateRing> rateRing_{};
    size_t rateHead_ = 0;  // next slot
    size_t rateCount_ = 0;
    size_t readings_ = 0;
    uint32_t jumps_ = 0;
};

}  // namespace qv2::workbench
