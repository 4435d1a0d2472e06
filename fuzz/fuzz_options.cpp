// zorvictl's command line: arguments split at NUL bytes, read by the parser with its command
// and option tables. Whatever the arguments, the parser answers; what it lets run is what the
// rest of the program relies on: a command from the table, an azimuth as the wire carries it,
// times and a port name inside their limits.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "contract/contractnames.h"
#include "fuzz/fuzzsupport.h"
#include "zorvictl/commands.h"
#include "zorvictl/options.h"

namespace {

bool fromTheTable(const CommandSpec* command) {
    for (const CommandSpec& spec : commandTable())
        if (&spec == command) return true;
    return false;
}

// An azimuth as the wire carries it: in [0, 360), one decimal place, never -0.
void checkAzimuth(const Options& o) {
    FUZZ_CHECK(o.azimuth >= 0.0 && o.azimuth < 360.0 && !std::signbit(o.azimuth));
    FUZZ_CHECK(std::fabs(o.azimuth * 10.0 - std::round(o.azimuth * 10.0)) < 1e-6);
}

void checkTimes(const Options& o) {
    FUZZ_CHECK(o.timeScale > 0.0 && std::isfinite(o.timeScale));
    FUZZ_CHECK(o.timeoutSeconds > 0.0 && std::isfinite(o.timeoutSeconds));
    FUZZ_CHECK(o.dialogTimeoutSeconds >= 0.0 && o.dialogTimeoutSeconds <= ArgumentParser::maxDialogTimeoutSeconds);
}

// A port name inside the driver's limit, given exactly when a named port is the unit, and the
// simulator's own options only with the simulator.
void checkUnit(const Options& o) {
    FUZZ_CHECK(o.portName.size() <= ZorviNames::MaxPortNameLength);
    FUZZ_CHECK((o.source == UnitSource::NamedPort) == !o.portName.empty());
    if (o.portArgumentGiven) FUZZ_CHECK(ArgumentParser::checkPortName(o.portArgument).empty());
    if (o.source != UnitSource::Simulated) FUZZ_CHECK(!o.pace && !o.timeScaleGiven);
}

void checkRunnable(const Options& o) {
    FUZZ_CHECK(fromTheTable(o.command));
    checkAzimuth(o);
    checkTimes(o);
    checkUnit(o);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte says whether ZORVI_WIRE_TRACE is set, and to what.
    const char* wireTrace = nullptr;
    if (size > 0) {
        wireTrace = data[0] % 3 == 0 ? nullptr : (data[0] % 3 == 1 ? "1" : "0");
        ++data;
        --size;
    }
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }
    if (size == 0) arguments.clear();

    const ParseResult result = ArgumentParser(wireTrace).parse(arguments);
    switch (result.outcome) {
        case ParseResult::Outcome::Run: checkRunnable(result.options); break;
        case ParseResult::Outcome::Error: FUZZ_CHECK(!result.error.empty()); break;
        case ParseResult::Outcome::Help:
        case ParseResult::Outcome::Version:
        case ParseResult::Outcome::Completion: FUZZ_CHECK(result.error.empty()); break;
    }
    return 0;
}
