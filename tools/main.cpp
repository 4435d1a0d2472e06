// zorvictl: the command-line host. It loads the ZorviDome plug-in as an observatory host does
// and drives the dome, or our simulator of it, through the plug-in's host interfaces.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "domesession.h"
#include "options.h"
#include "polltiming.h"
#include "zorvictlapp.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    ParseResult parsed = ArgumentParser(std::getenv("ZORVI_WIRE_TRACE")).parse(arguments);
    if (parsed.outcome == ParseResult::Outcome::Help) {
        std::fputs(ArgumentParser::usage(), stdout);
        return ExitOk;
    }
    if (parsed.outcome == ParseResult::Outcome::Error) {
        std::fprintf(stderr, "zorvictl: %s\n(zorvictl --help lists the commands and options)\n", parsed.error.c_str());
        return ExitUsage;
    }
    SignalStop stop;
    return runZorvictl(parsed.options, stop, stdout, stderr);
}
