/*
 * Rates how closely a series of encoder counts follows the commanded motion under one
 * bits-per-revolution setting. scoreReadings walks consecutive readings and turns each count
 * difference into the shortest signed step on the count ring. It converts that step to arcseconds,
 * then tallies smooth, forward and backward steps and the total travel. expectedArcsecRate
 * supplies the signed rate the readings are compared against.
 */
#include "workbench/format_score.h"

#include <algorithm>
#include <cmath>

namespace qv2::workbench {
namespace {

// 360 x 3600 arcseconds in one revolution.
constexpr double kArcsecPerRev = 1296000.0;
constexpr double kJumpFactor = 2.0;
constexpr double kTimingSlackSeconds = 0.05;
constexpr double kCountSlack = 2.0;

// Counts are 32 bits wide whatever the format says.
int ringBits(int bitsPerRev) {
    // Keeps the shift in wrappedStep between 1 and 32, so 1 << bits fits in 64 bits.
    return std::clamp(bitsPerRev, 1, 32);
}

// The shortest way from `from` to `to` in the ring of 2^bits counts.
int64_t wrappedStep(uint32_t from, uint32_t to, int bits) {
    const uint64_t ring = uint64_t{1} << bits;
    // Example with 4 bits (ring 16): 14 to 1 gives (1 - 14) & 15 = 3, and 1 to 14 gives 13, which
    // is at least 8 and so becomes -3. A step of exactly half the ring counts as backward.
    const uint64_t forward = (uint64_t{to} - uint64_t{from}) & (ring - 1);
    return forward >= ring / 2 ? static_cast<int64_t>(forward) - static_cast<int64_t>(ring)
                               : static_cast<int64_t>(forward);
}

}  // namespace

double expectedArcsecRate(int32_t speed, uint32_t microstepsPerRev, bool motorReversed,
                          bool encoderReversed) {
    // Zero microsteps gives rate 0 instead of dividing by zero; the score then gets no rate or
    // direction points.
    if (microstepsPerRev == 0) return 0.0;
    // Example: 100 microsteps/s on an axis of 1296000 microsteps per revolution gives 100
    // arcsec/s.
    double rate = static_cast<double>(speed) * kArcsecPerRev / static_cast<double>(microstepsPerRev);
    if (motorReversed) rate = -rate;
    if (encoderReversed) rate = -rate;
    return rate;
}

FormatScore scoreReadings(std::span<const AxisReading> readings, int bitsPerRev, double expectedRate) {
    FormatScore result;
    result.expectedRate = expectedRate;
    if (readings.size() < 2) return result;
    // Readings all at one time, or out of time order, give a span of 0 or less and score 0.
    const double span = static_cast<double>(readings.back().micros - readings.front().micros) / 1e6;
    if (!(span > 0.0)) return result;

    const int bits = ringBits(bitsPerRev);
    // With 24 bits, 1296000 / 2^24 is about 0.0772 arcsec per count.
    const double arcsecPerCount = kArcsecPerRev / std::ldexp(1.0, bits);
    const double speed = std::abs(expectedRate);
    int smooth = 0;
    int forward = 0;
    int backward = 0;
    double travelled = 0.0;
    for (size_t i = 1; i < readings.size(); ++i) {
        const double dt = static_cast<double>(readings[i].micros - readings[i - 1].micros) / 1e6;
        const int64_t step = wrappedStep(readings[i - 1].count, readings[i].count, bits);
        const double arcsec = static_cast<double>(step) * arcsecPerCount;
        travelled += arcsec;
        ++result.steps;
        // Example: at 100 arcsec/s, dt 0.1 s and 24 bits, the allowance is 20 + 5 + 0.15, about
        // 25.15 arcsec.
        const double allowed = speed * std::max(dt, 0.0) * kJumpFactor + speed * kTimingSlackSeconds +
                               kCountSlack * arcsecPerCount;
        if (std::abs(arcsec) <= allowed) ++smooth;
        if (step > 0) ++forward;
        if (step < 0) ++backward;
    }
    // `steps` is at least 1 here because there are at least two readings.
    result.smoothShare = static_cast<double>(smooth) / result.steps;
    const int moved = forward + backward;
    // Readings that never moved score 0 here, not 1.
    result.monotonicShare = moved == 0 ? 0.0 : static_cast<double>(std::max(forward, backward)) / moved;
    result.measuredRate = travelled / span;
    if (speed > 0.0 && result.measuredRate != 0.0) {
        const double ratio = std::abs(result.measuredRate) / speed;
        // Example: 141 measured against 100 commanded gives a ratio of 1.41, log2 about 0.5, so
        // rateMatch is about 0.5; twice or half the rate gives 0.
        result.rateMatch = std::max(0.0, 1.0 - std::abs(std::log2(ratio)));
    }
    result.directionAgrees = result.measuredRate * expectedRate > 0.0;
    const double score = kSmoothWeight * result.smoothShare + kMonotonicWeight * result.monotonicShare +
                         kRateWeight * result.rateMatch + (result.directionAgrees ? kDirectionWeight : 0);
    // The four weights add up to 100, so the clamp only guards the rounding.
    result.score = std::clamp(static_cast<int>(std::lround(score)), 0, 100);
    return result;
}

}  // namespace qv2::workbench
