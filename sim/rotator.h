#pragma once

#include <optional>

namespace zorvisim {

// The dome's rotation: an azimuth that moves at a fixed speed the shortest way round towards
// a target, or once all the way round for an encoder calibration. Time only moves through
// advance(), so the motion is exact however seldom it is looked at.
class Rotator {
public:
    enum class Kind {
        None,
        Goto,
        Home,
        Park,
        Calibration
    };

    Rotator(double degreesPerSecond, double startAzimuth);

    // Heads for `target` the shortest way round; a target where the dome stands ends at once.
    void start(Kind kind, double target);
    // One full revolution in the positive sense, back to where it began.
    void startRevolution();
    // Declares the present azimuth; a running goto carries on from there to its target.
    void sync(double azimuth);
    // Stops where the dome is; stoppedByCommand() then tells a STOP from an arrival.
    void stop();
    // The drive slips: the rotation ends where it is, and it is no STOP either.
    void stall();
    // Every rotation (the one under way included) slips once it has turned this many
    // seconds; std::nullopt: never.
    void setStallAfter(std::optional<double> seconds) { stallAfter = seconds; }
    // Returns true when a calibration revolution ended during this step.
    bool advance(double seconds);

    double azimuth() const { return currentAzimuth; }
    double target() const { return targetAzimuth; }
    bool rotating() const { return motion != Kind::None; }
    Kind kind() const { return motion; }
    bool stoppedByCommand() const { return stopped; }

private:
    void aimAtTarget();

    double speed;
    double currentAzimuth;
    double targetAzimuth;
    double remaining = 0.0;
    double direction = 1.0;
    Kind motion = Kind::None;
    bool stopped = false;
    double turned = 0.0;  // seconds the rotation under way has been turning
    std::optional<double> stallAfter;
};

}  // namespace zorvisim
