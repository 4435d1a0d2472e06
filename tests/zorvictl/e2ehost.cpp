/*
 * Puts the simulated dome behind a serial service and drives it through the built plug-in, so a
 * test covers the path from host call to model and back. A transport is started on the model
 * first, and only then can it make the port that goes to the driver. Time in the model is a manual
 * clock that the polling helper moves on, so no poll has to wait. Whole program runs are captured
 * separately, through temporary files.
 */
#include "tests/zorvictl/e2ehost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "hostkit/posixserialport.h"
#include "sim/inprocessport.h"
#include "sim/ptyserver.h"
#include "zorvictl/options.h"
#include "zorvictl/zorvictlapp.h"

namespace {

class InProcessTransport : public Transport {
public:
    bool start(zorvisim::DomeModel& dome, std::string&) override {
        model = &dome;
        return true;
    }
    // Dereferences the model that start() stored, so start() must come first, and the model must
    // outlive the port.
    SerXInterface* makePort() override { return new zorvisim::InProcessPort(*model); }
    std::string portName() const override { return "/dev/zorvi-sim"; }
    std::string missingPortName() const override { return "/dev/zorvi-missing"; }

private:
    zorvisim::DomeModel* model = nullptr;
};

class PtyTransport : public Transport {
public:
    bool start(zorvisim::DomeModel& model, std::string& error) override {
        server = std::make_unique<zorvisim::PtyServer>(model);
        // The server fills in `path`, so portName() means something only after a successful start.
        return server->start(path, error);
    }
    SerXInterface* makePort() override { return new PosixSerialPort(); }
    std::string portName() const override { return path; }
    std::string missingPortName() const override { return "/dev/zorvi-no-such-port"; }

private:
    std::unique_ptr<zorvisim::PtyServer> server;
    std::string path;
};

}  // namespace

std::unique_ptr<Transport> makeTransport(TransportKind kind) {
    if (kind == TransportKind::InProcess) return std::make_unique<InProcessTransport>();
    return std::make_unique<PtyTransport>();
}

std::string transportName(TransportKind kind) {
    return kind == TransportKind::InProcess ? "InProcess" : "PseudoTerminal";
}

bool PluginDriver::create(SerXInterface* serial, std::string& error) {
    // Takes ownership before anything can fail, so every early return deletes the port.
    std::unique_ptr<SerXInterface> port(serial);
    static int drivers = 0;
    // The process id and the counter keep parallel test processes, and several drivers in one
    // process, off each other's settings.
    settingsPath = ::testing::TempDir() + "zorvi-e2e-driver-" + std::to_string(::getpid()) + "-" +
                   std::to_string(++drivers) + ".ini";
    std::remove(settingsPath.c_str());
    if (!host.loadPlugin(ZORVI_PLUGIN_PATH, error) || !host.startUnit(UnitChoice{}, error)) return false;
    ServiceChoice services;
    services.settingsPath = settingsPath;
    services.serial = std::move(port);
    if (!host.makeDriver(std::move(services), error)) return false;
    // serialParams() dereferences this pointer without a check, so a driver lacking it is turned
    // away here.
    if (!host.driver().serialPortParams()) {
        error = "the driver offers no serial port settings";
        return false;
    }
    return true;
}

PluginDriver::~PluginDriver() { std::remove(settingsPath.c_str()); }

int pollUntilComplete(zorvisim::ManualClock& clock, const std::function<int(bool*)>& isComplete, double secondsPerPoll,
                      int maxPolls, int* polls, const std::function<void()>& afterPoll) {
    for (int i = 1; i <= maxPolls; ++i) {
        // Time moves before the first poll too: completion on poll 3 at 0.5 seconds each means 1.5
        // simulated seconds have passed.
        clock.advance(secondsPerPoll);
        bool complete = false;
        int code = isComplete(&complete);
        if (polls) *polls = i;
        // Runs before the code is looked at, so the caller also sees the poll that failed or
        // completed.
        if (afterPoll) afterPoll();
        if (code != 0) return code;
        if (complete) return 0;
    }
    return -1;
}

double shortestTurn(double from, double to) {
    // fmod keeps the sign, leaving a turn between -360 and 360. From 350 to 10 gives -340, then
    // 20; from 180 to 0 gives -180, then 180.
    double turn = std::fmod(to - from, 360.0);
    if (turn <= -180.0) turn += 360.0;
    if (turn > 180.0) turn -= 360.0;
    return turn;
}

void DriverOverTransport::connect() {
    model = std::make_unique<zorvisim::DomeModel>(config, clock);
    transport = makeTransport(GetParam());
    std::string error;
    // A failed ASSERT leaves only connect(), so the calling case must check for a fatal failure
    // itself.
    ASSERT_TRUE(transport->start(*model, error)) << error;
    ASSERT_TRUE(driver.create(transport->makePort(), error)) << error;
    driver.serialParams().setPortName(transport->portName().c_str());
}

std::string contents(std::FILE* file) {
    std::string text;
    // C requires repositioning between writing and reading one stream; reading to the end puts
    // later writes after the existing text.
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    return text;
}

std::string finalContents(std::FILE* file) {
    std::string text = contents(file);
    std::fclose(file);
    return text;
}

RunOutput runCaptured(const std::vector<std::string>& arguments, const StopRequest& stop) {
    const ParseResult parsed = ArgumentParser().parse(arguments);
    RunOutput result;
    if (parsed.outcome != ParseResult::Outcome::Run) {
        ADD_FAILURE() << "refused: " << parsed.error;
        return result;
    }
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    result.status = runZorvictl(parsed.options, stop, out, err);
    result.out = finalContents(out);
    result.err = finalContents(err);
    return result;
}
