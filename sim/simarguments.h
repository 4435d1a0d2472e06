#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/domemodel.h"
#include "sim/tcpserver.h"

namespace zorvisim {

// What zorvi-sim is asked to do by its command line.
struct SimOptions {
    DomeConfig config;
    double timeScale = 1.0;
    bool pace = false;
    std::optional<ListenAddress> listen;  // serve over TCP here, not on a pseudo-terminal
    bool verbose = false;
    bool help = false;
};

// Parses the arguments after the program name; "--name value" and "--name=value" both work.
// Returns false with error set on the first argument it cannot take.
bool parseSimArguments(const std::vector<std::string>& arguments, SimOptions& options, std::string& error);
std::string simUsage();

}  // namespace zorvisim
