// zorvictl: the command-line host. It loads the ZorviDome plug-in as an observatory host does
// and drives the dome, or our simulator of it, through the plug-in's host interfaces.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "contract/hostcodes.h"
#include "zorvictl/bashcompletion.h"
#include "zorvictl/exitstatus.h"
#include "zorvictl/failure.h"
#include "zorvictl/options.h"
#ifdef _WIN32
#include "hostcore/stopsignals.h"
#else
#include "zorvictl/signalstop.h"
#endif
#include "zorvictl/zorvictlapp.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    ParseResult parsed = ArgumentParser(std::getenv("ZORVI_WIRE_TRACE")).parse(arguments);
    switch (parsed.outcome) {
        case ParseResult::Outcome::Help: std::fputs(ArgumentParser::usage().c_str(), stdout); return ExitOk;
        case ParseResult::Outcome::Version: std::printf("%s\n", ArgumentParser::version().c_str()); return ExitOk;
        case ParseResult::Outcome::Completion: std::fputs(bashCompletionScript().c_str(), stdout); return ExitOk;
        case ParseResult::Outcome::Error:
            printFailure(stdout, stderr, parsed.options.format, "usage", {parsed.error, 0, {}}, ExitUsage);
            if (parsed.options.format == OutputFormat::Text)
                std::fputs("(zorvictl --help lists the commands and options)\n", stderr);
            return ExitUsage;
        case ParseResult::Outcome::Run: break;
    }
#ifdef _WIN32
    // Ctrl-C, Ctrl-Break and the console closing.
    StopSignals stop;
#else
    SignalStop stop;
#endif
    return runZorvictl(parsed.options, stop, stdout, stderr);
}
