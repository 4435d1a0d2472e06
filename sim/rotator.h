#pragma once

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
    // Returns true when a calibration revolution ended during this step.
    bool advance(double seconds);

    double azimuth() const { return azimuth_; }
    double target() const { return target_; }
    bool rotating() const { return kind_ != Kind::None; }
    Kind kind() const { return kind_; }
    bool stoppedByCommand() const { return stopped_; }

private:
    void aimAtTarget();

    double speed_;
    double azimuth_;
    double target_;
    double remaining_ = 0.0;
    double direction_ = 1.0;
    Kind kind_ = Kind::None;
    bool stopped_ = false;
};

}  // namespace zorvisim
