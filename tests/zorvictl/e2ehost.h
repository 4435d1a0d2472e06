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

#include "host/basiciniutilinterface.h"
#include "host/domedriverinterface.h"
#include "host/serialportparams2interface.h"
#include "host/serxinterface.h"
#include "hostcore/pluginlibrary.h"
#include "sim/domemodel.h"
#include "sim/simclock.h"
#include "tests/support/memorysettings.h"
#include "zorvictl/polltiming.h"
#include "zorvictl/progressprinter.h"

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

// One driver object of the built plug-in, made with our services around `serial`.
class PluginDriver {
public:
    // Loads the plug-in once per object; false with `error` when it cannot.
    bool create(SerXInterface* serial, std::string& error);
    ~PluginDriver();

    DomeDriverInterface& dome() { return *domeFacet; }
    SerialPortParams2Interface& serialParams() { return *params; }
    const PluginLibrary& library() const { return pluginLibrary; }

private:
    PluginLibrary pluginLibrary;
    DriverRootInterface* root = nullptr;
    DomeDriverInterface* domeFacet = nullptr;
    SerialPortParams2Interface* params = nullptr;
};

// A completion poll as a host runs it, with simulated time moved on between the polls instead
// of waiting for it. Answers the first nonzero code, or 0 once complete; `polls` counts them.
int pollUntilComplete(zorvisim::ManualClock& clock, const std::function<int(bool*)>& isComplete, double secondsPerPoll,
                      int maxPolls, int* polls = nullptr, const std::function<void()>& afterPoll = {});

// Signed shortest turn from `from` to `to`, in (-180, 180].
double shortestTurn(double from, double to);

// A serial port that answers each command through `respond` at once, for cases that hang on
// time: an empty answer is a silent unit, and the read that waits for it moves `clock` on by its
// whole time-out instead of waiting. Counts the command lines it was sent.
class InstantSerial : public SerXInterface {
public:
    InstantSerial(std::function<std::string(const std::string& line)> respond, std::function<void(double)> wait)
        : answerLine(std::move(respond)), passTime(std::move(wait)) {}
    std::vector<std::string> lines;

    int open(const char*, const unsigned long&, const Parity&, const char*) override { return 0; }
    int close() override { return 0; }
    int purge() override {
        pending.clear();
        return 0;
    }
    int flush() override { return 0; }
    int read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
             const unsigned long& timeoutMs) override;
    int write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) override;

private:
    std::function<std::string(const std::string&)> answerLine;
    std::function<void(double)> passTime;
    std::string partLine;
    std::string pending;
};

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

// zorvictl's poll time, which passes only when the poller sleeps or a case moves it on (a
// read's time-out), carrying the unit's simulated time along unless the unit is to look stuck.
class SteppedTimer : public PollTimer {
public:
    explicit SteppedTimer(zorvisim::ManualClock& unit) : unitClock(unit) {}
    double now() const override { return pollTime; }
    void sleep(double seconds) override {
        ++sleeps;
        pollTime += seconds;
        if (unitRuns) unitClock.advance(seconds);
    }
    void advance(double seconds) {
        pollTime += seconds;
        unitClock.advance(seconds);
    }
    bool unitRuns = true;
    int sleeps = 0;

private:
    zorvisim::ManualClock& unitClock;
    double pollTime = 1000.0;
};

// The user's Ctrl-C, pressed at a moment of poll time.
class StopAt : public StopRequest {
public:
    explicit StopAt(const PollTimer& pollTimer, double pressedAt = 1e300) : at(pressedAt), timer(pollTimer) {}
    bool requested() const override {
        const bool pressed = timer.now() >= at;
        if (pressed && onPress) {
            onPress();
            onPress = nullptr;
        }
        return pressed;
    }
    double at;
    mutable std::function<void()> onPress;  // what else happens at that moment

private:
    const PollTimer& timer;
};

class NoProgress : public ProgressSink {
public:
    void sample(const ProgressSample&) override {}
    void finish() override {}
};

// All that was written to `file` so far; the file stays open.
std::string contents(std::FILE* file);
// The same, for a file that is done with: it is closed.
std::string finalContents(std::FILE* file);
