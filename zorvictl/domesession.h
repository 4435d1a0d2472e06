#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "zorvictl/motionpoller.h"
#include "zorvictl/outputformat.h"
#include "zorvictl/progressprinter.h"

class DomeDriverInterface;
class Record;
class SerialPortParams2Interface;
class StopRequest;
struct ConformOptions;

// Exit statuses of zorvictl.
enum ExitStatus {
    ExitOk = 0,
    ExitFailed = 1,  // the driver answered a nonzero host code, or a motion ended off its target
    ExitUsage = 2,
    ExitTimedOut = 3,       // a motion did not complete in time (and was stopped)
    ExitStartup = 4,        // the simulator or the plug-in could not be started
    ExitMayBeMoving = 5,    // a motion went wrong and its STOP was not confirmed: the dome may still be moving
    ExitInterrupted = 130,  // Ctrl-C, as shells report it
};

// One linked session with the dome, driven only through the host interfaces the plug-in hands
// out: every command links, does its work and unlinks again, also when the work fails, so the
// port is never left open behind the user's back.
class DomeSession {
public:
    DomeSession(DomeDriverInterface& dome, MotionPoller& poller, const StopRequest& stop, std::FILE* out,
                std::FILE* err);

    // How status, info and the motions print their data (text by default).
    // The poller's progress follows the same format.
    void setFormat(OutputFormat format) {
        format_ = format;
        poller_.progress().setFormat(format);
    }
    OutputFormat format() const { return format_; }
    // Where the system's reason for the last failure comes from ("Permission denied", "the
    // device went away"); shown beside the host code.
    void setErrorReason(std::function<std::string()> reason) { errorReason_ = std::move(reason); }
    // The park and home azimuths the host knows (from its settings, or the simulator it runs);
    // without them park and home cannot be checked, and say so.
    void setKnownPositions(std::optional<double> parkAzimuth, std::optional<double> homeAzimuth) {
        parkAzimuth_ = parkAzimuth;
        homeAzimuth_ = homeAzimuth;
    }

    int link();
    void unlink();
    bool linked() const { return linked_; }
    // How long the last link took, in the poll timer's seconds.
    double linkSeconds() const { return linkSeconds_; }

    // Each answers an ExitStatus and assumes the link is up.
    int status();
    int info(const std::string& pluginName);
    int gotoAzimuth(double azimuth);
    int openShutter();
    int closeShutter();
    int park();
    int unpark();
    int findHome();
    int sync(double azimuth);
    int abort();
    int demo(const std::string& pluginName);
    // The conformance run (see conformance.h).
    int conform(const ConformOptions& options);

    // The port the driver will link to, as it reports it.
    std::string portName() const;

    // The message and status for a failed host code.
    int fail(const std::string& what, int hostCode);
    // The message and status for a stop asked for before `what` was sent, which then is not.
    int interruptedBefore(const std::string& what);

    // A motion as the commands run it: started, followed, judged; the result and its exit status.
    struct MotionRun {
        MotionResult result;
        int status = ExitFailed;
    };
    MotionRun runMotion(const std::string& command, const std::string& what, const Motion& motion);

    Motion gotoMotion(double azimuth);
    Motion openMotion();
    Motion closeMotion();
    Motion parkMotion();
    Motion unparkMotion();
    Motion homeMotion();

    DomeDriverInterface& dome() { return dome_; }
    MotionPoller& poller() { return poller_; }
    ShutterView shutterKnown() const { return shutter_; }

private:
    int report(const std::string& command, const std::string& what, const std::string& target,
               const MotionResult& result, const std::string& done);
    // A motion the driver starts and polls with one of its own pairs of calls.
    Motion driverMotion(std::string target, int (DomeDriverInterface::*start)(),
                        int (DomeDriverInterface::*isComplete)(bool*), ShutterView shutter,
                        std::optional<double> azimuth = std::nullopt, std::optional<double> elevation = std::nullopt);
    std::string reason() const;
    void notice(const char* text);
    // Through the one error writer (failure.h), with the serial port's reason in the record.
    void printError(const std::string& command, const std::string& message, int hostCode, int status);

    DomeDriverInterface& dome_;
    SerialPortParams2Interface* serialParams_ = nullptr;
    MotionPoller& poller_;
    const StopRequest& stop_;
    std::FILE* out_;
    std::FILE* err_;
    OutputFormat format_ = OutputFormat::Text;
    std::function<std::string()> errorReason_;
    std::optional<double> parkAzimuth_;
    std::optional<double> homeAzimuth_;
    ShutterView shutter_ = ShutterView::Unknown;  // what the host learnt of the shutter so far
    bool linked_ = false;
    double linkSeconds_ = 0.0;
};

class BasicIniUtilInterface;

// An azimuth the host's settings store holds under `key` in the driver's section; none when the
// key is absent or holds no number in [0, 360).
std::optional<double> storedAzimuth(BasicIniUtilInterface& settings, const char* key);
