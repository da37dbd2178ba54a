/*
 * Simulates a controller link for tests. Every command is logged to `calls` as text. While linkUp
 * is set, commands also change the simulated state: axis speeds, the configured encoder format and
 * whether the monitor is on. advance() moves simulated time, integrating each axis position from
 * its sent speed, and emits one sample per period while the monitor is on. Each sample's counts
 * come from encoding the position with the true format and decoding it with a configured one, so a
 * wrong format yields garbled counts.
 */
#include "simulated_monitor_link.h"

namespace qv2::workbench::testing {

// configured starts equal to the true formats, so counts decode correctly until a test writes
// another format; previous_ is seeded with the same values.
SimulatedMonitorLink::SimulatedMonitorLink() {
    configured.raFlags = truth[0].flags;
    configured.raLeadingBits = truth[0].leadingBits;
    configured.raBitsPerRev = truth[0].bitsPerRev;
    configured.raRevBits = truth[0].revBits;
    configured.decFlags = truth[1].flags;
    configured.decLeadingBits = truth[1].leadingBits;
    configured.decBitsPerRev = truth[1].bitsPerRev;
    configured.decRevBits = truth[1].revBits;
    previous_ = configured;
}

std::string SimulatedMonitorLink::formatCall(const EncoderFormat& f) {
    const EncoderWireFormat w = wireOrder(f);
    std::string text = "writeEncoderFormat(";
    // Produces text such as "writeEncoderFormat(a,b,...,h)" in wire order, matching what
    // writeEncoderFormat logs, so tests can compare the strings directly.
    for (int i = 0; i < 8; ++i) text += std::to_string(w.bytes[i]) + (i < 7 ? "," : ")");
    return text;
}

DeviceInfo SimulatedMonitorLink::deviceInfo() const {
    DeviceInfo info;
    info.raMicrosteps = kMicrostepsPerRev;
    info.decMicrosteps = kMicrostepsPerRev;
    info.raBaseSpeed = 21;
    info.decBaseSpeed = 21;
    info.motorReverse = motorReverse;
    return info;
}

void SimulatedMonitorLink::startMove(int32_t direction, int32_t speedIndex) {
    calls.push_back("startMove(" + std::to_string(direction) + "," + std::to_string(speedIndex) + ")");
    if (!linkUp) return;
    // West and East drive axis 0 and all other directions drive axis 1. South and East run
    // negative, and speedIndex is ignored.
    const int axis = direction == kWest || direction == kEast ? 0 : 1;
    speed_[axis] = direction == kSouth || direction == kEast ? -kSpeed : kSpeed;
}

void SimulatedMonitorLink::stopMove(int32_t direction) {
    calls.push_back("stopMove(" + std::to_string(direction) + ")");
    if (!linkUp) return;
    if (direction == kWest || direction == kEast || direction == kAllAxes) speed_[0] = 0;
    if (direction == kNorth || direction == kSouth || direction == kAllAxes) speed_[1] = 0;
}

void SimulatedMonitorLink::writeEncoderFormat(int32_t f0, int32_t f1, int32_t f2, int32_t f3, int32_t f4,
                                              int32_t f5, int32_t f6, int32_t f7) {
    // Each argument keeps only its low byte.
    const uint8_t w[8] = {static_cast<uint8_t>(f0), static_cast<uint8_t>(f1), static_cast<uint8_t>(f2),
                          static_cast<uint8_t>(f3), static_cast<uint8_t>(f4), static_cast<uint8_t>(f5),
                          static_cast<uint8_t>(f6), static_cast<uint8_t>(f7)};
    const EncoderFormat format = fromWireOrder(w);
    // The call is logged before the linkUp check, as in every command here, so calls made with the
    // port closed still appear in `calls`.
    calls.push_back(formatCall(format));
    if (!linkUp) return;
    // Keeps the format that was in force before the write, so advance() can decode the next sample
    // with it.
    previous_ = configured;
    configured = format;
    ++formatSerial_;
    formatJustChanged_ = true;
}

void SimulatedMonitorLink::setMonitor(int32_t intervalMs, int32_t withAxisPositions) {
    calls.push_back("setMonitor(" + std::to_string(intervalMs) + "," + std::to_string(withAxisPositions) +
                    ")");
    if (!linkUp) return;
    // A negative interval turns the monitor off. The sample period comes from periodMicros, not
    // intervalMs, and the first sample falls one period from now.
    monitorOn_ = intervalMs >= 0;
    nextSample_ = now_ + periodMicros;
}

uint32_t SimulatedMonitorLink::countOf(int axis, const EncoderFormat& format) const {
    const sim::EncoderAxisFormat configuredAxis =
        axis == 0 ? sim::EncoderAxisFormat{format.raFlags, format.raLeadingBits, format.raBitsPerRev,
                                           format.raRevBits}
                  : sim::EncoderAxisFormat{format.decFlags, format.decLeadingBits, format.decBitsPerRev,
                                           format.decRevBits};
    // The default RA position of 400000 gives about 0.217 turns, and 0.517 after the offset.
    const double turns = position[axis] / kMicrostepsPerRev + 0.3;
    const sim::SsiWord word(truth[axis], sim::encoderData(truth[axis], turns));
    const uint64_t count = sim::decodeCount(word, configuredAxis);
    // Bit 0 of encoderReverse reverses RA and bit 1 reverses Dec.
    return static_cast<uint32_t>(
        sim::calibratedCount(count, configuredAxis.bitsPerRev, (encoderReverse & (1 << axis)) != 0, 0));
}

std::vector<MonitorSample> SimulatedMonitorLink::advance(int64_t micros) {
    std::vector<MonitorSample> samples;
    const int64_t end = now_ + micros;
    while (monitorOn_ && nextSample_ <= end) {
        const double dt = static_cast<double>(nextSample_ - now_) / 1e6;
        for (int axis = 0; axis < 2; ++axis) {
            // The motorReverse bit for an axis flips its motion. At kSpeed, one 20000 µs period
            // moves the axis 9.24 microsteps.
            const double sign = (motorReverse & (1 << axis)) != 0 ? -1.0 : 1.0;
            position[axis] += sign * speed_[axis] * dt;
        }
        now_ = nextSample_;
        nextSample_ += periodMicros;
        MonitorSample s;
        s.sequence = sequence_++;
        s.monotonicMicros = now_;
        // The reading right after a format write was latched under the format before it.
        const EncoderFormat& decodedWith = formatJustChanged_ ? previous_ : configured;
        formatJustChanged_ = false;
        s.raCount = countOf(0, decodedWith);
        s.decCount = countOf(1, decodedWith);
        // format reports the new configuration even when the counts were decoded with the previous
        // one.
        s.format = configured;
        s.formatSerial = formatSerial_;
        s.raManualSpeed = speed_[0];
        s.decManualSpeed = speed_[1];
        samples.push_back(s);
    }
    // Motion after the last sample is integrated too, so now_ reaches end and positions stay
    // continuous even while the monitor is off.
    const double rest = static_cast<double>(end - now_) / 1e6;
    for (int axis = 0; axis < 2; ++axis) {
        const double sign = (motorReverse & (1 << axis)) != 0 ? -1.0 : 1.0;
        position[axis] += sign * speed_[axis] * rest;
    }
    now_ = end;
    return samples;
}

}  // namespace qv2::workbench::testing
