/*
 * Carries out one command from loading the plug-in to closing the link. The options become a
 * ServiceChoice, makeServices turns that into host services, and the plug-in's factory turns those
 * into a driver object. The port is stored through the driver before the session links, and then
 * runCommand picks the session call or the dialog. The port command leaves early, with a driver
 * but no session. The order of the declarations in runZorvictl is also the order of lifetimes.
 */
#include "zorvictlapp.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "contractnames.h"
#include "dialogcommand.h"
#include "domedriverinterface.h"
#include "domemodel.h"
#include "domesession.h"
#include "inisettings.h"
#include "loggers.h"
#include "motionpoller.h"
#include "options.h"
#include "pluginlibrary.h"
#include "polltiming.h"
#include "posixserialport.h"
#include "progressprinter.h"
#include "runsettings.h"
#include "serialportparams2interface.h"
#include "services.h"
#include "simulatedunit.h"
#include "theskyxfacadefordriversinterface.h"
#include "wirewitness.h"
#include "x2plugin.h"

namespace {

struct DriverDeleter {
    // The services go with the driver that owns them, so a pointer kept outside, such as
    // ServiceChoice::witness, is stale after this.
    void operator()(DriverRootInterface* driver) const { delete driver; }
};
using DriverObject = std::unique_ptr<DriverRootInterface, DriverDeleter>;

// The driver object is its own DomeDriverInterface facet: that interface's first base is the
// root the factory hands out.
DomeDriverInterface& domeOf(DriverRootInterface& root) { return static_cast<DomeDriverInterface&>(root); }

SerialPortParams2Interface* serialParamsOf(DriverRootInterface& root) {
    // Starts as null so that a facet the driver does not offer comes back as null; callers test
    // for that.
    void* facet = nullptr;
    root.queryAbstraction(kSerialPortParams2InterfaceName, &facet);
    return static_cast<SerialPortParams2Interface*>(facet);
}

std::string storedPort(SerialPortParams2Interface& params) {
    StdString name;
    params.portName(name);
    return name.str();
}

// Stores the port through the driver, as a host's port setting does, and reads it back: the
// driver ignores the store's answer, so reading back is how a failed save shows.
bool storePort(SerialPortParams2Interface& params, const std::string& port) {
    params.setPortName(port.c_str());
    return storedPort(params) == port;
}

// Carries the wishes for one driver object in and the witness pointer out. The facade is moved out
// when the services are made, so one ServiceChoice serves one driver.
struct ServiceChoice {
    bool trace = false;
    bool forceEventLog = false;
    std::string settingsPath;
    std::string logFile;
    bool logToStderr = false;
    std::unique_ptr<TheSkyXFacadeForDriversInterface> facade;
    std::FILE* diagnostics = stderr;  // the wire trace and the event log
    WireWitness* witness = nullptr;   // the serial service as handed to the driver, which owns it
};

// Our host services for one driver object; the driver owns them from the factory call on.
bool makeServices(ServiceChoice& choice, HostServices& services, std::FILE* err) {
    // Stays null when no log is wanted. A log file takes precedence over stderr when both are
    // asked for.
    LoggerInterface* logger = nullptr;
    if (!choice.logFile.empty()) {
        // The log file is the one service whose failure is checked, and it is opened before the
        // others are allocated, so the early return leaves nothing behind to free.
        auto file = std::make_unique<FileLogger>(choice.logFile);
        if (!file->ok()) {
            std::fprintf(err, "zorvictl: cannot open the log file %s\n", choice.logFile.c_str());
            return false;
        }
        logger = file.release();
    } else if (choice.logToStderr) {
        logger = new StreamLogger(choice.diagnostics);
    }
    auto* serial = new PosixSerialPort();
    // The trace is set here while the concrete port is at hand; after the next line it is reached
    // through the witness that wraps and owns it.
    if (choice.trace) serial->setTrace(choice.diagnostics);
    choice.witness = new WireWitness(std::unique_ptr<SerXInterface>(serial));
    services.serial = choice.witness;
    // Null for commands without a dialog, since those never made a facade.
    services.facade = choice.facade.release();
    services.sleeper = new StdSleeper();
    services.ini = new RunSettings(std::make_unique<IniSettings>(choice.settingsPath), choice.forceEventLog);
    services.logger = logger;
    services.mutex = new StdMutex();
    services.tickCount = new SteadyTickCount();
    return true;
}

// The services of `choice` handed to the plug-in's factory; null, with the reason on `err`, when
// the services or the driver object cannot be made.
DriverObject makeDriver(ServiceChoice& choice, const PluginLibrary& plugin, std::FILE* err) {
    HostServices services;
    if (!makeServices(choice, services, err)) return nullptr;
    DriverObject driver(plugin.createDriver(services));
    if (!driver) std::fprintf(err, "zorvictl: the plug-in's factory made no driver object\n");
    return driver;
}

int portCommand(const Options& options, const PluginLibrary& plugin, std::FILE* out, std::FILE* err) {
    ServiceChoice choice;
    // The false selects the real unit's file whatever options.source says, because a stored port
    // is meant for a real unit. An explicit configuration path still wins.
    choice.settingsPath = RunSettings::pathFor(false, options.configPath);
    DriverObject driver = makeDriver(choice, plugin, err);
    if (!driver) return ExitStartup;
    SerialPortParams2Interface* params = serialParamsOf(*driver);
    if (!params) {
        std::fprintf(err, "zorvictl: the driver offers no serial port settings\n");
        return ExitStartup;
    }
    // The flag decides between storing and showing, not the text, so an empty name that was really
    // given would take the store branch.
    if (options.portArgumentGiven) {
        if (!storePort(*params, options.portArgument)) {
            std::fprintf(err, "zorvictl: could not store the port in %s\n", choice.settingsPath.c_str());
            return ExitFailed;
        }
        std::fprintf(out, "stored serial port %s in %s\n", options.portArgument.c_str(), choice.settingsPath.c_str());
    } else {
        std::fprintf(out, "serial port %s (from %s)\n", storedPort(*params).c_str(), choice.settingsPath.c_str());
    }
    return ExitOk;
}

int runCommand(const Options& options, DomeSession& session, DialogCommand* dialog, DomeDriverInterface& dome,
               const std::string& pluginName) {
    // There is no default branch, so a compiler that checks enum switches can point out a command
    // added later. Port has been dealt with before a session exists; if it came here it would end
    // as a usage error.
    switch (options.command) {
        case Command::Status: return session.status();
        case Command::Info: return session.info(pluginName);
        case Command::Goto: return session.gotoAzimuth(options.azimuth);
        case Command::Open: return session.openShutter();
        case Command::Close: return session.closeShutter();
        case Command::Park: return session.park();
        case Command::Unpark: return session.unpark();
        case Command::Home: return session.findHome();
        case Command::Sync: return session.sync(options.azimuth);
        case Command::Abort: return session.abort();
        case Command::Demo: return session.demo(pluginName);
        case Command::Calibrate:
        // Both commands run through the same interface; which dialog it is was settled when
        // runZorvictl made the object.
        case Command::Settings: return dialog ? dialog->run(dome) : ExitStartup;
        case Command::Port: break;
    }
    return ExitUsage;
}

}  // namespace

int runZorvictl(const Options& options, const StopRequest& stop, std::FILE* out, std::FILE* err) {
    // Locals are destroyed in reverse order: session and poller go before the driver they use, the
    // driver before the simulated unit, and the plug-in object last, after the driver it made.
    PluginLibrary plugin;
    std::string error;
    const std::string pluginPath = options.pluginPath.empty() ? PluginLibrary::defaultPath() : options.pluginPath;
    if (!plugin.load(pluginPath, error)) {
        std::fprintf(err, "zorvictl: %s\n", error.c_str());
        return ExitStartup;
    }
    // Needs the driver for its port setting but no unit, dialog or link, so it branches off before
    // any of those are set up.
    if (options.command == Command::Port) return portCommand(options, plugin, out, err);

    std::unique_ptr<DialogCommand> dialog;
    if (options.command == Command::Calibrate) dialog = makeCalibrationCommand(options, stop, out, err);
    if (options.command == Command::Settings)
        dialog = makeSettingsWindowCommand(options, plugin.directory(), stop, out, err);
    std::unique_ptr<TheSkyXFacadeForDriversInterface> facade;
    if (dialog) {
        // The facade has to exist before the driver, which receives it among its services. Making
        // it this early also means a missing display is reported before a simulated unit is
        // started.
        facade.reset(dialog->createFacade(error));
        if (!facade) {
            std::fprintf(err, "zorvictl: %s\n", error.c_str());
            return ExitStartup;
        }
    }

    // Declared before the driver object, so the unit outlives the port that talks to it.
    const bool simulated = options.source == UnitSource::Simulated;
    std::unique_ptr<SimulatedUnit> unit;
    if (simulated) {
        unit = std::make_unique<SimulatedUnit>(options.timeScale, options.pace);
        if (!unit->start(error)) {
            std::fprintf(err, "zorvictl: cannot start the simulated drive unit: %s\n", error.c_str());
            return ExitStartup;
        }
        std::fprintf(out, "simulated drive unit on %s (time runs %g times faster%s)\n", unit->portPath().c_str(),
                     options.timeScale, options.pace ? ", bytes at 115200 baud" : "");
    }

    ServiceChoice choice;
    choice.trace = options.trace;
    // Naming a log file turns the event log on by itself. With --log alone this is true and
    // logToStderr is false; with both flags the file gets the log.
    choice.forceEventLog = options.logEvents || !options.logFile.empty();
    choice.settingsPath = RunSettings::pathFor(simulated, options.configPath);
    choice.logFile = options.logFile;
    choice.logToStderr = options.logEvents;
    choice.facade = std::move(facade);
    choice.diagnostics = err;
    DriverObject driver = makeDriver(choice, plugin, err);
    if (!driver) return ExitStartup;
    DomeDriverInterface& dome = domeOf(*driver);

    SerialPortParams2Interface* params = serialParamsOf(*driver);
    // A simulated run takes the path of its pseudo-terminal, which is known only once the unit has
    // started. For a real unit an empty name skips the store, and the port already in the settings
    // file stays in use.
    const std::string port = simulated ? unit->portPath() : options.portName;
    if (!port.empty()) {
        // This has to come before link, since the driver takes its port from its own settings and
        // is not told it any other way here.
        if (!params || !storePort(*params, port)) {
            std::fprintf(err, "zorvictl: could not store the port %s in %s\n", port.c_str(),
                         choice.settingsPath.c_str());
            return ExitFailed;
        }
        if (!simulated) std::fprintf(out, "stored serial port %s in %s\n", port.c_str(), choice.settingsPath.c_str());
    }

    SteadyPollTimer timer;
    // A redrawn line would be torn apart by trace lines, so with a trace plain lines it is.
    ProgressPrinter printer(out, isatty(fileno(out)) == 1 && !options.trace);
    MotionPoller poller(dome, timer, stop, printer, options.timeoutSeconds);
    // Valid because makeDriver succeeded, and for as long as the driver lives, which is longer
    // than the poller.
    poller.setWitness(choice.witness);
    DomeSession session(dome, poller, stop, out, err);
    // The session needs the park and home azimuths to judge positions. The simulator's model knows
    // them directly; for a real unit they are read from the same settings file through a second,
    // short-lived IniSettings.
    if (simulated) {
        session.setKnownPositions(unit->model().parkAzimuth(), unit->model().homeAzimuth());
    } else {
        IniSettings stored(choice.settingsPath);
        session.setKnownPositions(storedAzimuth(stored, ZorviNames::ParkAzimuthKey),
                                  storedAzimuth(stored, ZorviNames::HomeAzimuthKey));
    }

    int status = session.link();
    // A failed link ends the run here, so unlink is called just for links that were made.
    if (status != ExitOk) return status;
    // A link can take seconds; a Ctrl-C in them means the command is no longer wanted.
    if (stop.requested())
        status = session.interruptedBefore(commandName(options.command));
    else
        status = runCommand(options, session, dialog.get(), dome, plugin.pluginName());
    // Reached after success, failure and interruption alike. The status was fixed before it, so
    // closing the link does not change the exit code.
    session.unlink();
    std::fflush(out);
    return status;
}
