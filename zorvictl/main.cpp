// zorvictl: the command-line host. It loads the ZorviDome plug-in as an observatory host does
// and drives the dome, or our simulator of it, through the plug-in's host interfaces.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "contract/hostcodes.h"
#include "hostcore/stopsignals.h"
#include "zorvictl/bashcompletion.h"
#include "zorvictl/exitstatus.h"
#include "zorvictl/failure.h"
#include "zorvictl/options.h"
#include "zorvictl/outputcheck.h"
#include "zorvictl/zorvictlapp.h"

namespace {

// What zorvictl prints without a run: the help, the version, the completion script, a usage error.
int printWithoutRun(const ParseResult& parsed) {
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
    return ExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int closed = refuseClosedOutputs(); closed != ExitOk) return closed;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    ParseResult parsed = ArgumentParser(std::getenv("ZORVI_WIRE_TRACE")).parse(arguments);
    // Installed before anything is printed, so a reader that goes away is a stop request, not
    // the end of the program.
    StopSignals stop;
    if (parsed.outcome != ParseResult::Outcome::Run)
        return OutputCheck(stop, stdout, stderr).finish(printWithoutRun(parsed), parsed.options.format);
    return runZorvictl(parsed.options, stop, stdout, stderr);
}
