#pragma once

#include <cstdio>
#include <string>

#include "motionpoller.h"

class DomeDriverInterface;
class SerialPortParams2Interface;
class StopRequest;

// Exit statuses of zorvictl.
enum ExitStatus {
    ExitOk = 0,
    ExitFailed = 1,  // the driver answered a nonzero host code
    ExitUsage = 2,
    ExitTimedOut = 3,       // a motion did not complete in time
    ExitStartup = 4,        // the simulator or the plug-in could not be started
    ExitInterrupted = 130,  // Ctrl-C, as shells report it
};

// One linked session with the dome, driven only through the host interfaces the plug-in hands
// out: every command links, does its work and unlinks again, also when the work fails, so the
// port is never left open behind the user's back.
class DomeSession {
public:
    DomeSession(DomeDriverInterface& dome, MotionPoller& poller, const StopRequest& stop, std::FILE* out,
                std::FILE* err);

    int link();
    void unlink();
    bool linked() const { return linked_; }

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

    // The port the driver will link to, as it reports it.
    std::string portName() const;

    // The message and status for a failed host code.
    int fail(const std::string& what, int hostCode);
    // The message and status for a stop asked for before `what` was sent, which then is not.
    int interruptedBefore(const std::string& what);

private:
    using DoneText = std::string (*)(const MotionResult& result);
    int runMotion(const std::string& what, const Motion& motion, DoneText done);

    DomeDriverInterface& dome_;
    SerialPortParams2Interface* serialParams_ = nullptr;
    MotionPoller& poller_;
    const StopRequest& stop_;
    std::FILE* out_;
    std::FILE* err_;
    bool linked_ = false;
};
