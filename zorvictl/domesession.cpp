/*
 * Turns what the host-side core reports into printed output and an exit status for each command.
 * The link is made first through domeLink, and the commands then work on the same driver, serial
 * line and supervisor. Motions all pass through runMotion, which hands them to the runner and
 * judges the outcome, while status, info, sync and abort ask the core directly. Failures end in
 * printError, so the person's line and the script's error record come from one place. The demo
 * strings these same methods together and relies on their exit statuses to know when to stop.
 */
#include "zorvictl/domesession.h"

#include <cstdio>
#include <functional>

#include "hostcore/azimuth.h"
#include "hostcore/deviceinfo.h"
#include "hostcore/domesync.h"
#include "hostcore/hosteddome.h"
#include "hostcore/polltimer.h"
#include "hostcore/portsetting.h"
#include "hostcore/runsettings.h"
#include "zorvictl/conformance.h"
#include "zorvictl/failure.h"
#include "zorvictl/motionreport.h"
#include "zorvictl/progressprinter.h"
#include "zorvictl/record.h"

// The runner is built on the supervisor, and members are initialised in the order the header
// declares them, so the supervisor has to stay declared before the runner. The known azimuths
// start as the host's own and hold until setKnownPositions replaces them.
DomeSession::DomeSession(HostedDome& host, PollTimer& timer, const StopRequest& stop, ProgressSink& progress,
                         double timeoutSeconds, std::FILE* out, std::FILE* err)
    : hosted(host), pollTimer(timer), stop(stop), progress(progress), out(out), err(err),
      domeLink(host.dome(), host.line(), host.settings()), supervisor(host.dome(), host.line(), timer),
      runner(supervisor, host.line(), timer, stop, timeoutSeconds), parkAzimuth(host.knownParkAzimuth()),
      homeAzimuth(host.knownHomeAzimuth()) {}

void DomeSession::setFormat(OutputFormat format) {
    // Both have to change together: the progress sink prints on its own, so setting only one would
    // mix two formats in a single run.
    outputFormat = format;
    progress.setFormat(format);
}

// Replaces both values at once: an empty optional erases a position known before rather than
// keeping it.
void DomeSession::setKnownPositions(std::optional<double> park, std::optional<double> home) {
    parkAzimuth = park;
    homeAzimuth = home;
}

// Empty when the driver offers no serial port parameters.
std::string DomeSession::portName() const {
    SerialPortParams2Interface* params = hosted.driver().serialPortParams();
    return params ? storedPortName(*params) : std::string();
}

std::string DomeSession::reason() const { return hosted.line().lastErrorReason(); }

// Link notices say how the run goes, not what the dome is: they go with the diagnostics in
// every format, so the output holds data only.
void DomeSession::notice(const char* text) {
    std::fprintf(err, "%s\n", text);
    std::fflush(err);
}

// The leading :: is needed because this member hides the free function of the same name.
void DomeSession::printError(const std::string& command, const std::string& message, int hostCode, int status) {
    ::printError(out, err, outputFormat, command, message, hostCode, reason(), status);
}

// The reason goes in twice: failureText appends it to the message, and printError puts it in the
// record as a field of its own. A call with "status" begins the message with "status failed: " and
// the host code in words.
int DomeSession::fail(const std::string& what, int hostCode) {
    printError(what, failureText({what + " failed", hostCode, reason()}), hostCode, ExitFailed);
    return ExitFailed;
}

int DomeSession::interruptedBefore(const std::string& what) {
    // Host code 0 keeps host_code and meaning out of the record, since no driver call failed here.
    printError(what, "interrupted before " + what + "; it was not sent", 0, ExitInterrupted);
    return ExitInterrupted;
}

int DomeSession::link() {
    const std::string port = portName();
    notice(("linking to " + port).c_str());
    const double started = pollTimer.now();
    linkResult = domeLink.link();
    // Taken before the result is judged, so a failed link has its duration too.
    linkTook = pollTimer.now() - started;
    if (linkResult.hostCode != 0) return fail("link to " + port, linkResult.hostCode);
    // A link can fail although the host code is 0; the problem text then takes the place of a code
    // in words.
    if (!linkResult.ok()) {
        printError("link to " + port, "link to " + port + " failed: " + linkResult.problem, 0, ExitFailed);
        return ExitFailed;
    }
    // Set only after both checks, so unlink() after a failed link does nothing.
    isLinked = true;
    notice("linked");
    return ExitOk;
}

void DomeSession::unlink() {
    // Makes a second call harmless: neither the driver call nor the notice is repeated.
    if (!isLinked) return;
    domeLink.unlink();
    isLinked = false;
    notice("unlinked");
}

int DomeSession::status() {
    const PositionRead read = supervisor.position().read();
    if (read.hostCode != 0) return fail("status", read.hostCode);
    // A read can return host code 0 without a fresh position; reporting that as a failure keeps an
    // old azimuth from being printed as the current one.
    if (!read.fresh) {
        printError("status", "status failed: " + read.problem, 0, ExitFailed);
        return ExitFailed;
    }
    ShutterKnowledge& shutter = supervisor.shutter();
    // The elevation has to be handed over before view() is asked below, so that the shutter's
    // state takes this reading into account.
    shutter.sawElevation(read.position.elevation);
    Record record("status");
    record.number("azimuth", read.position.azimuth, 1).number("elevation", read.position.elevation, 1);
    record.text("shutter",
                outputFormat == OutputFormat::Text ? shutterText(shutter.view()) : shutterWord(shutter.view()));
    record.print(out, outputFormat);
    return ExitOk;
}

int DomeSession::info() {
    const DeviceInfo info = readDeviceInfo(hosted.dome(), hosted.line(), hosted.plugin().pluginName());
    if (outputFormat != OutputFormat::Text) {
        Record record("info");
        record.text("plugin", info.plugin).text("device", info.device).text("device_long", info.deviceLong);
        record.text("description", info.description);
        // An unreadable firmware version does not fail the command: the record marks the field as
        // none, the text form says "unknown" with the problem in brackets, and the status stays
        // ExitOk.
        if (info.firmwareVersion)
            record.text("firmware_version", *info.firmwareVersion);
        else
            record.none("firmware_version");
        record.text("model", info.model).text("driver", info.driver).number("driver_version", info.driverVersion, 2);
        record.print(out, outputFormat);
        return ExitOk;
    }
    const std::string firmware =
        info.firmwareVersion ? *info.firmwareVersion : "unknown (" + info.firmwareProblem + ")";
    std::fprintf(out,
                 "plug-in           %s\n"
                 "device            %s\n"
                 "device (long)     %s\n"
                 "description       %s\n"
                 "firmware version  %s\n"
                 "model             %s\n"
                 "driver            %s\n"
                 "driver version    %.2f\n",
                 info.plugin.c_str(), info.device.c_str(), info.deviceLong.c_str(), info.description.c_str(),
                 firmware.c_str(), info.model.c_str(), info.driver.c_str(), info.driverVersion);
    return ExitOk;
}

// Announces the motion, runs it to its end, then reports it. The caller gets the raw outcome along
// with the status, so it can look further than the exit code.
DomeSession::MotionRun DomeSession::runMotion(const std::string& command, const std::string& what,
                                              const Motion& motion) {
    MotionRun run;
    if (outputFormat == OutputFormat::Text) {
        std::fprintf(out, "%s\n", what.c_str());
        // Flushed now because the run below may take long, and the person should see what was
        // begun.
        std::fflush(out);
    }
    run.outcome = runner.run(motion, progress);
    const MotionOutcome& outcome = run.outcome;
    // The stop came before the start, so there is no motion to describe: only the error is
    // printed, without a result record.
    if (!outcome.started && outcome.cause == MotionOutcome::Cause::StopAsked) {
        run.status = interruptedBefore(what);
        return run;
    }
    const MotionReport report = MotionReport::of(outcome, what, runner.timeoutSeconds(), reason());
    run.status = report.status;
    // Printed for failed motions as well. A script then reads two records, "result" and after it
    // "error", both with the same exit status.
    if (outputFormat != OutputFormat::Text) {
        Record record("result");
        record.text("command", command).text("target", outcome.target).text("outcome", outcomeWord(outcome));
        record.number("seconds", outcome.seconds, 1);
        record.number("azimuth", outcome.position.azimuth, 1).number("elevation", outcome.position.elevation, 1);
        record.text("shutter", shutterWord(outcome.shutter)).flag("azimuth_checked", outcome.azimuthChecked);
        record.text("stop", stopWord(outcome.stop)).integer("exit", report.status);
        record.print(out, outputFormat);
    }
    if (report.status == ExitOk) {
        if (outputFormat == OutputFormat::Text) {
            std::fprintf(out, "%s (%.1f s)\n", report.done.c_str(), outcome.seconds);
            std::fflush(out);
        }
        return run;
    }
    const bool failed =
        outcome.cause == MotionOutcome::Cause::StartFailed || outcome.cause == MotionOutcome::Cause::PollFailed;
    // The host code belongs to the failure only when the start or a poll failed; for other causes,
    // such as an arrival off the target, 0 leaves it out of the record.
    printError(command, report.message, failed ? outcome.hostCode : 0, report.status);
    if (report.status == ExitMayBeMoving) {
        std::fprintf(err, "zorvictl: WARNING: THE DOME MAY STILL BE MOVING. Watch it, and stop it at the unit (or its "
                          "power) if it is.\n");
        std::fflush(err);
    }
    return run;
}

int DomeSession::gotoAzimuth(double azimuth) {
    return runMotion("goto", "goto " + azimuthText(azimuth), Motion::gotoAzimuth(azimuth)).status;
}

int DomeSession::openShutter() { return runMotion("open", "open the shutter", Motion::openShutter()).status; }

int DomeSession::closeShutter() { return runMotion("close", "close the shutter", Motion::closeShutter()).status; }

int DomeSession::park() { return runMotion("park", "park", parkMotion()).status; }

int DomeSession::unpark() { return runMotion("unpark", "unpark", Motion::unpark()).status; }

int DomeSession::findHome() { return runMotion("home", "find home", homeMotion()).status; }

int DomeSession::sync(double azimuth) {
    const SyncResult synced = syncAzimuth(hosted.dome(), hosted.line(), azimuth);
    // A refusal is tested before the host code and ends as a usage error, because the fault lies
    // in the requested azimuth and not in the driver.
    if (!synced.refusal.empty()) {
        printError("sync", "sync refused: " + synced.refusal, 0, ExitUsage);
        return ExitUsage;
    }
    if (synced.hostCode != 0) return fail("sync to " + azimuthText(synced.sent), synced.hostCode);
    if (outputFormat != OutputFormat::Text) {
        // Reports the azimuth the sync says it sent, not the argument.
        Record("sync").number("azimuth", synced.sent, 1).print(out, outputFormat);
        return ExitOk;
    }
    std::fprintf(out, "synced: the dome's azimuth is now %s\n", azimuthText(synced.sent).c_str());
    return ExitOk;
}

int DomeSession::abort() {
    const StopReport stopped = supervisor.stop().report;
    const double azimuth = stopped.azimuth.value_or(0.0);
    // Printed before the confirmation is judged, so the stop word reaches a script in either case;
    // an unconfirmed stop adds an error record after it.
    if (outputFormat != OutputFormat::Text)
        Record("abort").text("stop", stopWord(stopped)).number("azimuth", azimuth, 1).print(out, outputFormat);
    if (stopped.confirmed) {
        if (outputFormat == OutputFormat::Text) std::fprintf(out, "stopped at azimuth %.1f\n", azimuth);
        return ExitOk;
    }
    printError("abort", "abort: the stop is not confirmed: " + stopped.problem, 0, ExitMayBeMoving);
    std::fprintf(err, "zorvictl: WARNING: THE DOME MAY STILL BE MOVING.\n");
    return ExitMayBeMoving;
}

int DomeSession::demo() {
    struct Step {
        const char* title;
        std::function<int()> run;
    };
    const Step steps[] = {
        {"info", [this] { return info(); }},
        {"status", [this] { return status(); }},
        {"goto 90", [this] { return gotoAzimuth(90.0); }},
        {"open", [this] { return openShutter(); }},
        {"goto 270", [this] { return gotoAzimuth(270.0); }},
        {"close", [this] { return closeShutter(); }},
        {"park", [this] { return park(); }},
        {"unpark", [this] { return unpark(); }},
        {"home", [this] { return findHome(); }},
        {"status", [this] { return status(); }},
    };
    for (const Step& step : steps) {
        // Catches a stop that arrives between two steps, so the next one is not begun. With a stop
        // seen after "open", the message names "goto 270" as not sent.
        if (stop.requested()) return interruptedBefore(step.title);
        if (outputFormat == OutputFormat::Text) {
            std::fprintf(out, "\n== %s\n", step.title);
            std::fflush(out);
        }
        // The first step that does not end in ExitOk ends the demo, and its status becomes the
        // demo's. The step has already printed its own error.
        if (int status = step.run(); status != ExitOk) return status;
    }
    if (outputFormat == OutputFormat::Text) std::fprintf(out, "\n");
    return ExitOk;
}

int DomeSession::conform(const ConformOptions& options) { return Conformance(*this, options, out, err).run(); }
