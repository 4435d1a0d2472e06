/*
 * Turns zorvictl commands into calls on the driver's host interface and reports each as an
 * ExitStatus. A motion command pairs a start call with its completion query in a Motion,
 * runMotion() has the shared MotionPoller run it to an end, and the outcome picks the message and
 * the status. Results go to out_, while link messages and failures go to err_, so a caller can
 * read the two apart. The link must be up before a command runs, and linked_ records whether
 * unlink() has anything to end.
 */
#include "domesession.h"

#include <cstdio>
#include <functional>

#include "basicstringinterface.h"
#include "domedriverinterface.h"
#include "hostcodes.h"
#include "polltiming.h"
#include "progressprinter.h"
#include "serialportparams2interface.h"
#include "x2plugin.h"

namespace {

// Receives text the driver hands back through BasicStringInterface and keeps its own copy. Null
// becomes an empty string, because assigning a null pointer to std::string is undefined.
class TextResult : public BasicStringInterface {
public:
    void assign(const char* text) override { value = text ? text : ""; }
    std::string value;
};

// The format may use at most two conversions, both for doubles; with one, the surplus b is
// ignored, as printf allows. A longer result is cut at 127 characters plus the terminator.
std::string formatted(const char* format, double a, double b = 0.0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Rounds for messages only: a goto to 123.46 is shown as 123.5, but the driver is still handed
// 123.46.
std::string azimuthText(double azimuth) { return formatted("%.1f", azimuth); }

}  // namespace

DomeSession::DomeSession(DomeDriverInterface& dome, MotionPoller& poller, const StopRequest& stop, std::FILE* out,
                         std::FILE* err)
    : dome_(dome), poller_(poller), stop_(stop), out_(out), err_(err) {
    // Starts as null so that a driver which leaves it untouched gives a null serialParams_, which
    // portName() checks for.
    void* facet = nullptr;
    dome_.queryAbstraction(kSerialPortParams2InterfaceName, &facet);
    serialParams_ = static_cast<SerialPortParams2Interface*>(facet);
}

// Empty when the driver offers no serial port facet, or assigns no name.
std::string DomeSession::portName() const {
    TextResult name;
    if (serialParams_) serialParams_->portName(name);
    return name.value;
}

// Returns the status as well as printing, so a command can end with a single return fail(...).
int DomeSession::fail(const std::string& what, int hostCode) {
    std::fprintf(err_, "zorvictl: %s failed: %s\n", what.c_str(), describeHostCode(hostCode).c_str());
    std::fflush(err_);
    return ExitFailed;
}

int DomeSession::interruptedBefore(const std::string& what) {
    std::fprintf(err_, "zorvictl: interrupted before %s; it was not sent\n", what.c_str());
    std::fflush(err_);
    return ExitInterrupted;
}

int DomeSession::link() {
    // Read before linking because both the announcement and a failure message name the port.
    const std::string port = portName();
    std::fprintf(err_, "linking to %s\n", port.c_str());
    std::fflush(err_);
    int code = dome_.establishLink();
    if (code != 0) return fail("link to " + port, code);
    // Set only after a zero code, so an unlink() that follows a failed link does not terminate a
    // link that never came up.
    linked_ = true;
    std::fprintf(err_, "linked\n");
    std::fflush(err_);
    return ExitOk;
}

void DomeSession::unlink() {
    // Makes a repeated call harmless: the second finds linked_ false and neither calls the driver
    // nor prints.
    if (!linked_) return;
    dome_.terminateLink();
    linked_ = false;
    std::fprintf(err_, "unlinked\n");
    std::fflush(err_);
}

int DomeSession::status() {
    double az = 0.0;
    double el = 0.0;
    int code = dome_.dapiGetAzEl(&az, &el);
    if (code != 0) return fail("status", code);
    // The shutter has no query of its own here; its state is worked out from the elevation just
    // read.
    std::fprintf(out_, "azimuth    %.1f\nelevation  %.1f\nshutter    %s\n", az, el, shutterFromElevation(el));
    return ExitOk;
}

int DomeSession::info(const std::string& pluginName) {
    // Each starts empty, so a text the driver does not assign prints as a blank field and not as
    // leftovers.
    TextResult shortName, longName, description, firmware, model, driverInfo;
    dome_.deviceInfoNameShort(shortName);
    dome_.deviceInfoNameLong(longName);
    dome_.deviceInfoDetailedDescription(description);
    dome_.deviceInfoFirmwareVersion(firmware);
    dome_.deviceInfoModel(model);
    dome_.driverInfoDetailedInfo(driverInfo);
    const double version = dome_.driverInfoVersion();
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

// Blocks until the poller ends the motion. The opening line is flushed first so that it shows
// before the wait, and `done` is called only on completion, when the result holds the last
// position read.
int DomeSession::runMotion(const std::string& what, const Motion& motion, DoneText done) {
    std::fprintf(out_, "%s\n", what.c_str());
    std::fflush(out_);
    MotionResult result = poller_.run(motion);
    switch (result.outcome) {
        case MotionResult::Outcome::Completed:
            std::fprintf(out_, "%s (%.1f s)\n", done(result).c_str(), result.seconds);
            std::fflush(out_);
            return ExitOk;
        case MotionResult::Outcome::Failed: return fail(what, result.hostCode);
        case MotionResult::Outcome::TimedOut:
            // The poller has already sent the abort by the time it reports this outcome, so
            // nothing is left to stop here.
            std::fprintf(err_, "zorvictl: %s did not complete within %g s (--timeout); the dome was stopped\n",
                         what.c_str(), poller_.timeoutSeconds());
            return ExitTimedOut;
        case MotionResult::Outcome::Interrupted:
            // Tells apart the two interruptions: with started false the command never reached the
            // dome, otherwise the poller aborted a motion under way.
            if (!result.started) return interruptedBefore(what);
            std::fprintf(err_, "zorvictl: interrupted during %s; the dome was stopped\n", what.c_str());
            return ExitInterrupted;
    }
    // The cases above all return; this gives a value should outcome ever hold something else.
    return ExitFailed;
}

int DomeSession::gotoAzimuth(double azimuth) {
    Motion motion{azimuthText(azimuth), [this, azimuth] { return dome_.dapiGotoAzEl(azimuth, 0.0); },
                  [this](bool* complete) { return dome_.dapiIsGotoComplete(complete); }};
    // The closing text shows the azimuth last read, not the target: a goto to 90 that ends at 89.6
    // prints "arrived at azimuth 89.6". The lambda must capture nothing, since DoneText is a plain
    // function pointer.
    return runMotion("goto " + azimuthText(azimuth), motion,
                     [](const MotionResult& r) { return formatted("arrived at azimuth %.1f", r.azimuth); });
}

int DomeSession::openShutter() {
    Motion motion{"shutter open", [this] { return dome_.dapiOpen(); },
                  [this](bool* complete) { return dome_.dapiIsOpenComplete(complete); }};
    return runMotion("open the shutter", motion, [](const MotionResult&) { return std::string("shutter open"); });
}

int DomeSession::closeShutter() {
    Motion motion{"shutter closed", [this] { return dome_.dapiClose(); },
                  [this](bool* complete) { return dome_.dapiIsCloseComplete(complete); }};
    return runMotion("close the shutter", motion, [](const MotionResult&) { return std::string("shutter closed"); });
}

int DomeSession::park() {
    Motion motion{"park", [this] { return dome_.dapiPark(); },
                  [this](bool* complete) { return dome_.dapiIsParkComplete(complete); }};
    return runMotion("park", motion,
                     [](const MotionResult& r) { return formatted("parked at azimuth %.1f", r.azimuth); });
}

int DomeSession::unpark() {
    Motion motion{"unpark", [this] { return dome_.dapiUnpark(); },
                  [this](bool* complete) { return dome_.dapiIsUnparkComplete(complete); }};
    return runMotion("unpark", motion, [](const MotionResult&) { return std::string("unparked"); });
}

int DomeSession::findHome() {
    Motion motion{"home", [this] { return dome_.dapiFindHome(); },
                  [this](bool* complete) { return dome_.dapiIsFindHomeComplete(complete); }};
    return runMotion("find home", motion,
                     [](const MotionResult& r) { return formatted("at home, azimuth %.1f", r.azimuth); });
}

int DomeSession::sync(double azimuth) {
    // A single call with no completion query, so it bypasses the poller. The azimuth printed is
    // the one requested, not one read back.
    int code = dome_.dapiSync(azimuth, 0.0);
    if (code != 0) return fail("sync to " + azimuthText(azimuth), code);
    std::fprintf(out_, "synced: the dome's azimuth is now %s\n", azimuthText(azimuth).c_str());
    return ExitOk;
}

int DomeSession::abort() {
    int code = dome_.dapiAbort();
    if (code != 0) return fail("abort", code);
    // Says that the driver accepted the abort; the dome's position is not polled afterwards.
    std::fprintf(out_, "stopped\n");
    return ExitOk;
}

// Runs the ordinary commands in sequence on the one link, which the caller must have set up and
// must end.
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
        // info() and status() do not look at the stop request themselves. A Ctrl-C during the
        // first status is caught here, before "goto 90", and gives 130.
        if (stop_.requested()) return interruptedBefore(step.title);
        std::fprintf(out_, "\n== %s\n", step.title);
        std::fflush(out_);
        // The first status other than ExitOk becomes the demo's own and skips the rest: if "goto
        // 90" times out, the result is 3 and the shutter is not opened.
        if (int status = step.run(); status != ExitOk) return status;
    }
    std::fprintf(out_, "\n");
    return ExitOk;
}
