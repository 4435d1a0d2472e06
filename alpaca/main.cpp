// zorvi-alpaca: the ZorviDome plug-in as an ASCOM Alpaca dome on the network.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alpaca/alpacaprogram.h"
#include "alpaca/programoptions.h"
#include "hostcore/stopsignals.h"

namespace {

const char* signalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
#ifdef _WIN32
        case SIGBREAK: return "Ctrl-Break";
#else
        case SIGHUP: return "SIGHUP";
        case SIGPIPE: return "SIGPIPE";
#endif
        default: return "a signal";
    }
}

}  // namespace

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
    // Every further signal is only recorded: none may skip the orderly STOP of a motion.
    StopSignals stop;
    alpaca::AlpacaProgram program(parsed.options, stdout, stderr);
    if (const int status = program.start(); status != alpaca::ProgramOk) return status;
    while (!stop.waitForRequest(3600.0)) {
    }
    return program.finish(signalName(stop.firstSignal()));
}
