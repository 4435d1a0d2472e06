#pragma once

#include <functional>
#include <memory>
#include <string>

#include "hostcore/pluginlibrary.h"
#include "hostcore/wirewitness.h"
#include "indi/portwatch.h"

class DomeDriverInterface;
class IniSettings;
class ModalSettingsDialogInterface;
class SerialPortParams2Interface;
class ScriptedDialogState;

// The settings a user changes from an INDI client.
struct DomeSettings {
    double homeAzimuth = 180.0;
    double parkAzimuth = 180.0;
    bool logEvents = false;
};

// The plug-in, loaded and given its host services as any host of ours does: our serial port (with
// a PortWatch), the settings file, a logger that hands the event log to the INDI driver, the
// mutex, sleeper and tick count, and the scripted dialog facility, through which the plug-in's own
// settings dialog stores the home and park azimuths and the event-log switch.
class PluginDome {
public:
    using LogSink = std::function<void(const char* line)>;

    PluginDome() = default;
    ~PluginDome();
    PluginDome(const PluginDome&) = delete;
    PluginDome& operator=(const PluginDome&) = delete;

    // False with `error` saying why when the library cannot be loaded.
    bool load(const std::string& libraryPath, const std::string& settingsPath, LogSink eventLog, std::string& error);
    bool loaded() const { return driver_ != nullptr; }

    // The driver object is its own DomeDriverInterface facet, its first base.
    DomeDriverInterface& dome();
    PortWatch& watch() { return *watch_; }
    const PortWatch& watch() const { return *watch_; }
    // What passed on the line, for what the plug-in's answers do not tell (a STOP refused, noise
    // read as azimuth 0). Valid while loaded().
    const WireWitness& witness() const { return *witness_; }
    const std::string& settingsPath() const { return settingsPath_; }

    std::string portName() const;
    // False when the plug-in does not read the name back as given: the settings file refused it
    // (settingsError() says why), and the plug-in, which answers nothing, keeps the old one.
    bool setPortName(const std::string& name);
    // Why the settings file refused the last write, in words; empty after one that succeeded.
    std::string settingsError() const;

    // What the settings file holds; the plug-in's defaults where it holds nothing.
    DomeSettings storedSettings() const;
    // Whether the file holds the azimuths at all (a driver that never stored them has none).
    bool hasStoredAzimuths() const;

    // Runs the plug-in's settings dialog without a window and confirms it with these values, as
    // a user would: the plug-in switches its event log, sends the azimuths to the unit while
    // linked and stores all three. The dialog's result: 0, or a host or settings-store code.
    int applySettings(const DomeSettings& settings);
    // The home and park azimuths the dialog shows (the unit's own while linked); the dialog is
    // closed without OK, so nothing is stored or sent. The dialog's result code.
    int dialogAzimuths(double& homeAzimuth, double& parkAzimuth);

private:
    PluginLibrary library_;
    DriverRootInterface* driver_ = nullptr;
    SerialPortParams2Interface* serialParams_ = nullptr;
    ModalSettingsDialogInterface* dialog_ = nullptr;
    IniSettings* settings_ = nullptr;  // owned by the driver object, like every service
    WireWitness* witness_ = nullptr;   // the same
    std::shared_ptr<PortWatch> watch_ = std::make_shared<PortWatch>();
    std::shared_ptr<ScriptedDialogState> dialogState_;
    std::string settingsPath_;
};
