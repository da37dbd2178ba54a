// One axis of the simulated mount: where it stands and how it moves.
//
// The controller's position counter (microsteps) and the shaft, on which the encoder sits,
// are kept apart: setting the counter (command 32) moves nothing, so the encoder reading
// stays where it was. Motion is integrated exactly over any time step: a goto runs at the
// axis' maximum speed, stops exactly on its target and never overshoots; the rest of the
// step is then spent tracking, if the axis tracks.
//
// The encoder sits behind a coupling that may slip: motion faster than a set speed reaches
// the encoder's shaft short by a set fraction, and the shortfall stays.
#pragma once

#include <cstdint>
#include <optional>

namespace qv2::sim {

// Axis states as the motion-status reply (command 30) reports them: above 2 means moving.
enum class AxisMotion : uint8_t { Stopped = 0, Tracking = 1, Slewing = 3, ManualMove = 4 };

class MountAxis {
public:
    MountAxis(double position, double maxSpeed);

    double position() const { return counter_; }  // the controller's counter
    double shaftPosition() const { return counter_ - counterOffset_; }
    double encoderShaftPosition() const { return shaftPosition() - slipped_; }  // what the encoder sees

    void setCounter(double position);
    // Turns the shaft by hand (a test's way to move the mount without the controller).
    void setShaftPosition(double position);

    void moveManually(double speed);  // microsteps per second, signed; 0 stops the move
    void startGoto(double target);
    void stop();  // ends a goto or a manual move
    void setTrackingSpeed(double speed) { trackingSpeed_ = speed; }
    // fraction 0 to 1 of the motion above `aboveSpeed` (microsteps per second) is lost.
    void setSlip(double fraction, double aboveSpeed);

    void advance(double seconds);

    AxisMotion motion() const;
    // Seconds until a running goto arrives; nothing when no goto runs.
    std::optional<double> timeToArrival() const;

private:
    double counter_;
    double counterOffset_ = 0.0;  // counter minus shaft position
    double maxSpeed_;
    double manualSpeed_ = 0.0;
    double trackingSpeed_ = 0.0;
    bool slewing_ = false;
    double target_ = 0.0;
    double slipFraction_ = 0.0;
    double slipAboveSpeed_ = 0.0;
    double slipped_ = 0.0;  // motion the encoder's shaft did not follow

    void move(double distance, double speed);
};

}  // namespace qv2::sim
