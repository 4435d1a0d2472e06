#include "zorvictl/domesession.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fast_float/fast_float.h>
#include <functional>
#include <system_error>

#include "contract/contractnames.h"
#include "contract/hostcodes.h"
#include "host/basiciniutilinterface.h"
#include "host/basicstringinterface.h"
#include "host/domedriverinterface.h"
#include "host/serialportparams2interface.h"
#include "host/x2plugin.h"
#include "zorvictl/conformance.h"
#include "zorvictl/failure.h"
#include "zorvictl/polltiming.h"
#include "zorvictl/record.h"

namespace {

class TextResult : public BasicStringInterface {
public:
    void assign(const char* text) override { value = text ? text : ""; }
    std::string value;
};

std::string formatted(const char* format, double a, double b = 0.0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string azimuthText(double azimuth) { return formatted("%.1f", azimuth); }

const char* outcomeWord(MotionResult::Outcome outcome) {
    switch (outcome) {
        case MotionResult::Outcome::Completed: return "completed";
        case MotionResult::Outcome::Missed: return "missed";
        case MotionResult::Outcome::Failed: return "failed";
        case MotionResult::Outcome::TimedOut: return "timed-out";
        case MotionResult::Outcome::Interrupted: return "interrupted";
    }
    return "failed";
}

const char* stopWord(const StopReport& stop) {
    if (!stop.sent) return "none";
    return stop.confirmed ? "confirmed" : "unconfirmed";
}

}  // namespace

DomeSession::DomeSession(DomeDriverInterface& dome, MotionPoller& poller, const StopRequest& stop, std::FILE* out,
                         std::FILE* err)
    : dome_(dome), poller_(poller), stop_(stop), out_(out), err_(err) {
    void* facet = nullptr;
    dome_.queryAbstraction(kSerialPortParams2InterfaceName, &facet);
    serialParams_ = static_cast<SerialPortParams2Interface*>(facet);
}

std::string DomeSession::portName() const {
    TextResult name;
    if (serialParams_) serialParams_->portName(name);
    return name.value;
}

std::string DomeSession::reason() const { return errorReason_ ? errorReason_() : std::string(); }

// Link notices say how the run goes, not what the dome is: they go with the diagnostics in
// every format, so the output holds data only.
void DomeSession::notice(const char* text) {
    std::fprintf(err_, "%s\n", text);
    std::fflush(err_);
}

void DomeSession::printError(const std::string& command, const std::string& message, int hostCode, int status) {
    ::printError(out_, err_, format_, command, message, hostCode, reason(), status);
}

int DomeSession::fail(const std::string& what, int hostCode) {
    printError(what, failureText({what + " failed", hostCode, reason()}), hostCode, ExitFailed);
    return ExitFailed;
}

int DomeSession::interruptedBefore(const std::string& what) {
    printError(what, "interrupted before " + what + "; it was not sent", 0, ExitInterrupted);
    return ExitInterrupted;
}

int DomeSession::link() {
    const std::string port = portName();
    notice(("linking to " + port).c_str());
    const double started = poller_.timer().now();
    int code = dome_.establishLink();
    linkSeconds_ = poller_.timer().now() - started;
    if (code != 0) return fail("link to " + port, code);
    linked_ = true;
    notice("linked");
    return ExitOk;
}

void DomeSession::unlink() {
    if (!linked_) return;
    dome_.terminateLink();
    linked_ = false;
    notice("unlinked");
}

int DomeSession::status() {
    double az = 0.0;
    double el = 0.0;
    int code = dome_.dapiGetAzEl(&az, &el);
    if (code != 0) return fail("status", code);
    const ShutterView shutter = shutterSeen(el, shutter_);
    Record record("status");
    record.number("azimuth", az, 1).number("elevation", el, 1);
    if (format_ == OutputFormat::Text)
        record.text("shutter", shutterText(shutter));
    else
        record.text("shutter", shutterWord(shutter));
    record.print(out_, format_);
    return ExitOk;
}

int DomeSession::info(const std::string& pluginName) {
    TextResult shortName, longName, description, firmware, model, driverInfo;
    dome_.deviceInfoNameShort(shortName);
    dome_.deviceInfoNameLong(longName);
    dome_.deviceInfoDetailedDescription(description);
    dome_.deviceInfoFirmwareVersion(firmware);
    dome_.deviceInfoModel(model);
    dome_.driverInfoDetailedInfo(driverInfo);
    const double version = dome_.driverInfoVersion();
    if (format_ != OutputFormat::Text) {
        Record("info")
            .text("plugin", pluginName)
            .text("device", shortName.value)
            .text("device_long", longName.value)
            .text("description", description.value)
            .text("firmware_version", firmware.value)
            .text("model", model.value)
            .text("driver", driverInfo.value)
            .number("driver_version", version, 2)
            .print(out_, format_);
        return ExitOk;
    }
    std::fprintf(out_,
                 "plug-in           %s\n"
                 "device            %s\n"
                 "device (long)     %s\n"
                 "description       %s\n"
                 "firmware version  %s\n"
                 "model             %s\n"
                 "driver            %s\n"
                 "driver version    %.2f\n",
                 pluginName.c_str(), shortName.value.c_str(), longName.value.c_str(), description.value.c_str(),
                 firmware.value.c_str(), model.value.c_str(), driverInfo.value.c_str(), version);
    return ExitOk;
}

DomeSession::MotionRun DomeSession::runMotion(const std::string& command, const std::string& what,
                                              const Motion& motion) {
    MotionRun run;
    if (format_ == OutputFormat::Text) {
        std::fprintf(out_, "%s\n", what.c_str());
        std::fflush(out_);
    }
    run.result = poller_.run(motion);
    shutter_ = run.result.shutter;
    if (!run.result.started && run.result.outcome == MotionResult::Outcome::Interrupted) {
        run.status = interruptedBefore(what);
        return run;
    }
    std::string done;
    const MotionResult& r = run.result;
    if (r.outcome == MotionResult::Outcome::Completed) {
        if (command == "goto") done = formatted("arrived at azimuth %.1f", r.azimuth);
        if (command == "open") done = "shutter open";
        if (command == "close") done = "shutter closed";
        if (command == "unpark") done = "unparked";
        if (command == "park") {
            done = formatted("parked at azimuth %.1f", r.azimuth);
            if (!motion.azimuth) done += " (the host does not know the park azimuth, so it was not checked)";
        }
        if (command == "home") {
            done = formatted("at home, azimuth %.1f", r.azimuth);
            if (!motion.azimuth) done += " (the host does not know the home azimuth, so it was not checked)";
        }
    }
    run.status = report(command, what, motion.target, r, done);
    return run;
}

int DomeSession::report(const std::string& command, const std::string& what, const std::string& target,
                        const MotionResult& r, const std::string& done) {
    int status = ExitFailed;
    std::string message;
    switch (r.outcome) {
        case MotionResult::Outcome::Completed: status = ExitOk; break;
        case MotionResult::Outcome::Missed:
            message = what + " failed: the driver reported it complete, but " + r.missed;
            break;
        case MotionResult::Outcome::Failed: {
            // What the host saw on the line says more than the code's general meaning, and holds
            // the port's own words when the port failed.
            if (r.detail.empty())
                message = failureText({what + " failed", r.hostCode, reason()});
            else
                message = what + " failed: host code " + std::to_string(r.hostCode) + ": " + r.detail;
            break;
        }
        case MotionResult::Outcome::TimedOut:
            message = what + formatted(" did not complete within %g s (--timeout)", poller_.timeoutSeconds());
            status = ExitTimedOut;
            break;
        case MotionResult::Outcome::Interrupted:
            message = "interrupted during " + what;
            status = ExitInterrupted;
            break;
    }
    if (r.stop.sent) {
        if (r.stop.confirmed) {
            message += formatted("; the dome was stopped at azimuth %.1f", r.azimuth);
        } else {
            message += "; the stop is not confirmed: " + r.stop.problem;
            status = ExitMayBeMoving;
        }
    }

    if (format_ != OutputFormat::Text) {
        Record record("result");
        record.text("command", command)
            .text("target", target)
            .text("outcome", outcomeWord(r.outcome))
            .number("seconds", r.seconds, 1)
            .number("azimuth", r.azimuth, 1)
            .number("elevation", r.elevation, 1)
            .text("shutter", shutterWord(r.shutter))
            .flag("azimuth_checked", r.azimuthChecked)
            .text("stop", stopWord(r.stop))
            .integer("exit", status);
        record.print(out_, format_);
    }
    if (status == ExitOk) {
        if (format_ == OutputFormat::Text) {
            std::fprintf(out_, "%s (%.1f s)\n", done.c_str(), r.seconds);
            std::fflush(out_);
        }
        return status;
    }
    printError(command, message, r.outcome == MotionResult::Outcome::Failed ? r.hostCode : 0, status);
    if (status == ExitMayBeMoving) {
        std::fprintf(err_, "zorvictl: WARNING: THE DOME MAY STILL BE MOVING. Watch it, and stop it at the unit (or its "
                           "power) if it is.\n");
        std::fflush(err_);
    }
    return status;
}

Motion DomeSession::gotoMotion(double azimuth) {
    Motion motion{azimuthText(azimuth), [this, azimuth] { return dome_.dapiGotoAzEl(azimuth, 0.0); },
                  [this](bool* complete) { return dome_.dapiIsGotoComplete(complete); }};
    motion.azimuth = azimuth;
    motion.shutter = shutter_;
    return motion;
}

Motion DomeSession::driverMotion(std::string target, int (DomeDriverInterface::*start)(),
                                 int (DomeDriverInterface::*isComplete)(bool*), ShutterView shutter,
                                 std::optional<double> azimuth, std::optional<double> elevation) {
    Motion motion{std::move(target), [this, start] { return (dome_.*start)(); },
                  [this, isComplete](bool* complete) { return (dome_.*isComplete)(complete); }};
    motion.azimuth = azimuth;
    motion.elevation = elevation;
    motion.shutter = shutter;
    return motion;
}

Motion DomeSession::openMotion() {
    return driverMotion("shutter open", &DomeDriverInterface::dapiOpen, &DomeDriverInterface::dapiIsOpenComplete,
                        ShutterView::Opening, std::nullopt, 90.0);
}

Motion DomeSession::closeMotion() {
    return driverMotion("shutter closed", &DomeDriverInterface::dapiClose, &DomeDriverInterface::dapiIsCloseComplete,
                        ShutterView::Closing, std::nullopt, 0.0);
}

Motion DomeSession::parkMotion() {
    // The driver starts the shutter closing and parks at once, without waiting for it.
    return driverMotion("park", &DomeDriverInterface::dapiPark, &DomeDriverInterface::dapiIsParkComplete,
                        ShutterView::Closing, parkAzimuth_);
}

Motion DomeSession::unparkMotion() {
    // Unpark starts the shutter opening and is complete at once; the shutter goes on moving.
    return driverMotion("unpark", &DomeDriverInterface::dapiUnpark, &DomeDriverInterface::dapiIsUnparkComplete,
                        ShutterView::Opening);
}

Motion DomeSession::homeMotion() {
    return driverMotion("home", &DomeDriverInterface::dapiFindHome, &DomeDriverInterface::dapiIsFindHomeComplete,
                        shutter_, homeAzimuth_);
}

int DomeSession::gotoAzimuth(double azimuth) {
    return runMotion("goto", "goto " + azimuthText(azimuth), gotoMotion(azimuth)).status;
}

int DomeSession::openShutter() { return runMotion("open", "open the shutter", openMotion()).status; }

int DomeSession::closeShutter() { return runMotion("close", "close the shutter", closeMotion()).status; }

int DomeSession::park() { return runMotion("park", "park", parkMotion()).status; }

int DomeSession::unpark() { return runMotion("unpark", "unpark", unparkMotion()).status; }

int DomeSession::findHome() { return runMotion("home", "find home", homeMotion()).status; }

int DomeSession::sync(double azimuth) {
    int code = dome_.dapiSync(azimuth, 0.0);
    if (code != 0) return fail("sync to " + azimuthText(azimuth), code);
    if (format_ != OutputFormat::Text) {
        Record("sync").number("azimuth", azimuth, 1).print(out_, format_);
        return ExitOk;
    }
    std::fprintf(out_, "synced: the dome's azimuth is now %s\n", azimuthText(azimuth).c_str());
    return ExitOk;
}

int DomeSession::abort() {
    double az = 0.0;
    const StopReport stop = poller_.stopDome(&az);
    if (format_ != OutputFormat::Text)
        Record("abort").text("stop", stopWord(stop)).number("azimuth", az, 1).print(out_, format_);
    if (stop.confirmed) {
        if (format_ == OutputFormat::Text) std::fprintf(out_, "stopped at azimuth %.1f\n", az);
        return ExitOk;
    }
    printError("abort", "abort: the stop is not confirmed: " + stop.problem, 0, ExitMayBeMoving);
    std::fprintf(err_, "zorvictl: WARNING: THE DOME MAY STILL BE MOVING.\n");
    return ExitMayBeMoving;
}

int DomeSession::demo(const std::string& pluginName) {
    struct Step {
        const char* title;
        std::function<int()> run;
    };
    const Step steps[] = {
        {"info", [&] { return info(pluginName); }},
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
        if (stop_.requested()) return interruptedBefore(step.title);
        if (format_ == OutputFormat::Text) {
            std::fprintf(out_, "\n== %s\n", step.title);
            std::fflush(out_);
        }
        if (int status = step.run(); status != ExitOk) return status;
    }
    if (format_ == OutputFormat::Text) std::fprintf(out_, "\n");
    return ExitOk;
}

int DomeSession::conform(const ConformOptions& options) { return Conformance(*this, options, out_, err_).run(); }

std::optional<double> storedAzimuth(BasicIniUtilInterface& settings, const char* key) {
    char text[64] = "";
    settings.readString(ZorviNames::SettingsSection, key, "", text, sizeof text);
    const char* last = text + std::strlen(text);
    double value = 0.0;
    // Written locale-free by the settings file, so read the same way.
    auto [end, error] = fast_float::from_chars(text, last, value);
    if (error != std::errc() || end != last || text == last || !std::isfinite(value) || value < 0.0 || value >= 360.0)
        return std::nullopt;
    return value;
}
