#pragma once

#include <cstdint>

#include "alpaca/alpacaserver.h"

// A server's options for the tests and the benchmark: on the loopback address only, at
// `httpPort` (0: a free one the system picks), with discovery off.
inline alpaca::ServerOptions loopbackOptions(std::uint16_t httpPort = 0) {
    alpaca::ServerOptions options;
    options.address = "127.0.0.1";
    options.httpPort = httpPort;
    options.discoveryPort = 0;
    return options;
}
