#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "hostcore/domelink.h"
#include "hostcore/motion.h"
#include "hostcore/motionrunner.h"
#include "hostcore/motionsupervisor.h"
#include "zorvictl/exitstatus.h"
#include "zorvictl/outputformat.h"

class HostedDome;
class PollTimer;
class ProgressSink;
class StopRequest;
struct ConformOptions;

// One linked session of zorvictl with the dome, driven through the host-side core: every command
// links, does its work and unlinks again, also when the work fails, so the port is never left
// open behind the user's back. What is zorvictl's own here is the printing: the text a person
// reads, the kv and json records, the exit statuses.
class DomeSession {
public:
    DomeSession(HostedDome& host, PollTimer& timer, const StopRequest& stop, ProgressSink& progress,
                double timeoutSeconds, std::FILE* out, std::FILE* err);

    // How status, info and the motions print their data (text by default); the progress
    // follows the same format.
    void setFormat(OutputFormat format);
    OutputFormat format() const { return outputFormat; }
    // The park and home azimuths the host knows (from its settings, or the simulator it runs);
    // without them park and home cannot be checked, and say so.
    void setKnownPositions(std::optional<double> parkAzimuth, std::optional<double> homeAzimuth);

    int link();
    void unlink();
    bool linked() const { return isLinked; }
    // How long the last link took, in the poll timer's seconds, and what became of it.
    double linkSeconds() const { return linkTook; }
    const LinkResult& lastLink() const { return linkResult; }

    // Each answers an ExitStatus and assumes the link is up.
    int status();
    int info();
    int gotoAzimuth(double azimuth);
    int openShutter();
    int closeShutter();
    int park();
    int unpark();
    int findHome();
    int sync(double azimuth);
    int abort();
    int demo();
    // The conformance run (see conformance.h).
    int conform(const ConformOptions& options);

    // The port the driver will link to, as it reports it.
    std::string portName() const;

    // The message and status for a failed host code.
    int fail(const std::string& what, int hostCode);
    // The message and status for a stop asked for before `what` was sent, which then is not.
    int interruptedBefore(const std::string& what);

    // A motion as the commands run it: started, followed, judged; the outcome and its exit status.
    struct MotionRun {
        MotionOutcome outcome;
        int status = ExitFailed;
    };
    MotionRun runMotion(const std::string& command, const std::string& what, const Motion& motion);

    Motion parkMotion() const { return Motion::park(parkAzimuth); }
    Motion homeMotion() const { return Motion::findHome(homeAzimuth); }

    HostedDome& host() { return hosted; }
    MotionSupervisor& motions() { return supervisor; }
    PollTimer& timer() { return pollTimer; }
    const StopRequest& stopRequest() const { return stop; }

private:
    std::string reason() const;
    void notice(const char* text);
    // Through the one error writer (failure.h), with the serial port's reason in the record.
    void printError(const std::string& command, const std::string& message, int hostCode, int status);

    HostedDome& hosted;
    PollTimer& pollTimer;
    const StopRequest& stop;
    ProgressSink& progress;
    std::FILE* out;
    std::FILE* err;
    DomeLink domeLink;
    MotionSupervisor supervisor;
    MotionRunner runner;
    OutputFormat outputFormat = OutputFormat::Text;
    std::optional<double> parkAzimuth;
    std::optional<double> homeAzimuth;
    LinkResult linkResult;
    bool isLinked = false;
    double linkTook = 0.0;
};
