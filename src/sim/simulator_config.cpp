/*
 * Checks the axis values and the line timing against what the simulation can handle. It returns
 * the first problem it finds, prefixed with the axis name where one applies, or an empty text when
 * every check passes.
 */
#include "sim/simulator_config.h"

#include <cmath>

namespace qv2::sim {

std::string validateConfig(const SimulatorConfig& config) {
    for (int i = 0; i < kAxisCount; ++i) {
        const AxisConfig& axis = config.axis[i];
        // Index 0 is reported as RA and every other index as Dec.
        const std::string name = i == 0 ? "RA" : "Dec";
        if (axis.microstepsPerRev == 0) return name + ": microsteps per revolution must not be 0";
        if (axis.baseSpeed == 0 || axis.maxSpeedFactor == 0)
            return name + ": base speed and maximum speed factor must not be 0";
        const EncoderAxisFormat& truth = axis.encoderTruth;
        if (truth.bitsPerRev < 1 || truth.bitsPerRev > 32)
            return name + ": encoder bits per revolution must be 1 to 32";
        if (truth.revBits > 31) return name + ": encoder bits for revolutions must be 0 to 31";
        if (truth.leadingBits > 32) return name + ": encoder leading bits must be 0 to 32";
        // isfinite refuses NaN and infinities, which would stay in every position computed from
        // them.
        if (!std::isfinite(axis.encoderZero) || !std::isfinite(axis.initialPosition)) {
            return name + ": encoder zero and initial position must be finite";
        }
    }
    const LineTiming& timing = config.lineTiming;
    if (timing.baud > LineTiming::kMaxBaud) return "line timing: baud rate must be at most 4000000";
    // A negative delay or one longer than an hour is refused.
    if (timing.replyDelay.count() < 0 || timing.replyDelay > std::chrono::hours(1))
        return "line timing: reply delay must be 0 to one hour";
    return {};
}

}  // namespace qv2::sim
