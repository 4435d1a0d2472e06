#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <libindi/indidome.h>

#include "indi/plugindome.h"

// The INDI dome driver: INDI's standard dome properties mapped onto the plug-in's dome operations,
// so a client such as Ekos drives it as any INDI dome.
//
// Everything runs on INDI's event loop: a client request starts an operation through the
// plug-in and answers Busy, and the poll (every 500 ms) asks the plug-in's completion operation
// until the motion is done (Ok) or fails (Alert). Between motions the poll keeps the azimuth and
// the shutter state current. A nonzero host code is always an Alert whose message names the code
// and what it means.
class ZorviIndiDome : public INDI::Dome {
public:
    ZorviIndiDome();

    const char* getDefaultName() override { return "Zorvi Dome"; }
    bool initProperties() override;
    void ISGetProperties(const char* dev) override;
    bool updateProperties() override;
    bool ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) override;
    bool ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) override;
    bool ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) override;

protected:
    bool Connect() override;
    bool Disconnect() override;
    void TimerHit() override;

    IPState MoveAbs(double az) override;
    IPState Move(DomeDirection dir, DomeMotionCommand operation) override;
    IPState Park() override;
    IPState UnPark() override;
    IPState ControlShutter(ShutterOperation operation) override;
    bool Abort() override;
    bool Sync(double az) override;

private:
    enum class Rotation {
        None,
        Goto,
        Park,
        Unpark,
        Home
    };
    enum class ShutterMotion {
        None,
        Open,
        Close
    };

    // "goto 90.0 failed: host code 206: ...", with what the port saw when it says more.
    std::string failure(const std::string& what, int hostCode) const;
    std::string rotationName() const;

    void afterLink();
    void pollRotation();
    void pollShutter();
    void pollPosition();
    void noteSilence();
    // What became of a STOP: believed only when the unit answered "A" and then reported no motion.
    struct StopOutcome {
        bool confirmed = false;
        std::string problem;  // why not, for the user
        bool azimuthRead = false;
        double azimuth = 0.0;  // where it stands, when read as a number after the stop
    };
    StopOutcome stopDome();
    // The shutter as the last azimuth read (exchanges after `since`) showed it.
    ShutterState shutterSeen(double elevation, std::size_t since) const;
    // Reads the azimuth anew; false unless the unit answered the read with a number (the plug-in
    // reads noise as 0.0 and answers its last known values for a silent unit).
    bool readAzimuth(double& azimuth, double& elevation);

    void finishRotation();
    // Ends the motion with an Alert; with `stop`, sends STOP first and says whether it held.
    void failRotation(const std::string& message, bool stop = true);
    void failShutter(const std::string& message);
    void showShutter(ShutterState state, IPState propertyState, const char* message);
    // The device went away: every motion fails, the link ends and the driver disconnects.
    bool unitGone();
    // Runs one plug-in call as a round of the port watch: false, with the refusal logged under
    // `what`, when the unit went away meanwhile or the plug-in did not answer Ok.
    bool commandTaken(const std::string& what, const std::function<int()>& command);
    // Park and unpark: one call that sets the dome turning and the shutter moving, both followed
    // until they end.
    IPState startWithShutter(const std::string& what, const std::function<int()>& command, Rotation rotation,
                             ShutterMotion shutter);

    bool findHome();
    bool storeSettings(const DomeSettings& settings);
    DomeSettings shownSettings() const;

    PluginDome plugin_;
    std::string loadError_;

    Rotation rotation_ = Rotation::None;
    ShutterMotion shutterMotion_ = ShutterMotion::None;
    double gotoTarget_ = 0.0;
    bool silenceReported_ = false;
    bool positionShown_ = false;
    int timerId_ = -1;

    ITextVectorProperty PortTP{};
    IText PortT[1]{};
    ISwitchVectorProperty HomeSP{};
    ISwitch HomeS[1]{};
    INumberVectorProperty PositionsNP{};
    INumber PositionsN[2]{};
    ISwitchVectorProperty EventLogSP{};
    ISwitch EventLogS[2]{};
};
