/*
 * Owns a simulated dome model with its clock and makes it reachable either through a
 * pseudo-terminal server or through in-process ports. start() settles the port name, so portPath()
 * is empty before it succeeds.
 */
#include "hostcore/simulatedunit.h"

#include "host/serxinterface.h"
#include "sim/inprocessport.h"
#include "sim/simclock.h"
#ifndef _WIN32
#include "sim/ptyserver.h"
#endif

namespace {

SimulatedUnit::Options withPace(double timeScale, bool paceBaud) {
    SimulatedUnit::Options options;
    options.timeScale = timeScale;
    options.paceBaud = paceBaud;
    return options;
}

}  // namespace

// The parameter has been moved from and hides the member, hence this->options. The clock is
// declared before the model that runs on it, so it is built first and destroyed last.
SimulatedUnit::SimulatedUnit(Options options)
    : options(std::move(options)), clock(std::make_unique<zorvisim::ScaledClock>(this->options.timeScale)),
      domeModel(std::make_unique<zorvisim::DomeModel>(this->options.config, *clock)) {}

SimulatedUnit::SimulatedUnit(double timeScale, bool paceBaud) : SimulatedUnit(withPace(timeScale, paceBaud)) {}

SimulatedUnit::~SimulatedUnit() { stop(); }

bool SimulatedUnit::start(std::string& error) {
    if (options.transport == Transport::InProcess) {
        portName = "sim:in-process";
        return true;
    }
#ifdef _WIN32
    error = "Windows has no pseudo-terminals: the simulated unit runs in-process there, without --pace";
    return false;
#else
    zorvisim::PtyOptions ptyOptions;
    ptyOptions.paceBaud = options.paceBaud;
    server = std::make_unique<zorvisim::PtyServer>(*domeModel, ptyOptions);
    if (!server->start(portName, error)) {
        // Dropped after a failed start, so stop() finds no server to stop.
        server.reset();
        return false;
    }
    return true;
#endif
}

void SimulatedUnit::stop() {
#ifndef _WIN32
    if (server) {
        server->stop();
        server.reset();
    }
#endif
}

std::unique_ptr<SerXInterface> SimulatedUnit::makeInProcessPort() {
    if (options.transport != Transport::InProcess) return nullptr;
    // Each call gives a new port on the same model, which this object owns, so the port must not
    // be used after it is gone.
    return std::make_unique<zorvisim::InProcessPort>(*domeModel);
}
