#include "zorvictl/zorvictlapp.h"

#include <unistd.h>

#include <cerrno>

#include <memory>
#include <string>

#include "contract/hostcodes.h"
#include "host/theskyxfacadefordriversinterface.h"
#include "hostcore/hosteddome.h"
#include "hostcore/polltimer.h"
#include "hostcore/runsettings.h"
#include "hostkit/loggers.h"
#include "zorvictl/commands.h"
#include "zorvictl/dialogcommand.h"
#include "zorvictl/domesession.h"
#include "zorvictl/exitstatus.h"
#include "zorvictl/failure.h"
#include "zorvictl/options.h"
#include "zorvictl/outputcheck.h"
#include "zorvictl/progressprinter.h"

namespace {

// One run of zorvictl, in the order a host works: the plug-in, the dialog facility a command
// may need, the unit, the driver object with our services, the link, the command, the unlink.
// Members are declared so that each outlives what uses it: the dialog command the facility the
// driver holds, the event log's file the logger the driver holds.
class ZorvictlRun {
public:
    ZorvictlRun(const Options& options, OutputCheck& stop, std::FILE* out, std::FILE* err)
        : options(options), command(*options.command), stop(stop), out(out), err(err) {}

    int execute() {
        if (!loadPlugin()) return ExitStartup;
        if (command.setup == CommandSetup::SettingsOnly) return runWithSettingsOnly();
        if (!prepareDialog() || !startUnit() || !makeDriver()) return ExitStartup;
        return linkAndRun();
    }

private:
    // A failure before the command could run: the run ends with ExitStartup.
    bool fail(const std::string& message) {
        printFailure(out, err, options.format, command.name, {message, 0, {}}, ExitStartup);
        return false;
    }

    bool loadPlugin() {
        std::string error;
        return host.loadPlugin(options.pluginPath, error) || fail(error);
    }

    // The dialog facility goes to the factory with the other services, so it comes first.
    bool prepareDialog() {
        if (!command.makeDialog) return true;
        dialog = command.makeDialog({options, host.plugin().directory(), stop, out, err});
        std::string error;
        facade.reset(dialog->createFacade(error));
        return facade || fail(error);
    }

    bool startUnit() {
        UnitChoice unit;
        unit.source = options.source;
        unit.portName = options.portName;
        unit.simulation.timeScale = options.timeScale;
        unit.simulation.paceBaud = options.pace;
#ifdef _WIN32
        // No pseudo-terminal to serve the unit on: the plug-in talks to the model in-process,
        // unless --pace asks for the wire that only a pseudo-terminal has (which then says so).
        if (!options.pace) unit.simulation.transport = SimulatedUnit::Transport::InProcess;
#endif
        std::string error;
        if (!host.startUnit(unit, error)) return fail("cannot start the simulated drive unit: " + error);
        if (!host.unit()) return true;
        std::fprintf(err, "simulated drive unit on %s (time runs %g times faster%s)\n", host.unit()->portPath().c_str(),
                     options.timeScale, options.pace ? ", bytes at 115200 baud" : "");
        std::fflush(err);
        return true;
    }

    std::string settingsPath() const {
        const bool simulated = command.setup == CommandSetup::Link && options.source == UnitSource::Simulated;
        return RunSettings::pathFor(simulated, options.configPath);
    }

    // The driver's event log for this run: appended to --log FILE, or on stderr for --log-events.
    bool openEventLog(ServiceChoice& services) {
        if (!options.logFile.empty()) {
            auto file = std::make_unique<FileLogger>(options.logFile);
            if (!file->ok()) return fail("cannot open the log file " + options.logFile);
            eventLog = std::move(file);
        } else if (options.logEvents) {
            eventLog = std::make_unique<StreamLogger>(err);
        }
        LoggerInterface* logger = eventLog.get();
        if (!logger) return true;
        if (options.logFile.empty()) {
            services.eventLog = [logger](const char* line) { logger->writeLine(line); };  // stderr: checked as such
        } else {
            OutputCheck* check = &stop;
            const std::string path = options.logFile;
            services.eventLog = [logger, check, path](const char* line) {
                if (logger->writeLine(line) != 0) check->eventLogFailed(path, errno);
            };
        }
        return true;
    }

    bool makeDriver() {
        ServiceChoice services;
        services.settingsPath = settingsPath();
        services.forceEventLog = options.logEvents || !options.logFile.empty();
        services.trace = options.trace ? err : nullptr;
        services.dialogFacility = std::move(facade);
        if (!openEventLog(services)) return false;
        std::string error;
        return host.makeDriver(std::move(services), error) || fail(error);
    }

    CommandContext context(DomeSession* session) {
        CommandContext c{options, out, err, settingsPath()};
        c.host = host.hasDriver() ? &host : nullptr;
        c.session = session;
        c.dialog = dialog.get();
        return c;
    }

    int runWithSettingsOnly() {
        if (!makeDriver()) return ExitStartup;
        CommandContext c = context(nullptr);
        return command.run(c);
    }

    // A port named with --port is stored once a link through it has worked.
    bool reportStoredPort(const LinkResult& link) {
        if (!link.portStored) return true;
        if (const int code = *link.portStored; code != 0) {
            printFailure(
                out, err, options.format, command.name,
                {"could not store the port " + options.portName + " in " + settingsPath(), 0, describeCode(code)},
                ExitFailed);
            return false;
        }
        std::fprintf(err, "stored serial port %s in %s\n", options.portName.c_str(), settingsPath().c_str());
        return true;
    }

    int linkAndRun() {
        SteadyPollTimer timer(stop);
        // A redrawn line would be torn apart by trace lines, so with a trace plain lines it is.
        ProgressPrinter printer(out, isatty(fileno(out)) == 1 && !options.trace, options.format);
        DomeSession session(host, timer, stop, printer, options.timeoutSeconds, out, err);
        session.setFormat(options.format);
        int status = session.link();
        if (status != ExitOk) return status;
        if (!reportStoredPort(session.lastLink()))
            status = ExitFailed;
        else if (stop.requested())  // a link can take seconds; a Ctrl-C in them means the command is no longer wanted
            status = session.interruptedBefore(command.name);
        else {
            CommandContext c = context(&session);
            status = command.run(c);
        }
        session.unlink();
        std::fflush(out);
        return status;
    }

    const Options& options;
    const CommandSpec& command;
    OutputCheck& stop;
    std::FILE* out;
    std::FILE* err;
    std::unique_ptr<DialogCommand> dialog;
    std::unique_ptr<TheSkyXFacadeForDriversInterface> facade;
    std::unique_ptr<LoggerInterface> eventLog;
    HostedDome host;
};

}  // namespace

int runZorvictl(const Options& options, const StopRequest& stop, std::FILE* out, std::FILE* err) {
    if (!options.command) return ExitUsage;
    OutputCheck check(stop, out, err);
    int status = ExitOk;
    {
        ZorvictlRun run(options, check, out, err);
        status = run.execute();
    }
    // After the run is over, so that the event log's last lines and the unlink are in.
    return check.finish(status, options.format);
}
