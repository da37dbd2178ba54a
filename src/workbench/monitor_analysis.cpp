/*
 * Turns each monitor sample into a MonitorPoint. Per axis, it unwraps the encoder count into an
 * angle accumulated since the first reading, flags steps larger than the drive's maximum rate
 * allows, and compares the motor position counter with that angle. It also computes an observed
 * rate over a ring of recent angles, beside the rate the last command should give. setDevice,
 * setDrives and setEncoderReverse fill the drive facts that add reads, and restart drops the
 * reading state but keeps those facts. add expects samples in time order; it runs addAxis for each
 * axis and then rates.
 */
#include "workbench/monitor_analysis.h"

#include <cmath>

namespace qv2::workbench {

namespace {

// Bit counts outside 1..32 are taken as 32, so countStep's shift and arcsecPerCount's ldexp never
// see 0 bits or more than 32. For example, 0 gives 32 and 40 gives 32.
uint8_t usableBits(uint8_t bitsPerRev) {
    return bitsPerRev >= 1 && bitsPerRev <= 32 ? bitsPerRev : 32;
}

// Converts microsecond timestamps to seconds; the result is negative when `to` is earlier than
// `from`.
double secondsBetween(int64_t from, int64_t to) {
    return static_cast<double>(to - from) / 1e6;
}

constexpr uint8_t kRaReverseFlag = 0x01;  // motor and encoder reverse flags alike
constexpr uint8_t kDecReverseFlag = 0x02;

}  // namespace

double MonitorAxisDrive::maxRate() const {
    // NaN here turns off the jump test in addAxis. Example: maxSpeed 1000 microsteps per second
    // and 1296000 microsteps per revolution give 1 arcsec per microstep, so 1000 arcsec per
    // second.
    if (microstepsPerRev == 0 || maxSpeed == 0) return kUnknown;
    return static_cast<double>(maxSpeed) * arcsecPerMicrostep();
}

void MonitorAnalysis::setDrives(const MonitorAxisDrive& ra, const MonitorAxisDrive& dec) {
    raDrive_ = ra;
    decDrive_ = dec;
}

// Only microsteps, maximum speed and the motor reverse flags are overwritten. The encoder reverse
// flags from setEncoderReverse survive, so the two setters can be called in either order.
void MonitorAnalysis::setDevice(const DeviceInfo& info) {
    raDrive_.microstepsPerRev = info.raMicrosteps;
    raDrive_.maxSpeed = info.raMaxSpeed;
    raDrive_.motorReversed = (info.motorReverse & kRaReverseFlag) != 0;
    decDrive_.microstepsPerRev = info.decMicrosteps;
    decDrive_.maxSpeed = info.decMaxSpeed;
    decDrive_.motorReversed = (info.motorReverse & kDecReverseFlag) != 0;
}

void MonitorAnalysis::setEncoderReverse(uint8_t reverseFlags) {
    raDrive_.encoderReversed = (reverseFlags & kRaReverseFlag) != 0;
    decDrive_.encoderReversed = (reverseFlags & kDecReverseFlag) != 0;
}

// The drive facts are kept. The time origin and format serial are taken again from the next
// sample, because started_ is false.
void MonitorAnalysis::restart() {
    ra_ = {};
    dec_ = {};
    started_ = false;
    rateHead_ = 0;
    rateCount_ = 0;
    readings_ = 0;
    jumps_ = 0;
}

double MonitorAnalysis::arcsecPerCount(uint8_t bitsPerRev) {
    // Example: 24 bits gives 1296000 / 16777216, about 0.0772 arcsec per count.
    return kArcsecPerRevolution / std::ldexp(1.0, usableBits(bitsPerRev));
}

int64_t MonitorAnalysis::countStep(uint32_t previous, uint32_t current, uint8_t bitsPerRev) {
    const uint8_t bits = usableBits(bitsPerRev);
    // The modulus is 64-bit so that 2^32 can be held. Masking with modulus - 1 keeps only the step
    // within one turn.
    const uint64_t modulus = uint64_t{1} << bits;
    // Example with 8 bits: from 250 to 5, forward is 11, giving +11. From 5 to 250, forward is
    // 245, which is at least 128, giving 245 - 256 = -11. A step of exactly 128 comes out as -128.
    const uint64_t forward = (uint64_t{current} - uint64_t{previous}) & (modulus - 1);
    // Half a turn or more forward is the shorter way backward.
    return forward >= modulus / 2 ? static_cast<int64_t>(forward) - static_cast<int64_t>(modulus)
                                  : static_cast<int64_t>(forward);
}

double MonitorAnalysis::expectedRate(const MonitorAxisDrive& drive, int32_t manualSpeed, bool tracking,
                                     bool positioning, bool isRa) {
    // A goto or flip runs at the controller's own speeds.
    if (positioning) return kUnknown;
    // The sign applies to both the manual and the tracking case, because the encoder count runs
    // the other way when reversed.
    const double encoderSign = drive.encoderReversed ? -1.0 : 1.0;
    if (manualSpeed != 0) {
        const double motorSign = drive.motorReversed ? -1.0 : 1.0;
        // Example: with 129600 microsteps per revolution (10 arcsec per microstep), speed -200 and
        // only the motor reversed, the result is -1 * -200 * 10 = +2000 arcsec per second. If the
        // microsteps are unknown, the result is NaN.
        return encoderSign * motorSign * static_cast<double>(manualSpeed) * drive.arcsecPerMicrostep();
    }
    // Only RA tracks, and the motor flag is not applied here. Any other case means a stopped axis.
    if (isRa && tracking) return encoderSign * kSiderealRateArcsecPerSecond;
    return 0.0;
}

MonitorPoint MonitorAnalysis::add(const MonitorSample& sample) {
    MonitorPoint point;
    point.sequence = sample.sequence;
    point.monotonicMicros = sample.monotonicMicros;
    point.utcMicros = sample.utcMicros;
    point.hasAxisPositions = sample.hasAxisPositions != 0;
    // The first sample fixes the time origin. With no earlier request time, the first gap is
    // measured from the last reply.
    if (!started_) {
        started_ = true;
        firstMicros_ = sample.monotonicMicros;
        lastMicros_ = sample.monotonicMicros;
        lastRequestMicros_ = 0;
        lastFormatSerial_ = sample.formatSerial;
    }
    // Counts read with another format do not continue the earlier ones: no step is taken
    // across the change, and the rates start again.
    const bool continuous = sample.formatSerial == lastFormatSerial_;
    // Emptying the ring count stops the rate window from reaching back across the format change;
    // the old entries are simply overwritten later.
    if (!continuous) rateCount_ = 0;
    lastFormatSerial_ = sample.formatSerial;
    point.seconds = secondsBetween(firstMicros_, sample.monotonicMicros);
    // The encoder was read somewhere between a request and its reply: the most the axis can
    // have moved between two readings is from the earlier request to the later reply, however
    // late either reply was taken in.
    const int64_t earliest = lastRequestMicros_ != 0 ? lastRequestMicros_ : lastMicros_;
    const double sinceLast = secondsBetween(std::min(earliest, lastMicros_), sample.monotonicMicros);
    lastMicros_ = sample.monotonicMicros;
    lastRequestMicros_ = sample.requestMicros;

    addAxis(ra_, raDrive_, sample.raCount, sample.format.raBitsPerRev, continuous, sinceLast,
            point.hasAxisPositions, sample.raAxisPosition, point.ra);
    addAxis(dec_, decDrive_, sample.decCount, sample.format.decBitsPerRev, continuous, sinceLast,
            point.hasAxisPositions, sample.decAxisPosition, point.dec);
    // The arcsecond readings are passed through as the sample gives them; they play no part in the
    // analysis.
    point.ra.arcsec = sample.raArcsec;
    point.dec.arcsec = sample.decArcsec;
    point.ra.expectedRate =
        expectedRate(raDrive_, sample.raManualSpeed, sample.tracking != 0, sample.positioning != 0, true);
    point.dec.expectedRate =
        expectedRate(decDrive_, sample.decManualSpeed, sample.tracking != 0, sample.positioning != 0, false);
    // This must come after both addAxis calls, because rates reads the angleChange they just set.
    rates(sample.monotonicMicros, point);
    ++readings_;
    // Jumps are counted per axis, so a reading with a jump on both axes adds two.
    if (point.ra.jump) ++jumps_;
    if (point.dec.jump) ++jumps_;
    return point;
}

void MonitorAnalysis::addAxis(AxisState& state, const MonitorAxisDrive& drive, uint32_t count, uint8_t bits,
                              bool continuous, double seconds, bool hasMotor, int32_t axisPosition,
                              MonitorAxisPoint& point) {
    point.count = count;
    // A step is taken only between two readings of the same format serial and bit count. Otherwise
    // the count is re-based and angleChange carries on from its old value.
    if (state.started && continuous && state.bits == bits) {
        const double step =
            static_cast<double>(countStep(state.lastCount, count, bits)) * arcsecPerCount(bits);
        // The step is added even when it is flagged as a jump.
        state.angleChange += step;
        const double maxRate = drive.maxRate();
        if (!std::isnan(maxRate)) {
            // Example: at 1000 arcsec per second, 0.0016 s and 24 bits, allowed = 1000 * 0.0016 *
            // 1.1 + 4 * 0.0772, about 2.07 arcsec. A negative time is clamped to 0, leaving only
            // the count tolerance.
            const double allowed = maxRate * std::max(seconds, 0.0) * kJumpTimeMargin +
                                   kJumpToleranceCounts * arcsecPerCount(bits);
            if (std::fabs(step) > allowed) {
                point.jump = true;
                point.jumpSize = step;
            }
        }
    } else if (state.started) {
        // A new format: the motor's reference starts again with the encoder's.
        state.motorStarted = false;
    }
    state.started = true;
    state.lastCount = count;
    state.bits = bits;
    point.angleChange = state.angleChange;

    point.hasMotor = hasMotor;
    // Without motor positions, motorChange and driveError stay NaN and the motor state is left as
    // it was.
    if (!hasMotor) return;
    point.axisPosition = axisPosition;
    // The first motor reading zeroes the step total and records the encoder angle, so driveError
    // compares changes since this same reading.
    if (!state.motorStarted) {
        state.motorStarted = true;
        state.motorSteps = 0;
        state.angleAtMotorStart = state.angleChange;
    } else {
        // The counter is a 32-bit two's complement number: its step is taken modulo 2^32.
        state.motorSteps += static_cast<int32_t>(static_cast<uint32_t>(axisPosition) -
                                                 static_cast<uint32_t>(state.lastAxisPosition));
    }
    state.lastAxisPosition = axisPosition;
    const double perStep = drive.arcsecPerMicrostep();
    // With microsteps unknown, motor steps still accumulate, but no angle or error can be given.
    if (std::isnan(perStep)) return;
    point.motorChange = static_cast<double>(state.motorSteps) * perStep;
    const double motorAsEncoder = drive.encoderReversed ? -point.motorChange : point.motorChange;
    // Example: if the encoder has turned 100 arcsec since the motor reference and the motor 98
    // arcsec the same way, driveError is 2.
    point.driveError = (state.angleChange - state.angleAtMotorStart) - motorAsEncoder;
}

void MonitorAnalysis::rates(int64_t micros, MonitorPoint& point) {
    // After this line the current entry sits just before rateHead_, and at most kRateRing entries
    // are counted.
    rateRing_[rateHead_] = {micros, point.ra.angleChange, point.dec.angleChange};
    rateHead_ = (rateHead_ + 1) % kRateRing;
    if (rateCount_ < kRateRing) ++rateCount_;
    if (rateCount_ < 2) return;
    // The oldest reading inside the window, but never the current one.
    const RateEntry* from = nullptr;
    // The walk goes backward from the reading just before the current one and stops at the first
    // reading older than the window. It always keeps at least that previous reading. Example: with
    // readings every 0.3 s, those at -0.3, -0.6 and -0.9 s are in the window and -1.2 s stops the
    // walk, so `from` is the reading at -0.9 s.
    for (size_t back = 1; back < rateCount_; ++back) {
        const RateEntry& entry = rateRing_[(rateHead_ + kRateRing - 1 - back) % kRateRing];
        if (from != nullptr && micros - entry.micros > kRateWindowMicros) break;
        from = &entry;
    }
    const double seconds = secondsBetween(from->micros, micros);
    // A zero or backward time span leaves both rates NaN.
    if (seconds <= 0.0) return;
    point.ra.rate = (point.ra.angleChange - from->ra) / seconds;
    point.dec.rate = (point.dec.angleChange - from->dec) / seconds;
}

}  // namespace qv2::workbench
