#pragma once

#include <cstdio>
#include <string>

#include "alpaca/alpacaserver.h"
#include "alpaca/serversettings.h"
#include "tests/alpaca/fakedome.h"
#include "tests/alpaca/loopback.h"

// A FakeDome served on a loopback port the system picks, its settings in memory: what a program
// of the tests or the benchmark serves to clients of its own.
struct FakeDomeServer {
    // Starts serving; false, saying why on standard error after `program`, when it cannot.
    bool start(const char* program) {
        const std::string reason = server.start();
        if (!reason.empty()) std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
        return reason.empty();
    }

    FakeDome dome;
    alpaca::MemorySettings settings;
    alpaca::AlpacaServer server{dome, settings, loopbackOptions()};
};
