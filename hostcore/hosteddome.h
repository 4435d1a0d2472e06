#pragma once

// Host-side core: where every front end starts, the plug-in loaded and one driver object made
// with our host services and the unit chosen. zorvictl's run, the INDI driver and the core's own
// tests are built on it; the Alpaca server will be.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/theskyxfacadefordriversinterface.h"
#include "hostcore/driverobject.h"
#include "hostcore/linewatch.h"
#include "hostcore/pluginlibrary.h"
#include "hostcore/simulatedunit.h"
#include "hostcore/unitsource.h"

class RunSettings;
class ScriptedDialogState;
class SettingsDialog;

struct UnitChoice {
    UnitSource source = UnitSource::StoredPort;
    std::string portName;               // for NamedPort
    SimulatedUnit::Options simulation;  // for Simulated
};

// The host services one driver object gets, beside the unit's serial service.
struct ServiceChoice {
    std::string settingsPath;
    bool forceEventLog = false;  // the event log on for this run, without the file changing
    // Where the driver's event log lines go; none: the driver is given no logger.
    std::function<void(const char* line)> eventLog;
    std::FILE* trace = nullptr;  // the wire trace of the serial port, for support
    // The dialog facility for the factory; none: the scripted one, which the settings dialog
    // (settingsDialog()) then runs without a window.
    std::unique_ptr<TheSkyXFacadeForDriversInterface> dialogFacility;
    LineWatch::Patience patience = LineWatch::Patience::EveryRead;
    // The serial service under the line watch; none: the one the unit calls for (our serial
    // port, or the simulator's in-process port). Tests hand in fakes here.
    std::unique_ptr<SerXInterface> serial;
};

// The plug-in loaded and one driver object of it made with our host services, as every front
// end of ours starts: the plug-in library, the unit chosen as zorvictl chooses it (the simulator,
// the stored port, or a named port used for the run and stored once a link through it worked),
// the serial service wrapped by the line watch, the settings store, a logger handing the event
// log to a sink, the mutex, sleeper and tick count, and the dialog facility given or the scripted
// one. Made in three steps, in the order a host works, so a front end says what it does between
// them (zorvictl announces the simulator before the driver is made). Members are declared so
// that each outlives what uses it: the plug-in's code the driver, the unit the port that talks
// to it.
class HostedDome {
public:
    HostedDome();
    ~HostedDome();
    HostedDome(const HostedDome&) = delete;
    HostedDome& operator=(const HostedDome&) = delete;

    // `path` empty: the plug-in built beside the program (PluginLibrary::defaultPath()).
    bool loadPlugin(const std::string& path, std::string& error);
    // Starts the simulator when the choice is Simulated; remembers the choice for the run's port.
    bool startUnit(const UnitChoice& unit, std::string& error);
    bool makeDriver(ServiceChoice services, std::string& error);

    const PluginLibrary& plugin() const { return library; }
    bool hasDriver() const { return driverObject != nullptr; }
    DriverObject& driver() { return *driverObject; }
    DomeDriverInterface& dome() { return driverObject->dome(); }
    // Owned by the driver object, which lives as long as this.
    LineWatch& line() { return *lineWatch; }
    RunSettings& settings() { return *runSettings; }
    SimulatedUnit* unit() { return simulatedUnit.get(); }
    // The plug-in's settings dialog without a window; null when the driver was given another
    // dialog facility or offers no settings dialog.
    SettingsDialog* settingsDialog() { return dialog.get(); }

    // Where a park and a home search must end, as far as the host knows: the simulator's own
    // positions, else what the settings file holds; none when neither knows.
    std::optional<double> knownParkAzimuth() const;
    std::optional<double> knownHomeAzimuth() const;

private:
    std::unique_ptr<SerXInterface> serialFor(const ServiceChoice& services) const;
    void chooseRunPort();

    PluginLibrary library;
    UnitChoice choice;
    std::unique_ptr<SimulatedUnit> simulatedUnit;
    std::unique_ptr<DriverObject> driverObject;
    LineWatch* lineWatch = nullptr;
    RunSettings* runSettings = nullptr;
    std::unique_ptr<SettingsDialog> dialog;
};
