#include "zorvictl/zorvictlapp.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "contract/contractnames.h"
#include "contract/hostcodes.h"
#include "host/domedriverinterface.h"
#include "host/serialportparams2interface.h"
#include "host/theskyxfacadefordriversinterface.h"
#include "host/x2plugin.h"
#include "hostcore/pluginlibrary.h"
#include "hostcore/wirewitness.h"
#include "hostkit/inisettings.h"
#include "hostkit/loggers.h"
#include "hostkit/posixserialport.h"
#include "hostkit/services.h"
#include "sim/domemodel.h"
#include "zorvictl/commands.h"
#include "zorvictl/dialogcommand.h"
#include "zorvictl/domesession.h"
#include "zorvictl/failure.h"
#include "zorvictl/motionpoller.h"
#include "zorvictl/options.h"
#include "zorvictl/polltiming.h"
#include "zorvictl/progressprinter.h"
#include "zorvictl/runsettings.h"
#include "zorvictl/simulatedunit.h"

namespace {

struct DriverDeleter {
    void operator()(DriverRootInterface* driver) const { delete driver; }
};
using DriverObject = std::unique_ptr<DriverRootInterface, DriverDeleter>;

// The driver object is its own DomeDriverInterface facet: that interface's first base is the
// root the factory hands out.
DomeDriverInterface& domeOf(DriverRootInterface& root) { return static_cast<DomeDriverInterface&>(root); }

SerialPortParams2Interface* serialParamsOf(DriverRootInterface& root) {
    void* facet = nullptr;
    root.queryAbstraction(kSerialPortParams2InterfaceName, &facet);
    return static_cast<SerialPortParams2Interface*>(facet);
}

// One run of zorvictl, in the order a host works: the plug-in, the dialog facility a command
// may need, the unit, the driver object with our services, the link, the command, the unlink.
// Members are declared so that each outlives what uses it: the plug-in's code the driver, the
// unit the port that talks to it, the dialog command the facility the driver holds.
class ZorvictlRun {
public:
    ZorvictlRun(const Options& options, const StopRequest& stop, std::FILE* out, std::FILE* err)
        : options_(options), command_(*options.command), stop_(stop), out_(out), err_(err) {}

    int execute() {
        if (!loadPlugin()) return ExitStartup;
        if (command_.setup == CommandSetup::SettingsOnly) return runWithSettingsOnly();
        if (!prepareDialog() || !startUnit() || !makeDriver(runServices())) return ExitStartup;
        return linkAndRun();
    }

private:
    struct ServiceChoice {
        bool trace = false;
        bool forceEventLog = false;
        std::string settingsPath;
        std::string logFile;
        bool logToStderr = false;
    };

    // A failure before the command could run: the run ends with ExitStartup.
    bool fail(const std::string& message) {
        printFailure(out_, err_, options_.format, command_.name, {message, 0, {}}, ExitStartup);
        return false;
    }

    bool loadPlugin() {
        std::string error;
        const std::string path = options_.pluginPath.empty() ? PluginLibrary::defaultPath() : options_.pluginPath;
        return plugin_.load(path, error) || fail(error);
    }

    // The dialog facility goes to the factory with the other services, so it comes first.
    bool prepareDialog() {
        if (!command_.makeDialog) return true;
        dialog_ = command_.makeDialog({options_, plugin_.directory(), stop_, out_, err_});
        std::string error;
        facade_.reset(dialog_->createFacade(error));
        return facade_ || fail(error);
    }

    bool startUnit() {
        if (options_.source != UnitSource::Simulated) return true;
        std::string error;
        unit_ = std::make_unique<SimulatedUnit>(options_.timeScale, options_.pace);
        if (!unit_->start(error)) return fail("cannot start the simulated drive unit: " + error);
        std::fprintf(err_, "simulated drive unit on %s (time runs %g times faster%s)\n", unit_->portPath().c_str(),
                     options_.timeScale, options_.pace ? ", bytes at 115200 baud" : "");
        std::fflush(err_);
        return true;
    }

    ServiceChoice runServices() const {
        ServiceChoice choice;
        choice.trace = options_.trace;
        choice.forceEventLog = options_.logEvents || !options_.logFile.empty();
        choice.settingsPath = settingsPath();
        choice.logFile = options_.logFile;
        choice.logToStderr = options_.logEvents;
        return choice;
    }

    std::string settingsPath() const {
        const bool simulated = command_.setup == CommandSetup::Link && options_.source == UnitSource::Simulated;
        return RunSettings::pathFor(simulated, options_.configPath);
    }

    // Our host services for one driver object, handed to the plug-in's factory, which owns them
    // from then on.
    bool makeDriver(const ServiceChoice& choice) {
        HostServices services;
        if (!choice.logFile.empty()) {
            auto file = std::make_unique<FileLogger>(choice.logFile);
            if (!file->ok()) return fail("cannot open the log file " + choice.logFile);
            services.logger = file.release();
        } else if (choice.logToStderr) {
            services.logger = new StreamLogger(err_);
        }
        serial_ = new PosixSerialPort();
        if (choice.trace) serial_->setTrace(err_);
        // The witness sees what went over the line, so a stop is believed only once the unit took it.
        witness_ = new WireWitness(std::unique_ptr<SerXInterface>(serial_));
        witness_->setErrorText([](int code) { return std::string(PosixSerialPort::describe(code)); });
        settings_ = new RunSettings(std::make_unique<IniSettings>(choice.settingsPath), choice.forceEventLog);
        services.serial = witness_;
        services.facade = facade_.release();
        services.sleeper = new StdSleeper();
        services.ini = settings_;
        services.mutex = new StdMutex();
        services.tickCount = new SteadyTickCount();
        driver_.reset(plugin_.createDriver(services));
        return driver_ || fail("the plug-in's factory made no driver object");
    }

    CommandContext context(DomeSession* session) const {
        CommandContext c{options_, out_, err_, plugin_.pluginName(), settingsPath()};
        c.dome = driver_ ? &domeOf(*driver_) : nullptr;
        c.serialParams = driver_ ? serialParamsOf(*driver_) : nullptr;
        c.session = session;
        c.dialog = dialog_.get();
        c.settings = settings_;
        return c;
    }

    int runWithSettingsOnly() {
        if (!makeDriver(runServices())) return ExitStartup;
        CommandContext c = context(nullptr);
        return command_.run(c);
    }

    // The port the link goes through, for this run only until the link has worked.
    void choosePort() {
        if (unit_) settings_->setRunPort(unit_->portPath());
        if (options_.source == UnitSource::NamedPort) settings_->setRunPort(options_.portName);
    }

    // A port named with --port is stored once a link through it has worked.
    bool keepNamedPort() {
        if (options_.source != UnitSource::NamedPort) return true;
        const int code = settings_->keepRunPort();
        if (code != 0) {
            printFailure(
                out_, err_, options_.format, command_.name,
                {"could not store the port " + options_.portName + " in " + settingsPath(), 0, describeCode(code)},
                ExitFailed);
            return false;
        }
        std::fprintf(err_, "stored serial port %s in %s\n", options_.portName.c_str(), settingsPath().c_str());
        return true;
    }

    // What the host knows of the park and home positions, to check that a park or a home search
    // ended there: the simulator's own, or what the settings file holds, read from the copy the
    // driver was given rather than from the disk a second time.
    void tellKnownPositions(DomeSession& session) const {
        if (unit_) {
            session.setKnownPositions(unit_->model().parkAzimuth(), unit_->model().homeAzimuth());
            return;
        }
        session.setKnownPositions(storedAzimuth(*settings_, ZorviNames::ParkAzimuthKey),
                                  storedAzimuth(*settings_, ZorviNames::HomeAzimuthKey));
    }

    int linkAndRun() {
        choosePort();
        DomeDriverInterface& dome = domeOf(*driver_);
        SteadyPollTimer timer;
        // A redrawn line would be torn apart by trace lines, so with a trace plain lines it is.
        ProgressPrinter printer(out_, isatty(fileno(out_)) == 1 && !options_.trace, options_.format);
        MotionPoller poller(dome, timer, stop_, printer, options_.timeoutSeconds);
        poller.setWitness(witness_);
        DomeSession session(dome, poller, stop_, out_, err_);
        session.setFormat(options_.format);
        session.setErrorReason([serial = serial_] { return serial->lastErrorReason(); });
        tellKnownPositions(session);

        int status = session.link();
        if (status != ExitOk) return status;
        if (!keepNamedPort())
            status = ExitFailed;
        else if (stop_.requested())  // a link can take seconds; a Ctrl-C in them means the command is no longer wanted
            status = session.interruptedBefore(command_.name);
        else {
            CommandContext c = context(&session);
            status = command_.run(c);
        }
        session.unlink();
        std::fflush(out_);
        return status;
    }

    const Options& options_;
    const CommandSpec& command_;
    const StopRequest& stop_;
    std::FILE* out_;
    std::FILE* err_;
    PluginLibrary plugin_;
    std::unique_ptr<DialogCommand> dialog_;
    std::unique_ptr<TheSkyXFacadeForDriversInterface> facade_;
    std::unique_ptr<SimulatedUnit> unit_;
    DriverObject driver_;
    // Owned by the driver object, which lives as long as this run.
    PosixSerialPort* serial_ = nullptr;
    WireWitness* witness_ = nullptr;
    RunSettings* settings_ = nullptr;
};

}  // namespace

int runZorvictl(const Options& options, const StopRequest& stop, std::FILE* out, std::FILE* err) {
    if (!options.command) return ExitUsage;
    ZorvictlRun run(options, stop, out, err);
    return run.execute();
}
