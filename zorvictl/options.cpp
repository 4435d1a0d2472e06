/*
 * Turns the command line into Options and writes the --help text from the same option table. The
 * arguments are read in order: the row of an option writes into an OptionState, while other words
 * are kept aside as the command and its argument. Once all are read, the unit source is chosen and
 * then the command is checked, unless an option such as --help has already settled the outcome.
 * Errors travel as strings in which empty means success, and the first one ends the parsing.
 */
#include "zorvictl/options.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>

#include "contract/hostcodes.h"
#include "contract/zorviversion.h"
#include "host/hostresultcodes.h"
#include "hostcore/azimuth.h"
#include "hostcore/portsetting.h"
#include "hostcore/unitoptions.h"
#include "zorvictl/commands.h"

// What the options have said so far, before the command is looked at.
struct OptionState {
    Options options;
    // Both flags are kept as given and not folded into options.source at once, so that
    // chooseUnitSource() sees them together, in whatever order they came.
    bool simulate = false;
    bool real = false;
    // --help and --version end the reading there: what follows them no longer matters.
    std::optional<ParseResult::Outcome> answer;
};

namespace {

using Group = OptionSpec::Group;
using Error = std::string;

// Where the plug-in and the settings are looked for by default.
#ifdef _WIN32
constexpr const char* pluginHelp =
    "the plug-in library to load (default: ZorviDome.dll beside zorvictl.exe;\nsrc\\ZorviDome.dll in its build tree)";
constexpr const char* configHelp =
    "the settings file (default: %APPDATA%\\zorvidome\\ZorviDome.ini, and\nZorviDome-sim.ini beside it for "
    "simulated runs, so the real port is kept)";
#else
constexpr const char* pluginHelp =
    "the plug-in library to load (default: lib/zorvidome/libZorviDome.so in\nthe prefix zorvictl is installed "
    "under, so /usr/lib/zorvidome/ for\n/usr/bin/zorvictl; src/libZorviDome.so in its build tree)";
constexpr const char* configHelp =
    "the settings file (default: ~/.config/zorvidome/ZorviDome.ini, and\nZorviDome-sim.ini beside it for "
    "simulated runs, so the real port is kept)";
#endif

// Refuses an empty value and leaves the field as it was. "--plugin=" thus gives "--plugin needs a
// path", the same words as a --plugin with nothing after it.
Error setText(std::string& field, const std::string& value, const std::string& option, const char* words) {
    if (value.empty()) return option + " needs " + words;
    field = value;
    return {};
}

// A number of at least `minimum` (above it when `above`); the error names the option.
Error setNumber(double& field, const std::string& value, const std::string& option, const char* words, double minimum,
                bool above) {
    double number = 0.0;
    if (!ArgumentParser::readNumber(value, number) || number < minimum)
        return option + ": '" + value + "' is not " + words;
    // Only the minimum itself gets this far and fails: with --timeout, -1 is already refused above
    // as not a number of seconds, while 0 is told that it must be above 0. The text names 0, so
    // `above` goes with a minimum of 0. --dialog-timeout passes false and so accepts 0.
    if (above && number <= minimum) return option + " must be above 0";
    field = number;
    return {};
}

// The names are compared exactly, so "JSON" is refused. The field keeps its value on an error.
Error setFormat(OutputFormat& field, const std::string& value) {
    if (value == "text")
        field = OutputFormat::Text;
    else if (value == "kv")
        field = OutputFormat::Kv;
    else if (value == "json")
        field = OutputFormat::Json;
    else
        return "--format: '" + value + "' is none of text, kv, json";
    return {};
}

// Where the unit is: the simulator, or the real one at the stored or a given port.
std::vector<OptionSpec> unitOptions() {
    using S = OptionState;
    // The lambdas in these tables capture nothing, since OptionSpec::apply is a plain function
    // pointer; what they change, they change through the state. A flag is called with an empty
    // value.
    return {
        {"--simulate", nullptr, nullptr, nullptr, Group::Unit,
         "start the simulated unit on a pseudo-terminal for this run (the default)",
         [](S& s, const std::string&) {
             s.simulate = true;
             return Error();
         }},
        {"--real", nullptr, nullptr, nullptr, Group::Unit, "drive the real unit at the stored port",
         [](S& s, const std::string&) {
             s.real = true;
             return Error();
         }},
        {"--port", nullptr, "NAME", "a port name", Group::Unit,
         "drive the real unit at NAME, and store NAME as the port once the link\nthrough it has worked",
         [](S& s, const std::string& v) {
             // An empty portName is also what Options starts with, so an accepted "--port=" could
             // not be told from a run without --port.
             if (v.empty()) return Error("--port needs a port name");
             if (Error why = ArgumentParser::checkPortName(v); !why.empty()) return "--port: " + why;
             s.options.portName = v;
             return Error();
         }},
    };
}

// How the run goes: the plug-in and settings it uses, its output, its times and its logs.
std::vector<OptionSpec> runOptions() {
    using S = OptionState;
    return {
        {"--plugin", nullptr, "PATH", "a path", Group::General, pluginHelp,
         [](S& s, const std::string& v) { return setText(s.options.pluginPath, v, "--plugin", "a path"); }},
        {"--config", nullptr, "PATH", "a path", Group::General, configHelp,
         [](S& s, const std::string& v) { return setText(s.options.configPath, v, "--config", "a path"); }},
        {"--format", nullptr, "FORMAT", "text, kv or json", Group::General,
         "how data and errors are printed: text (for a person, the default), kv\n(key=value lines) or json (one "
         "object per line)",
         [](S& s, const std::string& v) { return setFormat(s.options.format, v); }},
        {"--time-scale", nullptr, "X", "a value", Group::General,
         "simulated time runs X times faster than real time (default 10;\nsimulator only)",
         [](S& s, const std::string& v) {
             // Tells "--time-scale 10" from the default of 10, which chooseSource() has to know.
             // It is set before the value is checked, which does no harm because a bad value ends
             // the parsing.
             s.options.timeScaleGiven = true;
             return setNumber(s.options.timeScale, v, "--time-scale", "a positive number", 0.0, true);
         }},
        {"--pace", nullptr, nullptr, nullptr, Group::General,
         "the simulator sends bytes at real 115200-baud wire speed (simulator\nonly)",
         [](S& s, const std::string&) {
             s.options.pace = true;
             return Error();
         }},
        {"--trace", nullptr, nullptr, nullptr, Group::General,
         "print every byte sent and received, with a time stamp (also\nZORVI_WIRE_TRACE=1)",
         [](S& s, const std::string&) {
             s.options.trace = true;
             return Error();
         }},
        {"--log-events", nullptr, nullptr, nullptr, Group::General,
         "write the driver's event log to stderr for this run",
         [](S& s, const std::string&) {
             s.options.logEvents = true;
             return Error();
         }},
        {"--log", nullptr, "FILE", "a file name", Group::General,
         "append the driver's event log to FILE for this run (with either, the\nsettings dialog's OK keeps the "
         "stored event log setting unless its box\nis unticked)",
         [](S& s, const std::string& v) { return setText(s.options.logFile, v, "--log", "a file name"); }},
        {"--timeout", nullptr, "SEC", "a number of seconds", Group::General,
         "give up on a motion that has not completed after SEC seconds (default 180)",
         [](S& s, const std::string& v) {
             // Tells a typed "--timeout 180" from the default of the same value.
             s.options.timeoutGiven = true;
             return setNumber(s.options.timeoutSeconds, v, "--timeout", "a number of seconds", 0.0, true);
         }},
        {"--report", nullptr, "PATH", "a path", Group::General,
         "where conform writes its report with --format=json (default:\nzorvictl-conform.json in the current folder)",
         [](S& s, const std::string& v) { return setText(s.options.reportPath, v, "--report", "a path"); }},
        {"--dialog-timeout", nullptr, "SEC", "a number of seconds", Group::General,
         "close the settings window with Cancel after SEC seconds, at most 86400\n(for unattended use)",
         [](S& s, const std::string& v) {
             Error error =
                 setNumber(s.options.dialogTimeoutSeconds, v, "--dialog-timeout", "a number of seconds", 0.0, false);
             // The limit is tested after setNumber() has stored the number: 86400 passes, and
             // 86401 gives an error although the field already holds it.
             if (error.empty() && s.options.dialogTimeoutSeconds > ArgumentParser::maxDialogTimeoutSeconds)
                 return Error("--dialog-timeout is at most 86400 seconds (a day)");
             return error;
         }},
    };
}

// What the program says of itself instead of running.
std::vector<OptionSpec> programOptions() {
    using S = OptionState;
    return {
        {"--help", "-h", nullptr, nullptr, Group::General, "this text",
         [](S& s, const std::string&) {
             s.answer = ParseResult::Outcome::Help;
             return Error();
         }},
        {"--version", "-V", nullptr, nullptr, Group::General, "the version of zorvictl",
         [](S& s, const std::string&) {
             s.answer = ParseResult::Outcome::Version;
             return Error();
         }},
        {"--bash-completion", nullptr, nullptr, nullptr, Group::General,
         "print the bash completion script (installed with zorvictl)",
         [](S& s, const std::string&) {
             s.answer = ParseResult::Outcome::Completion;
             return Error();
         }},
    };
}

}  // namespace

// The table is built on the first call and never changed afterwards, so the pointers findOption()
// returns into it stay valid for the rest of the run.
const std::vector<OptionSpec>& optionTable() {
    static const std::vector<OptionSpec> table = [] {
        std::vector<OptionSpec> all = unitOptions();
        // The braced list keeps both temporary vectors alive for the whole loop. Their rows follow
        // those of unitOptions(), which fixes the order within each group in the help.
        for (const std::vector<OptionSpec>& part : {runOptions(), programOptions()})
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }();
    return table;
}

namespace {

// Only whole names match: "--time" finds nothing although --timeout exists. The short name is
// tested for null first, because a std::string must not be compared with a null pointer.
const OptionSpec* findOption(const std::string& name) {
    for (const OptionSpec& spec : optionTable())
        if (name == spec.name || (spec.shortName && name == spec.shortName)) return &spec;
    return nullptr;
}

// The command line read in order: options (with their values) taken into the state, everything
// else kept for the command.
class CommandLineReader {
public:
    // Keeps references only, so the arguments and the state must outlive the reader.
    CommandLineReader(const std::vector<std::string>& arguments, OptionState& state)
        : arguments(arguments), state(state) {}

    // The first error, or empty once every argument is read or --help or --version was met.
    Error read() {
        // An answer stops the loop right after its own option, so the order decides: "--help
        // --bogus" shows the help, while "--bogus --help" fails on --bogus.
        for (next = 0; next < arguments.size() && !state.answer;) {
            const std::string& arg = arguments[next++];
            // Only the first "--" is dropped. Everything after it is positional, a second "--"
            // included.
            if (!optionsEnded && arg == "--") {
                optionsEnded = true;
            } else if (!optionsEnded && looksLikeOption(arg)) {
                if (Error error = readOption(arg); !error.empty()) return error;
            } else {
                // Options may stand between the command and its argument: "goto --timeout 10 90"
                // leaves "goto" and "90" here.
                positionalArguments.push_back(arg);
            }
        }
        return {};
    }

    const std::vector<std::string>& positional() const { return positionalArguments; }

private:
    // A negative number is an argument, so that "sync -1" is refused for its azimuth.
    static bool looksLikeOption(const std::string& arg) {
        double ignored = 0.0;
        // A lone "-" is positional too, being too short for an option. "-5x" is not a number, so
        // it counts as an option and is refused as unknown.
        return arg.size() > 1 && arg[0] == '-' && !ArgumentParser::readNumber(arg, ignored);
    }

    Error readOption(const std::string& arg) {
        // Only a long option can carry a joined value. For "--timeout=10" `equals` is 9, which
        // gives the name "--timeout" and the value "10". Without '=' it is npos, and substr()
        // below then takes the whole argument as the name, so "-h=1" is looked up as it stands and
        // not found.
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const OptionSpec* spec = findOption(name);
        if (!spec) return "unknown option " + name;
        if (!spec->valueName) {
            // The '=' alone is enough for the error, so "--real=" is refused as well as
            // "--real=1".
            if (equals != std::string::npos) return name + " takes no value";
            return spec->apply(state, {});
        }
        // The split is at the first '=', so later ones belong to the value: "--log=a=b" names the
        // file "a=b".
        if (equals != std::string::npos) return spec->apply(state, arg.substr(equals + 1));
        if (next >= arguments.size()) return name + " needs " + spec->valueWords;
        // The next argument is taken whatever it looks like: "--log --trace" logs to a file named
        // "--trace". This also lets "--timeout -1" reach the check of its number.
        return spec->apply(state, arguments[next++]);
    }

    const std::vector<std::string>& arguments;
    OptionState& state;
    // Index of the first argument not yet read. read() steps over the option and readOption() over
    // a value that follows it, so that a value is not read again as an option or a command word.
    std::size_t next = 0;
    bool optionsEnded = false;
    std::vector<std::string> positionalArguments;
};

// Which unit the run drives, from --simulate, --real and --port.
Error chooseSource(OptionState& state) {
    Options& options = state.options;
    // --pace and --time-scale both concern the simulator only and go in as one flag. For the time
    // scale the "given" mark is used, as its value is never empty. This needs the whole command
    // line to have been read.
    UnitFlags flags{state.simulate, state.real, options.portName, options.pace || options.timeScaleGiven};
    return chooseUnitSource(flags, options.source);
}

Error readAzimuth(const std::string& command, const std::vector<std::string>& arguments, double& azimuth) {
    if (arguments.size() != 1) return command + " needs one azimuth in degrees";
    double value = 0.0;
    // The range is judged on the number as typed, before it is brought into wire form: 360 is
    // accepted and 360.04 is not. `azimuth` is written only when the argument is good.
    if (!ArgumentParser::readNumber(arguments[0], value) || value < 0.0 || value > 360.0)
        return command + ": '" + arguments[0] + "' is not an azimuth from 0 to 360";
    azimuth = ::wireAzimuth(value);
    return {};
}

// The command and its arguments, checked against the command's row.
Error readCommand(const std::vector<std::string>& positional, Options& options) {
    if (positional.empty()) return "no command given";
    const std::string& name = positional[0];
    // Stays null for an unknown command, so options.command may be followed only after the test
    // below.
    options.command = findCommand(name);
    if (!options.command) return "unknown command '" + name + "'";
    const std::vector<std::string> arguments(positional.begin() + 1, positional.end());
    switch (options.command->argument) {
        case ArgumentForm::Azimuth: return readAzimuth(name, arguments, options.azimuth);
        case ArgumentForm::OptionalPortName:
            if (arguments.size() > 1) return name + " takes at most one port name";
            // portArgumentGiven stays false here, which separates a request to show the stored
            // port from one that names a port.
            if (arguments.empty()) return {};
            if (Error why = ArgumentParser::checkPortName(arguments[0]); !why.empty()) return name + ": " + why;
            options.portArgument = arguments[0];
            options.portArgumentGiven = true;
            return {};
        // Leaves the switch for the shared test below, which refuses any argument; the other forms
        // return from their own case.
        case ArgumentForm::None: break;
    }
    if (!arguments.empty()) return name + " takes no arguments";
    return {};
}

ParseResult outcome(ParseResult::Outcome kind, Options options = {}, std::string error = {}) {
    ParseResult result;
    result.outcome = kind;
    result.options = std::move(options);
    result.error = std::move(error);
    return result;
}

void appendHelp(std::string& text, const std::string& label, const char* help, std::size_t column) {
    text += "  " + label;
    // The label has two spaces before it, and the rest is filled up to `column`: "--simulate" at
    // column 18 takes 12 characters and gets 6 spaces. A label that reaches the column still gets
    // one space. The comparison comes before the subtraction because the sizes are unsigned and
    // would wrap around.
    text.append(label.size() + 2 < column ? column - label.size() - 2 : 1, ' ');
    for (const char* c = help; *c; ++c) {
        text += *c;
        // The help strings set their own line breaks; only the indent is added here, so that later
        // lines start under the first.
        if (*c == '\n') text.append(column, ' ');
    }
    text += '\n';
}

// `words` as lines of at most `width` characters, broken at spaces.
void appendWrapped(std::string& text, const std::string& words, std::size_t width) {
    // The width is counted from here, so `text` has to end with a line break when this is called.
    std::size_t lineStart = text.size();
    std::size_t at = 0;
    while (at < words.size()) {
        std::size_t end = words.find(' ', at);
        if (end == std::string::npos) end = words.size();
        const std::string word = words.substr(at, end - at);
        // The 1 is the space before the word. With a width of 10, "abcd efgh ij" breaks before
        // "ij", since 9 + 1 + 2 is over 10. A word longer than the width is not split: it gets a
        // line to itself, and the first test keeps an empty line from coming before it.
        if (text.size() > lineStart && text.size() - lineStart + 1 + word.size() > width) {
            text += '\n';
            lineStart = text.size();
        } else if (text.size() > lineStart) {
            text += ' ';
        }
        text += word;
        at = end + 1;
    }
    text += '\n';
}

// Gives "-h, --help" for an option with a short name and "--timeout SEC" for one with a value.
std::string optionLabel(const OptionSpec& spec) {
    std::string label = spec.shortName ? std::string(spec.shortName) + ", " + spec.name : std::string(spec.name);
    if (spec.valueName) label += std::string(" ") + spec.valueName;
    return label;
}

}  // namespace

// Only the exact text "1" turns the trace on; "0", "true" or an empty value do not. The result is
// kept, not the pointer.
ArgumentParser::ArgumentParser(const char* wireTraceVariable)
    : wireTraceFromEnvironment(wireTraceVariable != nullptr && std::strcmp(wireTraceVariable, "1") == 0) {}

bool ArgumentParser::readNumber(const std::string& text, double& value) { return readDecimal(text, value); }

std::string ArgumentParser::checkPortName(const std::string& name) { return portNameProblem(name); }

ParseResult ArgumentParser::parse(const std::vector<std::string>& arguments) const {
    OptionState state;
    // Set before the options are read. --trace can only turn the trace on, so nothing on the
    // command line undoes the environment variable.
    state.options.trace = wireTraceFromEnvironment;
    CommandLineReader reader(arguments, state);
    Error error = reader.read();
    // The options read so far go along with the error, so the caller knows a --format that came
    // before the faulty argument, but not one after it.
    if (!error.empty()) return outcome(ParseResult::Outcome::Error, state.options, error);
    // Comes before the checks of source and command, so --help works without a command and even
    // after an unknown one.
    if (state.answer) return outcome(*state.answer, state.options);
    error = chooseSource(state);
    // Runs only when the source was accepted, so a conflict between the unit options is reported
    // before a mistake in the command.
    if (error.empty()) error = readCommand(reader.positional(), state.options);
    if (!error.empty()) return outcome(ParseResult::Outcome::Error, state.options, error);
    return outcome(ParseResult::Outcome::Run, state.options);
}

std::string ArgumentParser::version() { return std::string("zorvictl ") + ZorviVersion::Text; }

std::string ArgumentParser::usage() {
    std::string text =
        "Usage: zorvictl [options] COMMAND [ARGUMENT]\n\n"
        "Loads the ZorviDome plug-in as an observatory host does and drives a Zorvi rotation drive unit\n"
        "through it: the simulator (the default) or a real unit on a serial port.\n\nCommands:\n";
    for (const CommandSpec& spec : commandTable()) appendHelp(text, spec.usage, spec.help, 18);
    text += "\nWhere the unit is:\n";
    for (const OptionSpec& spec : optionTable())
        if (spec.group == Group::Unit) appendHelp(text, optionLabel(spec), spec.help, 18);
    text += "\nOptions:\n";
    // These labels need a wider column: the longest, "--dialog-timeout SEC", takes 22 characters
    // with its indent, which leaves two spaces before the help.
    for (const OptionSpec& spec : optionTable())
        if (spec.group == Group::General) appendHelp(text, optionLabel(spec), spec.help, 24);
    // This text is printed as it stands, without wrapping. Its first line break makes the empty
    // line after the options.
    text += R"(
An option's value may follow it (--timeout 10) or be joined to it (--timeout=10); "--" ends the
options. Data goes to standard output; what zorvictl says about the run (the simulator's port,
linking, errors) goes to standard error.

Ctrl-C, SIGTERM, a hang-up (SIGHUP) or a reader that went away (SIGPIPE) stops the dome and
unlinks; in the settings window it acts as Cancel. A command not yet sent when it comes is not
sent. A second Ctrl-C does not skip the STOP; Ctrl-\ (SIGQUIT) ends zorvictl at once, STOP or not.

)";
    // The host codes in the words the failure messages use, so the two never disagree.
    std::string status = "Exit status: 0 done; 1 the driver reported a failure (the message names the host code:";
    const int codes[] = {HostResult::PortOpenFailed, HostResult::CommandFailed, HostResult::NotLinked,
                         HostResult::NoDialog};
    // A comma follows each code but the last, which closes the bracket opened above; a code added
    // to the array needs no other change here.
    for (std::size_t i = 0; i < std::size(codes); ++i)
        status +=
            " " + std::to_string(codes[i]) + " " + hostCodeMeaning(codes[i]) + (i + 1 < std::size(codes) ? "," : ");");
    // The exit statuses are typed out as numbers here, so a change to the ExitStatus values has to
    // be made in this text too.
    status += " 2 a usage error; 3 a motion did not complete in time; 4 could not be started: the simulator, the "
              "plug-in, the log file or the window; 5 a stop was not confirmed: the dome may still be moving; 6 "
              "standard output, standard error or the "
              "log file could not be written (a motion under way was stopped); 130 interrupted (Ctrl-C, SIGTERM, "
              "SIGHUP, or the reader of the output went away).";
    // Wrapped only once complete, because the length of the host code meanings is not known here.
    appendWrapped(text, status, 98);
    return text;
}
