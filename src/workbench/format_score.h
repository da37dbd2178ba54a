// How well a run of encoder readings taken under one candidate data format follows a slow
// manual move of the axis. Used by FormatSearch (any thread; no state).
//
// The score is 0..100, the sum of four parts:
//   40 x smoothShare     share of steps between readings without a jump, a jump being a step
//                        larger than the axis can move in that time (twice the commanded rate
//                        x dt, plus 50 ms of timing slack and two counts);
//   30 x monotonicShare  share of the steps that moved which went the majority's way;
//   25 x rateMatch       1 when the measured rate in arcsec/s equals the commanded one, falling
//                        to 0 at a factor of 2 either way (1 - |log2(measured / commanded)|);
//    5 x direction       the measured rate has the commanded sign (motor and encoder reverse
//                        flags taken into account by the caller): the tie-breaker between a
//                        format and its mirror image, which read equally smoothly.
// Under the right format a reading runs smoothly one way at the commanded rate; a wrong Gray
// setting jumps and turns back; inverted plain binary runs smoothly the other way; a wrong
// bits-per-revolution count gives a wrong rate in arcseconds.
#pragma once

#include <cstdint>
#include <span>

namespace qv2::workbench {

struct AxisReading {
    int64_t micros = 0;  // monotonic time of the reading
    uint32_t count = 0;  // as the controller decoded it
};

struct FormatScore {
    int score = 0;  // 0..100
    double smoothShare = 0.0;
    double monotonicShare = 0.0;
    double rateMatch = 0.0;
    bool directionAgrees = false;
    double measuredRate = 0.0;  // arcsec/s, signed
    double expectedRate = 0.0;  // arcsec/s, signed
    int steps = 0;
};

inline constexpr int kSmoothWeight = 40;
inline constexpr int kMonotonicWeight = 30;
inline constexpr int kRateWeight = 25;
inline constexpr int kDirectionWeight = 5;

// `expectedRate` is the commanded motion in arcsec/s as the encoder should count it (signed).
// Fewer than two readings, or readings spanning no time, score 0.
FormatScore scoreReadings(std::span<const AxisReading> readings, int bitsPerRev, double expectedRate);

// The commanded rate in arcsec/s as the encoder should see it: `speed` microsteps/s over an
// axis of `microstepsPerRev`, negated once for a reversed motor and once for a reversed encoder.
double expectedArcsecRate(int32_t speed, uint32_t microstepsPerRev, bool motorReversed, bool encoderReversed);

}  // namespace qv2::workbench
