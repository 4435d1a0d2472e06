#pragma once

// What the end-to-end tests share: the built plug-in loaded as a host loads it, our services,
// and the simulated unit behind one of two transports.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/domedriverinterface.h"
#include "host/serialportparams2interface.h"
#include "host/serxinterface.h"
#include "hostcore/hosteddome.h"
#include "sim/domemodel.h"
#include "sim/simclock.h"
#include "tests/support/instantserial.h"
#include "tests/support/steppedtime.h"
#include "zorvictl/progressprinter.h"

class StopRequest;

// How the driver's serial service reaches the simulated unit.
class Transport {
public:
    virtual ~Transport() = default;
    // False with `error` when the transport cannot be set up on this machine.
    virtual bool start(zorvisim::DomeModel& model, std::string& error) = 0;
    // A new serial service for the driver, which takes ownership.
    virtual SerXInterface* makePort() = 0;
    virtual std::string portName() const = 0;
    // A port name whose open fails.
    virtual std::string missingPortName() const = 0;
};

enum class TransportKind {
    InProcess,
    PseudoTerminal
};
std::unique_ptr<Transport> makeTransport(TransportKind kind);
std::string transportName(TransportKind kind);

// One driver object of the built plug-in, made by the host-side core with our services around
// `serial`, and a settings file of its own that goes with it.
class PluginDriver {
public:
    // Loads the plug-in once per object; false with `error` when it cannot. `serial` is owned
    // from here on, also on failure.
    bool create(SerXInterface* serial, std::string& error);
    ~PluginDriver();

    DomeDriverInterface& dome() { return host.dome(); }
    SerialPortParams2Interface& serialParams() { return *host.driver().serialPortParams(); }
    HostedDome& hosted() { return host; }

private:
    HostedDome host;
    std::string settingsPath;
};

// A completion poll as a host runs it, with simulated time moved on between the polls instead
// of waiting for it. Answers the first nonzero code, or 0 once complete; `polls` counts them.
int pollUntilComplete(zorvisim::ManualClock& clock, const std::function<int(bool*)>& isComplete, double secondsPerPoll,
                      int maxPolls, int* polls = nullptr, const std::function<void()>& afterPoll = {});

// Signed shortest turn from `from` to `to`, in (-180, 180].
double shortestTurn(double from, double to);

// The built plug-in's driver and the simulated unit it reaches over one transport, for a suite
// that runs once a transport. A case sets `config` before calling connect().
class DriverOverTransport : public ::testing::TestWithParam<TransportKind> {
protected:
    // The unit from `config`, the transport to it and the driver, its port named; not linked.
    void connect();
    DomeDriverInterface& dome() { return driver.dome(); }

    zorvisim::ManualClock clock;
    zorvisim::DomeConfig config;
    std::unique_ptr<zorvisim::DomeModel> model;
    std::unique_ptr<Transport> transport;
    PluginDriver driver;
};

class NoProgress : public ProgressSink {
public:
    void sample(const MotionProgress&) override {}
    void finish() override {}
};

// All that was written to `file` so far; the file stays open.
std::string contents(std::FILE* file);
// The same, for a file that is done with: it is closed.
std::string finalContents(std::FILE* file);

// What one run of zorvictl in this process ended with and wrote.
struct RunOutput {
    int status = -1;
    std::string out;
    std::string err;
};
// zorvictl's entry point on `arguments`, its output captured; a command line it refuses fails the
// test and leaves the status at -1.
RunOutput runCaptured(const std::vector<std::string>& arguments, const StopRequest& stop);
