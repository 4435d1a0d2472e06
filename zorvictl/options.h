#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hostcore/unitsource.h"
#include "zorvictl/outputformat.h"

struct CommandSpec;

// Everything a run of zorvictl was asked to do.
struct Options {
    const CommandSpec* command = nullptr;  // a row of the command table
    double azimuth = 0.0;                  // goto and sync, already as the wire carries it: [0, 360), one decimal
    std::string portArgument;              // port NAME; empty shows the stored one
    bool portArgumentGiven = false;

    UnitSource source = UnitSource::Simulated;
    std::string portName;  // --port
    std::string pluginPath;
    std::string configPath;
    OutputFormat format = OutputFormat::Text;
    double timeScale = 10.0;
    bool timeScaleGiven = false;
    bool pace = false;
    bool trace = false;
    bool logEvents = false;
    std::string logFile;
    double timeoutSeconds = 180.0;
    bool timeoutGiven = false;
    std::string reportPath;             // conform's report file for --format=json
    double dialogTimeoutSeconds = 0.0;  // 0: the settings window stays until the user closes it
};

struct ParseResult {
    enum class Outcome {
        Run,
        Help,
        Version,
        Completion,  // --bash-completion
        Error
    };
    Outcome outcome = Outcome::Error;
    Options options;
    std::string error;
};

struct OptionState;

// One option of the command line. Options that take a value take it as the next argument or
// after '=' in the same one ("--timeout 10", "--timeout=10"); flags take none.
struct OptionSpec {
    enum class Group {
        Unit,     // where the unit is
        General,  // everything else
    };
    const char* name;        // "--timeout"
    const char* shortName;   // "-h", or null
    const char* valueName;   // "SEC" for an option that takes a value, null for a flag
    const char* valueWords;  // "a number of seconds": what a missing value should have been
    Group group;
    const char* help;  // lines of --help; later lines begin with a line break
    // Takes the option into the state; the error text, or empty when it was fine.
    std::string (*apply)(OptionState& state, const std::string& value);
};

// The options in the order --help lists them.
const std::vector<OptionSpec>& optionTable();

// Turns the command line into Options. Numbers are read the same way in every locale, since a
// user's decimal comma must not silently turn 123.4 into 123.
class ArgumentParser {
public:
    // `wireTraceVariable` is the value of ZORVI_WIRE_TRACE (null when unset): "1" is the same as
    // --trace, decided here so that everything that follows the trace flag follows it too.
    explicit ArgumentParser(const char* wireTraceVariable = nullptr);

    ParseResult parse(const std::vector<std::string>& arguments) const;
    // The whole --help text, commands and options from their tables.
    static std::string usage();
    // "zorvictl 1.31", the one project version.
    static std::string version();

    // The longest --dialog-timeout: a day keeps the time-out in milliseconds far inside an int.
    static constexpr double maxDialogTimeoutSeconds = 86400.0;

    // Reads a decimal number without exponent, in any locale; false for anything else.
    static bool readNumber(const std::string& text, double& value);
    // Empty when `name` can be a port name; else why not.
    static std::string checkPortName(const std::string& name);

private:
    bool wireTraceFromEnvironment;
};
