/*
 * Keeps an axis' controller counter and its shaft apart through a fixed offset: the counter is
 * what moves and what the controller reports, and the shaft is the counter minus that offset. A
 * goto, a manual move and tracking each feed the counter through move(), which also adds up the
 * slip the encoder's shaft misses. A new goto or manual move replaces whatever motion ran before.
 * advance() must be called with each time step to make any of this move.
 */
#include "sim/mount_axis.h"

#include <algorithm>
#include <cmath>

namespace qv2::sim {

MountAxis::MountAxis(double position, double maxSpeed) : counter_(position), maxSpeed_(maxSpeed) {}

// The shaft stays put and only the offset changes. Example: counter 1000 with offset 0 puts the
// shaft at 1000; setCounter(0) makes the offset -1000, and the shaft is still at 1000.
void MountAxis::setCounter(double position) {
    const double shaft = shaftPosition();
    counter_ = position;
    counterOffset_ = position - shaft;
    // A goto aims at counter values; after a new count it would aim elsewhere on the sky.
    slewing_ = false;
}

void MountAxis::setShaftPosition(double position) {
    counter_ = position + counterOffset_;
}

void MountAxis::moveManually(double speed) {
    slewing_ = false;
    manualSpeed_ = speed;
}

void MountAxis::startGoto(double target) {
    manualSpeed_ = 0.0;
    slewing_ = true;
    target_ = target;
}

void MountAxis::stop() {
    slewing_ = false;
    manualSpeed_ = 0.0;
}

void MountAxis::setSlip(double fraction, double aboveSpeed) {
    // A non-finite fraction turns slipping off, and a negative threshold counts by its size.
    slipFraction_ = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    slipAboveSpeed_ = std::isfinite(aboveSpeed) ? std::abs(aboveSpeed) : 0.0;
}

void MountAxis::move(double distance, double speed) {
    counter_ += distance;
    // distance is signed, so slip builds up in the direction of motion and can cancel out.
    if (slipFraction_ > 0.0 && std::abs(speed) > slipAboveSpeed_) slipped_ += distance * slipFraction_;
}

void MountAxis::advance(double seconds) {
    if (!(seconds > 0.0)) return;
    if (slewing_) {
        const double distance = std::abs(target_ - counter_);
        const double reach = maxSpeed_ * seconds;
        const double sign = target_ > counter_ ? 1.0 : -1.0;
        if (reach < distance) {
            move(sign * reach, maxSpeed_);
            return;
        }
        // Setting the counter straight to target_ afterwards keeps rounding from leaving it a hair
        // off.
        move(target_ - counter_, maxSpeed_);
        counter_ = target_;
        slewing_ = false;
        // Example: at maxSpeed 16800 (21 x 800), a goto 8400 away within a 1 s step arrives after
        // 0.5 s, and tracking uses the remaining 0.5 s.
        seconds -= maxSpeed_ > 0.0 ? distance / maxSpeed_ : seconds;
        if (!(seconds > 0.0)) return;
    }
    // A manual move wins over tracking; a finished goto falls back to tracking, since startGoto
    // cleared the manual speed.
    const double speed = manualSpeed_ != 0.0 ? manualSpeed_ : trackingSpeed_;
    move(speed * seconds, speed);
}

AxisMotion MountAxis::motion() const {
    if (slewing_) return AxisMotion::Slewing;
    if (manualSpeed_ != 0.0) return AxisMotion::ManualMove;
    if (trackingSpeed_ != 0.0) return AxisMotion::Tracking;
    return AxisMotion::Stopped;
}

std::optional<double> MountAxis::timeToArrival() const {
    if (!slewing_ || !(maxSpeed_ > 0.0)) return std::nullopt;
    return std::abs(target_ - counter_) / maxSpeed_;
}

}  // namespace qv2::sim
