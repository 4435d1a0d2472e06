#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libindi/indidome.h>

#include "hostcore/hosteddome.h"
#include "hostcore/motionsupervisor.h"
#include "hostcore/polltimer.h"
#include "hostcore/runsettings.h"
#include "hostcore/stopsignals.h"
#include "indi/wirelog.h"

class DomeLink;

// The INDI dome driver: INDI's standard dome properties mapped onto the plug-in through the
// host-side core, so a client such as Ekos drives it as any INDI dome. What is the driver's own
// is the properties: which one goes Busy, Ok or Alert, and the messages that come with them; the
// loading, the services, the line watch, the truth rules, the motions and the stop are the core's.
//
// Everything runs on INDI's event loop: a client request starts an operation and answers Busy,
// and the timer (every POLLING_PERIOD, 500 ms unless the user sets another) polls the motion supervisor one round until the motion is done
// (Ok) or fails (Alert). Between motions the timer keeps the azimuth and the shutter current.
// Each timer tick and each request is one round of the line: a silent unit costs one reply
// time-out per round, so the client hears of it within the 5 s reply time-out.
class ZorviIndiDome : public INDI::Dome {
public:
    ZorviIndiDome();
    ~ZorviIndiDome() override;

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
    bool saveConfigItems(FILE* fp) override;
    void simulationTriggered(bool enable) override;

    IPState MoveAbs(double az) override;
    IPState MoveRel(double azDiff) override;
    IPState Move(DomeDirection dir, DomeMotionCommand operation) override;
    IPState Park() override;
    IPState UnPark() override;
    IPState ControlShutter(ShutterOperation operation) override;
    bool Abort() override;
    bool Sync(double az) override;

private:
    // How the idle position read last went: a change is what the client hears of.
    enum class ReadTrouble {
        None,
        Silent,
        NoNumber,
    };

    // What the driver's end did to a motion under way.
    struct EndStop {
        bool wasMoving = false;  // a motion was under way, or a stop owed
        StopReport report;
        bool confirmed() const { return !wasMoving || report.confirmed; }
        std::string words() const;  // for the logs; empty when nothing was moving
    };

    // A stop signal came: runs on INDI's event loop, never in the handler, and ends the program.
    static void onStopSignal(int fd, void* self);
    // A motion under way is stopped, then the link ends. Says nothing: libindidriver ends the
    // program at once when a write to a server that went away fails.
    EndStop stopForTheEnd();

    // A host for the real unit or for the in-process simulator (the SIMULATION switch).
    bool loadPlugin(bool simulated);
    bool hostForTheSwitch();
    void readParkState();
    void afterLink();
    void showUnitAzimuths();

    IPState startMotion(const Motion& motion);
    // Every rotation, whatever started it, shows on ABS_DOME_POSITION and DOME_MOTION (and on
    // REL_DOME_POSITION when that started it) until it ends.
    void showTurning(const Motion& motion);
    // Sets the position's state; its caller sends it, with the message that goes with it.
    void endTurning(IPState state);
    void showPoll(const MotionSupervisor::Poll& poll);
    void showProgress(const MotionProgress& progress);
    void showOutcome(const MotionOutcome& outcome);
    void showArrival(const MotionOutcome& outcome);
    void showFailure(const MotionOutcome& outcome, const std::string& message);
    void settleStopped(const MotionOutcome& outcome);
    void showRetriedStop(const StopReport& report);

    void readIdlePosition();
    void noteReadTrouble(ReadTrouble trouble);
    void showAzimuth(double azimuth);
    // The shutter switch as the host knows the shutter, with the property's state.
    void showShutter(IPState state, const char* message);
    void showShutterIfChanged();
    // The device went away: every motion fails, the link ends and the driver disconnects.
    bool unitGone();

    bool storeSettings(const UserSettings& settings);
    UserSettings shownSettings() const;
    bool setPort(const char* name);
    // The port the link uses until the user names one: the stored one, else the platform's usual.
    std::string portToShow();
    void showPortList(const char* message);

    // For as long as the driver lives, so no signal ends it without the STOP of a turning dome,
    // and destroyed last: a write to a server that went away meanwhile is no signal's death.
    StopSignals stopSignals;
    // Before the host: the serial port writes the wire trace to it while the host lives.
    LineStream wireTrace;
    std::unique_ptr<HostedDome> host;
    bool simulatedHost = false;
    bool pluginReady = false;
    std::string loadError;
    SteadyPollTimer timer;
    std::unique_ptr<DomeLink> link;
    std::unique_ptr<MotionSupervisor> motions;

    ShutterView shownShutter = ShutterView::Unknown;
    ReadTrouble readTrouble = ReadTrouble::None;
    std::string lastStopProblem;
    bool positionShown = false;
    int timerId = -1;
    bool settingsDefined = false;
    unsigned wireLevel = 0;  // INDI's debug level of the wire trace
    std::vector<std::string> portList;
    std::string linkedPort;  // the port the last link went through, or the stored one; INDI's config keeps it

    // Our own properties, beside INDI's dome properties.
    ITextVectorProperty portTP{};
    IText portT[1]{};
    ISwitchVectorProperty portsSP{};
    std::vector<ISwitch> portsS;
    ISwitchVectorProperty scanSP{};
    ISwitch scanS[1]{};
    ISwitchVectorProperty homeSP{};
    ISwitch homeS[1]{};
    INumberVectorProperty positionsNP{};
    INumber positionsN[2]{};
    ISwitchVectorProperty eventLogSP{};
    ISwitch eventLogS[2]{};
};
