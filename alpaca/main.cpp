// zorvi-alpaca: the ZorviDome plug-in as an ASCOM Alpaca dome on the network.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alpaca/alpacaprogram.h"
#include "alpaca/programoptions.h"
#include "alpaca/stopsignals.h"

// The stop signals; the host-side core's StopSignals has the same shape.
using ProgramStop = alpaca::StopSignals;

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const ProgramParse parsed = parseProgramOptions(arguments, std::getenv("ZORVI_WIRE_TRACE"));
    switch (parsed.outcome) {
        case ProgramParse::Outcome::Help: std::fputs(programUsage().c_str(), stdout); return alpaca::ProgramOk;
        case ProgramParse::Outcome::Version: std::printf("%s\n", programVersion().c_str()); return alpaca::ProgramOk;
        case ProgramParse::Outcome::Error:
            std::fprintf(stderr, "zorvi-alpaca: %s\n(zorvi-alpaca --help lists the options)\n", parsed.error.c_str());
            return alpaca::ProgramUsage;
        case ProgramParse::Outcome::Run: break;
    }
    // Before anything starts, so a signal during the start is an orderly stop too.
    ProgramStop stop;
    alpaca::AlpacaProgram program(parsed.options, stdout, stderr);
    if (const int status = program.start(); status != alpaca::ProgramOk) return status;
    stop.wait();
    return program.finish(stop.firstName());
}
