/*
 * Builds a clock and a model on it at construction; start() puts a pseudo-terminal server over the
 * model, and stop() drops it.
 */
#include "zorvictl/simulatedunit.h"

#include "sim/domemodel.h"
#include "sim/ptyserver.h"
#include "sim/simclock.h"

// The model is built from *clock_, so clock_ must stay declared before model_.
SimulatedUnit::SimulatedUnit(double timeScale, bool paceBaud)
    : clock_(std::make_unique<zorvisim::ScaledClock>(timeScale)),
      model_(std::make_unique<zorvisim::DomeModel>(zorvisim::DomeConfig{}, *clock_)), paceBaud_(paceBaud) {}

SimulatedUnit::~SimulatedUnit() { stop(); }

bool SimulatedUnit::start(std::string& error) {
    zorvisim::PtyOptions options;
    options.paceBaud = paceBaud_;
    server_ = std::make_unique<zorvisim::PtyServer>(*model_, options);
    if (!server_->start(portPath_, error)) {
        server_.reset();
        return false;
    }
    return true;
}

void SimulatedUnit::stop() {
    // Null before start(), after a failed one or an earlier stop(), so repeated calls do nothing.
    if (server_) {
        server_->stop();
        server_.reset();
    }
}
