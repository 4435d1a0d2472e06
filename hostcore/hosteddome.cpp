/*
 * Brings up a driver in steps: the plug-in is loaded, the unit chosen and, if simulated, started,
 * and the driver made with services that lead to that unit. startUnit has to precede makeDriver,
 * which takes both the serial service and the run's port from the choice. The driver object then
 * owns the services, and lineWatch and runSettings are plain pointers to two of them.
 */
#include "hostcore/hosteddome.h"

#include <utility>

#include "contract/contractnames.h"
#include "host/loggerinterface.h"
#include "host/theskyxfacadefordriversinterface.h"
#include "hostcore/runsettings.h"
#include "hostcore/settingsdialog.h"
#include "hostkit/inisettings.h"
#include "hostkit/serialport.h"
#include "hostkit/services.h"
#include "uikit/scripteddialog.h"

namespace {

// The driver's event log, handed line by line to whatever the front end shows it with.
class SinkLogger : public LoggerInterface {
public:
    explicit SinkLogger(std::function<void(const char*)> sink) : sink(std::move(sink)) {}
    int writeLine(const char* text) override {
        if (text == nullptr) return 1;
        sink(text);
        return 0;
    }

private:
    std::function<void(const char*)> sink;
};

}  // namespace

HostedDome::HostedDome() = default;

HostedDome::~HostedDome() {
    // The dialog runner holds the driver's facets: it goes first, then the driver, then the unit.
    dialog.reset();
    // The simulator and the plug-in library follow as members, in reverse order of declaration, so
    // the plug-in's code is still loaded while the driver is deleted.
    driverObject.reset();
}

bool HostedDome::loadPlugin(const std::string& path, std::string& error) {
    return library.load(path.empty() ? PluginLibrary::defaultPath() : path, error);
}

bool HostedDome::startUnit(const UnitChoice& unit, std::string& error) {
    choice = unit;
    if (unit.source != UnitSource::Simulated) return true;
    simulatedUnit = std::make_unique<SimulatedUnit>(unit.simulation);
    if (simulatedUnit->start(error)) return true;
    // A simulator that failed to start is dropped, because the other methods take a non-null
    // simulatedUnit for a running one.
    simulatedUnit.reset();
    return false;
}

std::unique_ptr<SerXInterface> HostedDome::serialFor(const ServiceChoice& services) const {
    // A simulator with any other transport is reached through an ordinary SerialPort, at the path
    // chooseRunPort sets. The wire trace applies to that port only, not to the in-process one.
    if (simulatedUnit && simulatedUnit->transport() == SimulatedUnit::Transport::InProcess)
        return simulatedUnit->makeInProcessPort();
    auto port = std::make_unique<SerialPort>();
    if (services.trace) port->setTrace(services.trace);
    return port;
}

bool HostedDome::makeDriver(ServiceChoice services, std::string& error) {
    std::unique_ptr<SerXInterface> serial = services.serial ? std::move(services.serial) : serialFor(services);
    // The port's own words for its failures, where the port keeps them.
    const auto* systemPort = dynamic_cast<const SerialPort*>(serial.get());
    auto* watch = new LineWatch(std::move(serial), services.patience);
    // The move handed the port to the watch but left the object where it was, so the pointer taken
    // beforehand still names it. It is null for a port of another kind, which then gets no reason
    // source.
    if (systemPort) watch->setReasonSource([systemPort] { return systemPort->lastErrorReason(); });
    auto* settings = new RunSettings(std::make_unique<IniSettings>(services.settingsPath), services.forceEventLog);
    std::shared_ptr<ScriptedDialogState> scripted;
    TheSkyXFacadeForDriversInterface* facade = services.dialogFacility.release();
    if (facade == nullptr) {
        auto* facility = new ScriptedDialogFacade();
        // The facade goes to the driver, so the shared state is kept here for the settings dialog
        // to work with.
        scripted = facility->state();
        facade = facility;
    }
    HostServices host;
    host.serial = watch;
    host.facade = facade;
    host.sleeper = new StdSleeper();
    host.ini = settings;
    host.logger = services.eventLog ? new SinkLogger(std::move(services.eventLog)) : nullptr;
    host.mutex = new StdMutex();
    host.tickCount = new SteadyTickCount();
    DriverRootInterface* root = library.createDriver(host);
    if (root == nullptr) {
        error = "the plug-in's factory made no driver object";
        return false;
    }
    driverObject = std::make_unique<DriverObject>(root);
    // Set only once a driver exists, so a failed factory call does not leave these pointing at its
    // services.
    lineWatch = watch;
    runSettings = settings;
    // With a dialog facility from the caller, `scripted` is empty and no dialog runner is made.
    if (scripted && driverObject->settingsDialog())
        dialog = std::make_unique<SettingsDialog>(dome(), *driverObject->settingsDialog(), scripted, *lineWatch);
    // Has to come after runSettings is set, because it writes the port through that pointer.
    chooseRunPort();
    return true;
}

void HostedDome::chooseRunPort() {
    // The port the link goes through, for this run only until a link through it has worked.
    if (simulatedUnit) runSettings->setRunPort(simulatedUnit->portPath(), false);
    // For the stored port neither condition holds, and the port in the settings stands.
    if (choice.source == UnitSource::NamedPort) runSettings->setRunPort(choice.portName, true);
}

std::optional<double> HostedDome::knownParkAzimuth() const {
    // The simulator's own position wins over the settings file. Before makeDriver runSettings is
    // null, so without a simulator the answer is none.
    if (simulatedUnit) return simulatedUnit->model().parkAzimuth();
    return runSettings ? runSettings->storedAzimuth(ZorviNames::ParkAzimuthKey) : std::nullopt;
}

std::optional<double> HostedDome::knownHomeAzimuth() const {
    if (simulatedUnit) return simulatedUnit->model().homeAzimuth();
    return runSettings ? runSettings->storedAzimuth(ZorviNames::HomeAzimuthKey) : std::nullopt;
}
