#pragma once

#include <memory>
#include <string>

namespace zorvisim {
class DomeModel;
class PtyServer;
class ScaledClock;
}  // namespace zorvisim

// The simulated drive unit of a --simulate run: the model on a clock that runs `timeScale` times
// faster than real time, served on a pseudo-terminal by a background thread for as long as this
// object lives. The plug-in reaches it exactly as it would a real unit, through the serial port.
class SimulatedUnit {
public:
    SimulatedUnit(double timeScale, bool paceBaud);
    ~SimulatedUnit();
    SimulatedUnit(const SimulatedUnit&) = delete;
    SimulatedUnit& operator=(const SimulatedUnit&) = delete;

    // False with `error` when no pseudo-terminal could be opened.
    bool start(std::string& error);
    void stop();
    // The pseudo-terminal's path, for the driver's "PortName".
    const std::string& portPath() const { return portPath_; }
    const zorvisim::DomeModel& model() const { return *model_; }

private:
    std::unique_ptr<zorvisim::ScaledClock> clock_;
    std::unique_ptr<zorvisim::DomeModel> model_;
    std::unique_ptr<zorvisim::PtyServer> server_;
    std::string portPath_;
    bool paceBaud_;
};
