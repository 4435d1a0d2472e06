// The server with a fake dome for the browser test of the setup page: prints its HTTP port on a
// line of its own, then serves until its standard input closes.

#include <cstdio>
#include <iostream>
#include <string>

#include "tests/alpaca/fakedomeserver.h"

int main() {
    FakeDomeServer served;
    served.dome.refusePort("/dev/busy", "port busy: in use by another program");
    if (!served.start("setup server")) return 1;
    std::printf("%u\n", static_cast<unsigned>(served.server.httpPort()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
