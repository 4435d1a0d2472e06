// The server with a fake dome for the browser test of the setup page: prints its HTTP port on a
// line of its own, then serves until its standard input closes.

#include <cstdio>
#include <iostream>
#include <string>

#include "alpaca/alpacaserver.h"
#include "alpaca/serversettings.h"
#include "tests/alpaca/fakedome.h"
#include "tests/alpaca/loopback.h"

int main() {
    FakeDome dome;
    dome.refusePort("/dev/busy", "port busy: in use by another program");
    alpaca::MemorySettings settings;
    const alpaca::ServerOptions options = loopbackOptions();
    alpaca::AlpacaServer server(dome, settings, options);
    if (std::string reason = server.start(); !reason.empty()) {
        std::fprintf(stderr, "setup server: %s\n", reason.c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(server.httpPort()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
