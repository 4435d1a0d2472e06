#pragma once

// The command line of zorvi-alpaca: zorvictl's conventions for the unit (--simulate, --real,
// --port, --config, --time-scale, --trace) through the core's rules, and the server's own
// options (--listen, --discovery, --poll-ms).

#include <cstdint>
#include <string>
#include <vector>

#include "hostcore/unitsource.h"

struct ProgramOptions {
    UnitSource source = UnitSource::Simulated;
    std::string portName;  // --port
    std::string pluginPath;
    std::string configPath;
    double timeScale = 10.0;
    bool trace = false;
    std::string address = "127.0.0.1";  // numeric; empty for every address
    std::uint16_t httpPort = 11111;
    std::uint16_t discoveryPort = 32227;  // 0: no discovery
    double pollSeconds = 0.25;
};

struct ProgramParse {
    enum class Outcome {
        Run,
        Help,
        Version,
        Error,
    };
    Outcome outcome = Outcome::Error;
    ProgramOptions options;
    std::string error;
};

// `wireTraceVariable`: ZORVI_WIRE_TRACE, "1" as good as --trace (null when unset).
ProgramParse parseProgramOptions(const std::vector<std::string>& arguments, const char* wireTraceVariable);

// The whole --help text, its exit statuses included.
std::string programUsage();
// "zorvi-alpaca 1.31".
std::string programVersion();

// "127.0.0.1:11111", "[::1]:0", "0.0.0.0:11111" into a numeric address and a port; the error,
// or empty.
std::string readListenAddress(const std::string& text, std::string& address, std::uint16_t& port);
