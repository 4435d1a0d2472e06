#pragma once

// The dome side of zorvi-alpaca on its poller thread: the unit's link, its motions and its state,
// driven through the host-side core. PluginDomeDevice runs one of these on the one thread that
// talks to the unit.

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "alpaca/domedevice.h"
#include "hostcore/motion.h"
#include "hostcore/runsettings.h"
#include "hostcore/settingsdialog.h"

class DomeLink;
class HostedDome;
class MotionSupervisor;
class PollTimer;

namespace alpaca {

// What the poller thread last learnt of the dome, copied out after every poll and command for
// the HTTP threads to answer from.
struct UnitSnapshot {
    bool connected = false;  // as the client sees it: linked, or lost with `failure` saying so
    DomeState state;
    // When the azimuth was last read as a number, in the poll timer's seconds; -inf before the
    // first read of this link.
    double readAt = -std::numeric_limits<double>::infinity();
    // A motion that went wrong, a stop not confirmed, a port that went away: answered for every
    // read of the state until the next command the dome takes.
    AlpacaResult failure;
    // Why the last round gave no reading (a silent or noisy unit); clear once one answers again.
    AlpacaResult readProblem;
    // The exchanges with the unit so far, as the line watch counts them: what the clients cost it.
    std::size_t exchanges = 0;
};

// How the poller treats the unit.
struct UnitTuning {
    double motionTimeoutSeconds = 180.0;  // a motion not ended by then is stopped: MotionTimedOut
};

// The unit as the poller thread drives it. Each command is one round of the line, so a silent
// unit costs it one reply time-out; each answers at once with the motion started, or why not.
// What is this dome's own on top of the core: the Alpaca meanings of athome and atpark (true
// only after FindHome or Park arrived there, or for atpark when the unit says at the link that
// it stands parked; cleared by any rotation away), a failure kept for
// the client's next read, and the motion time-out the step API leaves to its caller.
// Not thread-safe: the poller thread is its only caller.
class DomeUnit {
public:
    using Log = std::function<void(const std::string&)>;

    DomeUnit(HostedDome& host, PollTimer& timer, UnitTuning tuning, Log log);
    ~DomeUnit();
    DomeUnit(const DomeUnit&) = delete;
    DomeUnit& operator=(const DomeUnit&) = delete;

    AlpacaResult link();
    // A motion under way is stopped first; a stop not confirmed keeps the link, so the client
    // can try again, and is answered StopUnconfirmed.
    AlpacaResult unlink();
    // One round: the motions under way, or the idle position.
    void poll();

    AlpacaResult slew(double azimuth);
    AlpacaResult openShutter() { return startMotion(Motion::openShutter(), "opening the shutter"); }
    AlpacaResult closeShutter() { return startMotion(Motion::closeShutter(), "closing the shutter"); }
    AlpacaResult park();
    AlpacaResult findHome();
    AlpacaResult abort();
    AlpacaResult sync(double azimuth);
    AlpacaResult setParkHere();

    // The setup page's settings: the unit's own azimuths while linked, else the plug-in's.
    DomeSettings settings();
    AlpacaResult setPortName(const std::string& name);
    AlpacaResult setHomeAzimuth(double azimuth);
    AlpacaResult setParkAzimuth(double azimuth);
    AlpacaResult setEventLog(bool on);

    // Whether a motion is under way or a stop is owed: the dome may move.
    bool busy() const;
    const UnitSnapshot& snapshot() const { return shown; }

private:
    AlpacaResult startMotion(const Motion& motion, const std::string& what);
    // Stops everything for the program's end or a disconnect; the stop's failure, if any.
    AlpacaResult stopForUnlink();
    void noteOutcome(const MotionOutcome& outcome);
    void noteReading(std::size_t mark);
    bool noteGone();
    void timeOutMotion();
    void update();
    AlpacaResult applySettings(const UserSettings& settings, const std::string& what, std::size_t mark);
    AlpacaResult appliedResult(const SettingsDialog::Applied& applied, const std::string& what, std::size_t mark);
    // Reads the settings the dialog shows, changes them with `change` and applies them.
    AlpacaResult changeSettings(const std::function<void(UserSettings&)>& change, const std::string& what);
    std::string portName() const;

    HostedDome& host;
    PollTimer& timer;
    UnitTuning tuning;
    Log log;
    std::unique_ptr<DomeLink> domeLink;
    std::unique_ptr<MotionSupervisor> motions;
    UnitSnapshot shown;
    std::optional<double> homedAt;   // where FindHome brought the dome
    std::optional<double> parkedAt;  // where Park brought it
    double motionStartedAt = 0.0;
};

}  // namespace alpaca
