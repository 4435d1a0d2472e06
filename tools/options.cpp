/*
 * Turns the argument words into an Options value, a request for help or one error message. parse()
 * walks the words once, storing option values and setting the others aside as positional, so
 * options may stand before or after the command. Only then does it check which options go
 * together, look up the command and check its arguments. The first problem found ends the parse,
 * so a single error is reported.
 */
#include "options.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// Serves both directions: parse() finds a command by name, commandName() a name by command. It is
// built on first use and never changed, so pointers to its names stay valid while the program runs
// normally.
const std::map<std::string, Command>& commandTable() {
    static const std::map<std::string, Command> table = {
        {"status", Command::Status},       {"info", Command::Info},         {"goto", Command::Goto},
        {"open", Command::Open},           {"close", Command::Close},       {"park", Command::Park},
        {"unpark", Command::Unpark},       {"home", Command::Home},         {"sync", Command::Sync},
        {"abort", Command::Abort},         {"port", Command::Port},         {"demo", Command::Demo},
        {"calibrate", Command::Calibrate}, {"settings", Command::Settings},
    };
    return table;
}

// Leaves the result's options at their defaults; only a Run result carries parsed ones.
ParseResult failure(std::string message) {
    ParseResult result;
    result.outcome = ParseResult::Outcome::Error;
    result.error = std::move(message);
    return result;
}

}  // namespace

const char* commandName(Command command) {
    // Must bind by reference: the pointer returned then belongs to the table's own key, not to a
    // copy that ends with the loop.
    for (const auto& [name, value] : commandTable()) {
        if (value == command) return name.c_str();
    }
    // For a command value that has no entry in the table.
    return "?";
}

// Only the exact text "1" turns tracing on; "0", "true" or an unset variable does not. The null
// test has to come first because strcmp needs a valid string.
ArgumentParser::ArgumentParser(const char* wireTraceVariable)
    : wireTraceFromEnvironment_(wireTraceVariable != nullptr && std::strcmp(wireTraceVariable, "1") == 0) {}

// Accepts only text that is a number from end to end, whatever the locale. "+90" and "12.5" pass;
// "12x" and "1e3" fail because parsing stops before the end, and "inf" fails the finiteness test.
// `value` may have been written even when the answer is false, as 12 is for "12x", so use it only
// on true.
bool ArgumentParser::readNumber(const std::string& text, double& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;  // from_chars takes no plus sign
    auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    return error == std::errc() && end == last && first != last && std::isfinite(value);
}

ParseResult ArgumentParser::parse(const std::vector<std::string>& arguments) const {
    Options options;
    // The environment only sets the starting value; --trace can turn tracing on but no option
    // turns it off.
    options.trace = wireTraceFromEnvironment_;
    bool simulateFlag = false;
    bool realFlag = false;
    std::vector<std::string> positional;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Takes the next word and moves the loop past it, so it is not examined again as an
        // option. Any word is taken, one with a leading dash included, which is how "--timeout -5"
        // gets as far as the number check.
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= arguments.size()) return false;
            out = arguments[++i];
            return true;
        };
        // Answers an empty string on success and the error message otherwise. arg still refers to
        // the option after value() has advanced i, so "--timeout abc" gives "--timeout: 'abc' is
        // not a number of seconds". The minimum itself is allowed.
        auto number = [&](double& out, double minimum, const char* what) -> std::string {
            std::string text;
            if (!value(text)) return arg + " needs a value";
            if (!readNumber(text, out) || out < minimum) return arg + ": '" + text + "' is not " + what;
            return {};
        };

        if (arg == "--help" || arg == "-h") {
            // Returns at once, so nothing after --help is checked; an error in a word before it is
            // still reported instead.
            ParseResult help;
            help.outcome = ParseResult::Outcome::Help;
            return help;
        } else if (arg == "--simulate") {
            simulateFlag = true;
        } else if (arg == "--real") {
            realFlag = true;
        } else if (arg == "--port") {
            // An empty name is refused because an empty portName later stands for --port not
            // having been given.
            if (!value(options.portName) || options.portName.empty()) return failure("--port needs a port name");
        } else if (arg == "--plugin") {
            if (!value(options.pluginPath)) return failure("--plugin needs a path");
        } else if (arg == "--config") {
            if (!value(options.configPath)) return failure("--config needs a path");
        } else if (arg == "--log") {
            if (!value(options.logFile)) return failure("--log needs a file name");
        } else if (arg == "--time-scale") {
            std::string error = number(options.timeScale, 0.0, "a positive number");
            if (!error.empty()) return failure(error);
            // number() lets the minimum of 0 through, so zero needs its own test: -1 is "not a
            // positive number", 0 "must be above 0".
            if (options.timeScale <= 0.0) return failure("--time-scale must be above 0");
            // Remembers that the option was used, even with a value equal to the default, for the
            // simulator-only check below.
            options.timeScaleGiven = true;
        } else if (arg == "--timeout") {
            std::string error = number(options.timeoutSeconds, 0.0, "a number of seconds");
            if (!error.empty()) return failure(error);
            if (options.timeoutSeconds <= 0.0) return failure("--timeout must be above 0");
        } else if (arg == "--dialog-timeout") {
            std::string error = number(options.dialogTimeoutSeconds, 0.0, "a number of seconds");
            if (!error.empty()) return failure(error);
            // Zero is accepted here, unlike for --timeout. The message spells the limit out, so
            // change it together with the constant.
            if (options.dialogTimeoutSeconds > kMaxDialogTimeoutSeconds)
                return failure("--dialog-timeout is at most 86400 seconds (a day)");
        } else if (arg == "--pace") {
            options.pace = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--log-events") {
            options.logEvents = true;
        } else if (double ignored = 0.0; arg.size() > 1 && arg[0] == '-' && !readNumber(arg, ignored)) {
            // Words that read as negative numbers do not come here but become positional, so "goto
            // -5" is told that '-5' is not an azimuth from 0 to 360, not that it is an unknown
            // option. A lone "-" is positional too.
            return failure("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }

    // Counts the kinds of source, not the words: --simulate given twice counts once and is
    // accepted.
    int sources = (simulateFlag ? 1 : 0) + (realFlag ? 1 : 0) + (options.portName.empty() ? 0 : 1);
    if (sources > 1) return failure("--simulate, --real and --port exclude one another");
    // At most one of these two assignments applies, as the check above has ruled out combinations;
    // with neither, the default source stands.
    if (realFlag) options.source = UnitSource::StoredPort;
    if (!options.portName.empty()) options.source = UnitSource::NamedPort;
    // Accepted silently they would suggest a real unit can be slowed down or sped up.
    if (options.source != UnitSource::Simulated && (options.pace || options.timeScaleGiven))
        return failure("--pace and --time-scale act on the simulator only, not with --real or --port");

    // Must precede the uses of positional[0] and the subtraction below, which would wrap round on
    // an empty list.
    if (positional.empty()) return failure("no command given");
    auto found = commandTable().find(positional[0]);
    if (found == commandTable().end()) return failure("unknown command '" + positional[0] + "'");
    options.command = found->second;

    const std::size_t extra = positional.size() - 1;
    switch (options.command) {
        case Command::Goto:
        case Command::Sync:
            if (extra != 1) return failure(positional[0] + " needs one azimuth in degrees");
            // The number test comes first so that the range is checked against a value really
            // read. Both ends are allowed, and 360 is kept as it is, not turned into 0.
            if (!readNumber(positional[1], options.azimuth) || options.azimuth < 0.0 || options.azimuth > 360.0)
                return failure(positional[0] + ": '" + positional[1] + "' is not an azimuth from 0 to 360");
            break;
        case Command::Port:
            if (extra > 1) return failure("port takes at most one port name");
            if (extra == 1) {
                options.portArgument = positional[1];
                // Separates a plain "port", which shows the stored name, from a name that was
                // given, even an empty one.
                options.portArgumentGiven = true;
            }
            break;
        default:
            // Covers every command without a case above, so a new command that takes an argument
            // needs its own case.
            if (extra != 0) return failure(positional[0] + " takes no arguments");
            break;
    }

    // Reached only when all checks have passed, so a Run result holds a known command with
    // arguments that fit it.
    ParseResult result;
    result.outcome = ParseResult::Outcome::Run;
    result.options = options;
    return result;
}

// A string literal, so the pointer stays valid and the caller frees nothing. The text repeats
// defaults, limits, host codes and exit statuses that the code defines elsewhere; a change there
// must be made here by hand.
const char* ArgumentParser::usage() {
    return R"(usage: zorvictl [options] COMMAND [ARGUMENT]

Loads the ZorviDome plug-in as an observatory host does and drives a Zorvi rotation drive unit
through it: the simulator (the default) or a real unit on a serial port.

Commands:
  status          link, show azimuth, elevation and shutter as the host sees them, unlink
  info            link, show the device and driver texts (firmware and model from the unit)
  goto AZ         turn the dome to azimuth AZ (degrees, 0 to 360) and wait until it arrives
  open | close    open or close the shutter and wait for it
  park | unpark   close the shutter and park the dome / open it and unpark
  home            find the home position
  sync AZ         declare AZ as the dome's present azimuth
  abort           stop every motion
  port [NAME]     show the stored serial port, or store NAME (no link; never the simulator's file)
  demo            a whole session: link, info, goto 90, open, goto 270, close, park, unpark,
                  home, unlink
  calibrate       run an encoder calibration through the settings dialog's logic (no window)
                  and print the new ticks per revolution
  settings        open the settings dialog in a window (needs the Qt build)

Where the unit is:
  --simulate      start the simulated unit on a pseudo-terminal for this run (the default)
  --real          drive the real unit at the stored port
  --port NAME     store NAME as the port and drive the real unit there

Options:
  --plugin PATH       the plug-in library to load (default: the one built beside zorvictl)
  --config PATH       the settings file (default: ~/.config/zorvidome/ZorviDome.ini, and
                      ZorviDome-sim.ini beside it for simulated runs, so the real port is kept)
  --time-scale X      simulated time runs X times faster than real time (default 10;
                      simulator only)
  --pace              the simulator sends bytes at real 115200-baud wire speed (simulator
                      only)
  --trace             print every byte sent and received, with a time stamp (also
                      ZORVI_WIRE_TRACE=1)
  --log-events        write the driver's event log to stderr for this run
  --log FILE          append the driver's event log to FILE for this run (with either, the
                      settings dialog's OK keeps the stored event log setting unless its box
                      is unticked)
  --timeout SEC       give up on a motion that has not completed after SEC seconds (default 180)
  --dialog-timeout SEC  close the settings window with Cancel after SEC seconds, at most 86400
                      (for unattended use)
  --help              this text

Ctrl-C (or SIGTERM) stops the dome and unlinks; in the settings window it acts as Cancel. A
command not yet sent when it comes is not sent. A second Ctrl-C ends zorvictl at once.

Exit status: 0 done; 1 the driver reported a failure (the message names the host code:
200 the serial port cannot be opened, 206 a command failed, 215 not linked, 211 no dialog);
2 a usage error; 3 a motion did not complete in time; 4 could not be started: the simulator, the
plug-in, the log file or the window; 130 interrupted (Ctrl-C, SIGTERM, or the reader of the
output went away).
)";
}
