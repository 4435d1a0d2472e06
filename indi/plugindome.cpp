/*
 * Hosts the dome plug-in for the INDI driver. load() must succeed first: it creates the driver
 * object with its services and keeps pointers to the facets and services that the other methods
 * use without testing them. Port name and stored settings go through those pointers directly.
 * Changing settings, or reading the azimuths shown, goes through the plug-in's own dialog: a
 * script is placed in the shared dialog state, then the dialog is run and the script plays the
 * user.
 */
#include "indi/plugindome.h"

#include "contract/contractnames.h"
#include "host/domedriverinterface.h"
#include "host/loggerinterface.h"
#include "host/modalsettingsdialoginterface.h"
#include "host/serialportparams2interface.h"
#include "host/x2plugin.h"
#include "hostkit/inisettings.h"
#include "hostkit/services.h"
#include "uikit/scripteddialog.h"

namespace {

// The plug-in's event log goes wherever the INDI driver sends its messages.
class SinkLogger : public LoggerInterface {
public:
    explicit SinkLogger(PluginDome::LogSink sink) : sink_(std::move(sink)) {}
    int writeLine(const char* text) override {
        // Answers 1 when there is no text or nobody to hand it to; calling an empty std::function
        // would throw.
        if (text == nullptr || !sink_) return 1;
        sink_(text);
        return 0;
    }

private:
    PluginDome::LogSink sink_;
};

}  // namespace

// Runs before the members are destroyed, so library_ still exists while the driver object is
// deleted. The services go with the driver and are not deleted here.
PluginDome::~PluginDome() { delete driver_; }

bool PluginDome::load(const std::string& libraryPath, const std::string& settingsPath, LogSink eventLog,
                      std::string& error) {
    if (!library_.load(libraryPath, error)) return false;
    settingsPath_ = settingsPath;
    auto* settings = new IniSettings(settingsPath);
    auto* facade = new ScriptedDialogFacade();
    // The facade is handed over with the services, so this shared state is what later calls use to
    // script the dialog.
    dialogState_ = facade->state();
    HostServices services;
    // Reads and writes pass the witness first, then the watched port, which reports to the same
    // PortWatch that watch() returns.
    auto* witness = new WireWitness(std::make_unique<WatchedSerialPort>(watch_));
    services.serial = witness;
    services.facade = facade;
    services.sleeper = new StdSleeper();
    services.ini = settings;
    services.logger = new SinkLogger(std::move(eventLog));
    services.mutex = new StdMutex();
    services.tickCount = new SteadyTickCount();
    driver_ = library_.createDriver(services);
    if (driver_ == nullptr) {
        error = "the plug-in made no driver object";
        return false;
    }
    settings_ = settings;
    witness_ = witness;
    void* facet = nullptr;
    driver_->queryAbstraction(kSerialPortParams2InterfaceName, &facet);
    serialParams_ = static_cast<SerialPortParams2Interface*>(facet);
    // Cleared so that a query which leaves the pointer alone yields null, not the serial facet
    // again.
    facet = nullptr;
    driver_->queryAbstraction(kModalSettingsDialogInterfaceName, &facet);
    dialog_ = static_cast<ModalSettingsDialogInterface*>(facet);
    if (serialParams_ == nullptr || dialog_ == nullptr) {
        error = "the plug-in offers no serial port settings or no settings dialog";
        // Half a plug-in is none: the driver answers "not loaded" rather than reach a missing facet.
        delete driver_;
        // loaded() tests driver_, so it answers false from here on; the service pointers are
        // cleared too, because those objects belonged to the driver just deleted.
        driver_ = nullptr;
        serialParams_ = nullptr;
        dialog_ = nullptr;
        settings_ = nullptr;
        witness_ = nullptr;
        return false;
    }
    return true;
}

std::string PluginDome::portName() const {
    StdString name;
    serialParams_->portName(name);
    return name.str();
}

bool PluginDome::setPortName(const std::string& name) {
    serialParams_->setPortName(name.c_str());
    // The setter reports nothing, so reading the name back is the only check.
    return portName() == name;
}

std::string PluginDome::settingsError() const { return settings_->lastErrorReason(); }

DomeSettings PluginDome::storedSettings() const {
    DomeSettings stored;
    using namespace ZorviNames;
    // The struct's initial value doubles as the default, so a missing key leaves 180.
    stored.homeAzimuth = settings_->readDouble(SettingsSection, HomeAzimuthKey, stored.homeAzimuth);
    stored.parkAzimuth = settings_->readDouble(SettingsSection, ParkAzimuthKey, stored.parkAzimuth);
    stored.logEvents = settings_->readInt(SettingsSection, LogEventsKey, 0) != 0;
    return stored;
}

bool PluginDome::hasStoredAzimuths() const {
    using namespace ZorviNames;
    // Two different defaults can only both come back when nothing is stored.
    const double a = settings_->readDouble(SettingsSection, HomeAzimuthKey, -1.0);
    const double b = settings_->readDouble(SettingsSection, ParkAzimuthKey, -1.0);
    // A missing key reads as -1, so both must be stored: a home of 180 with no park gives 180 and
    // -1, hence false.
    return a >= 0.0 && b >= 0.0;
}

namespace {

// A fresh script, and nothing kept of earlier runs: the driver runs the dialog for every change a
// client makes, for as long as it runs.
void resetDialog(ScriptedDialogState& state) {
    // Replacing the script also drops the previous onExec, which may hold references to an earlier
    // caller's variables.
    state.script = ScriptedDialogScript{};
    state.log.clear();
    state.operations.clear();
    state.hostCommands.clear();
    state.messageBoxes.clear();
    state.widgets.clear();
}

}  // namespace

int PluginDome::applySettings(const DomeSettings& settings) {
    resetDialog(*dialogState_);
    // The script must be in place before the dialog is run below. The settings are captured by
    // value, since the script stays in the state until the next reset.
    dialogState_->script.onExec = [settings](ScriptedDialog& dialog) {
        dialog.exchange().userSetsValue(ZorviNames::HomePositionBox, settings.homeAzimuth);
        dialog.exchange().userSetsValue(ZorviNames::ParkPositionBox, settings.parkAzimuth);
        dialog.exchange().userTicks(ZorviNames::EventLogBox, settings.logEvents);
        dialog.closeWithOK();
    };
    return dialog_->execModalSettingsDialog();
}

int PluginDome::dialogAzimuths(double& homeAzimuth, double& parkAzimuth) {
    resetDialog(*dialogState_);
    // Captured by reference so the script can fill the caller's variables while the dialog runs.
    // If the script is not reached, both keep their old values.
    dialogState_->script.onExec = [&homeAzimuth, &parkAzimuth](ScriptedDialog& dialog) {
        homeAzimuth = dialog.state().value(ZorviNames::HomePositionBox);
        parkAzimuth = dialog.state().value(ZorviNames::ParkPositionBox);
        dialog.closeWithCancel();
    };
    return dialog_->execModalSettingsDialog();
}

// Needs a loaded plug-in, as driver_ is dereferenced untested. The downcast is unchecked and
// relies on the object really being a dome driver.
DomeDriverInterface& PluginDome::dome() { return static_cast<DomeDriverInterface&>(*driver_); }
