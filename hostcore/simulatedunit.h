#pragma once

// Host-side core: the simulated drive unit a run may drive instead of a real one. HostedDome
// starts it for zorvictl's --simulate and the core's tests.

#include <memory>
#include <string>

#include "sim/domemodel.h"

class SerXInterface;

namespace zorvisim {
class PtyServer;
class ScaledClock;
}  // namespace zorvisim

// The simulated drive unit of a run: the model on a clock that runs `timeScale` times faster
// than real time, for as long as this object lives. On a pseudo-terminal, served by a background
// thread, the plug-in reaches it exactly as it would a real unit, through our serial port; where
// there is no pseudo-terminal (Windows), or a front end wants no second thread (a simulation
// switch), an in-process port wired straight to the model stands in for the serial service.
// zorvictl's --simulate runs it; the model also tells a host where the unit parks and homes.
class SimulatedUnit {
public:
    enum class Transport {
        PseudoTerminal,
        InProcess,
    };
    struct Options {
        double timeScale = 10.0;
        bool paceBaud = false;  // bytes at real 115200-baud wire speed (pseudo-terminal only)
        Transport transport = Transport::PseudoTerminal;
        zorvisim::DomeConfig config;
    };

    explicit SimulatedUnit(Options options);
    SimulatedUnit(double timeScale, bool paceBaud);
    ~SimulatedUnit();
    SimulatedUnit(const SimulatedUnit&) = delete;
    SimulatedUnit& operator=(const SimulatedUnit&) = delete;

    // False with `error` when no pseudo-terminal could be opened.
    bool start(std::string& error);
    void stop();
    // The name the driver's "PortName" holds: the pseudo-terminal's path, or the in-process
    // port's name.
    const std::string& portPath() const { return portName; }
    Transport transport() const { return options.transport; }
    // The serial service for the driver: an in-process port on the model, or null for the
    // pseudo-terminal, which the host's own serial port opens like any other.
    std::unique_ptr<SerXInterface> makeInProcessPort();

    const zorvisim::DomeModel& model() const { return *domeModel; }
    zorvisim::DomeModel& model() { return *domeModel; }

private:
    Options options;
    std::unique_ptr<zorvisim::ScaledClock> clock;
    std::unique_ptr<zorvisim::DomeModel> domeModel;
#ifndef _WIN32
    std::unique_ptr<zorvisim::PtyServer> server;
#endif
    std::string portName;
};
