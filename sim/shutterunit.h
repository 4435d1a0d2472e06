#pragma once

namespace zorvisim {

// The battery-powered shutter unit as the rotation unit sees it over its radio link: it may be
// missing, it must be bonded before it takes orders, and it takes a travel time to open or close.
class ShutterUnit {
public:
    // The codes the rotation unit reports. StoppedPartWay is this simulator's answer for a
    // shutter halted by STOP between its ends.
    enum Code {
        Open = 0,
        Closed = 1,
        Opening = 2,
        Closing = 3,
        StoppedPartWay = 4,
        NoShutterUnit = 6
    };

    ShutterUnit(bool present, bool bonded, bool open, double travelTime);

    // An ordinary bond request: refused while the bond is lost (loseBond()) or no unit is there.
    bool requestBond();
    // Forces the bond whenever a unit is there, lost bond or not.
    bool forceBond();
    // The radio link drops and ordinary bond requests fail until allowBond() or forceBond().
    void loseBond();
    void allowBond() { linkDropped = false; }
    void setPresent(bool present);

    // Orders need a present, bonded unit; false means the order was not taken.
    bool open();
    bool close();
    void stop();
    void advance(double seconds);

    // What the rotation unit reports: NoShutterUnit also while it cannot reach the unit.
    int code() const;
    bool present() const { return fitted; }
    bool bonded() const { return bondHeld; }
    bool bondLost() const { return linkDropped; }
    bool reachable() const { return fitted && bondHeld; }

private:
    enum class Travel {
        None,
        Opening,
        Closing
    };

    bool fitted;
    bool bondHeld;
    bool linkDropped = false;
    double travelSeconds;
    double openFraction;  // 0 closed, 1 open
    Travel travel = Travel::None;
};

}  // namespace zorvisim
