/*
 * Turns the argument list into ProgramOptions and builds the help text from the same table. Each
 * OptionRow holds an option's names, its help and a function that writes one value into State;
 * parseProgramOptions finds the row for an argument, hands it the value and stops at the first
 * error or once --help or --version has been read. The flags that choose the unit are gathered in
 * State.unit and go to chooseUnitSource only after the last argument. A new option needs a row
 * and, as a rule, a field to write to, but no change to the parser.
 */
#include "alpaca/programoptions.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cstring>
#include <functional>

#include "contract/zorviversion.h"
#include "hostcore/portsetting.h"
#include "hostcore/unitoptions.h"

namespace {

// What differs by system: where the simulator runs, and where the plug-in and the settings are.
#ifdef _WIN32
constexpr const char* simulateHelp = "serve the simulated unit, run inside the program (the default)";
// Help lines are broken by hand: programUsage does not wrap them, it only indents what follows a
// line break.
constexpr const char* portHelp =
    "serve the real unit at NAME (a COM port, or tcp://HOST:PORT), and store\nNAME as the port once a link through "
    "it has worked";
constexpr const char* pluginHelp = "the plug-in library to load (default: ZorviDome.dll beside zorvi-alpaca.exe)";
constexpr const char* configHelp =
    "the settings file (default: %APPDATA%\\zorvidome\\ZorviDome.ini, and\nZorviDome-sim.ini beside it for the "
    "simulator), which also keeps the\ndome's UniqueID";
#else
constexpr const char* simulateHelp = "serve the simulated unit, started on a pseudo-terminal (the default)";
constexpr const char* portHelp =
    "serve the real unit at NAME (a tty, or tcp://HOST:PORT), and store NAME\nas the port once a link through "
    "it has worked";
constexpr const char* pluginHelp =
    "the plug-in library to load (default: lib/zorvidome/libZorviDome.so in\nthe prefix zorvi-alpaca is installed "
    "under)";
constexpr const char* configHelp =
    "the settings file (default: ~/.config/zorvidome/ZorviDome.ini, and\nZorviDome-sim.ini beside it for the "
    "simulator), which also keeps the\ndome's UniqueID";
#endif

// What the rows write to while the arguments are read. The options are copied to the ProgramParse
// only when the outcome is Run, so an error, --help or --version hands out the defaults, not
// half-read choices.
struct State {
    ProgramOptions options;
    UnitFlags unit;
    ProgramParse::Outcome answer = ProgramParse::Outcome::Run;
};

using Error = std::string;

// One option, for the parser and the help alike. valueName does two jobs: it is the word shown
// after the option, and its being set makes the parser demand a value.
struct OptionRow {
    const char* name;
    const char* shortName;
    const char* valueName;  // null for a flag
    const char* help;       // later lines begin with a line break
    // Gets the value, empty for a flag, and answers the error; an empty text means success.
    std::function<Error(State&, const std::string&)> apply;
};

// `option` only opens the error text, so one check serves both --discovery and the port part of
// --listen. `port` is left as it was on failure.
Error readPort(const std::string& option, const std::string& text, std::uint16_t& port) {
    double value = 0.0;
    // The range is tested before the cast, so a number too large for an int does not reach it. The
    // last test refuses fractions: 80.5 casts to 80, which differs, while 80 passes.
    if (!readDecimal(text, value) || value < 0.0 || value > 65535.0 || value != static_cast<int>(value))
        return option + ": '" + text + "' is no port number from 0 to 65535";
    port = static_cast<std::uint16_t>(value);
    return {};
}

// What to serve: the unit, the plug-in that drives it and its settings.
std::vector<OptionRow> unitRows() {
    return {
        {"--simulate", nullptr, nullptr, simulateHelp,
         [](State& s, const std::string&) {
             s.unit.simulate = true;
             return Error();
         }},
        {"--real", nullptr, nullptr, "serve the real unit at the stored port",
         [](State& s, const std::string&) {
             s.unit.real = true;
             return Error();
         }},
        {"--port", nullptr, "NAME", portHelp,
         [](State& s, const std::string& v) {
             if (const std::string why = portNameProblem(v); !why.empty()) return "--port: " + why;
             s.unit.portName = v;
             return Error();
         }},
        {"--plugin", nullptr, "PATH", pluginHelp,
         [](State& s, const std::string& v) {
             s.options.pluginPath = v;
             return v.empty() ? Error("--plugin needs a path") : Error();
         }},
        {"--config", nullptr, "PATH", configHelp,
         [](State& s, const std::string& v) {
             s.options.configPath = v;
             return v.empty() ? Error("--config needs a path") : Error();
         }},
        {"--time-scale", nullptr, "X",
         "simulated time runs X times faster than real time (default 10;\nsimulator only)",
         [](State& s, const std::string& v) {
             s.unit.simulatorOnly = true;
             // readDecimal writes straight into the options. A refused value goes no further,
             // because the error ends the parse and State is dropped.
             if (!readDecimal(v, s.options.timeScale) || s.options.timeScale <= 0.0)
                 return "--time-scale: '" + v + "' is not a positive number";
             return Error();
         }},
    };
}

// How to serve it, and the answers that end the program at once.
std::vector<OptionRow> serverRows() {
    return {
        {"--listen", nullptr, "HOST:PORT",
         "where the HTTP API listens (default 127.0.0.1:11111; 0.0.0.0:11111 for\nevery IPv4 address, [::]:11111 "
         "for every address; port 0 picks a\nfree one)",
         [](State& s, const std::string& v) {
             // readListenAddress does not know the option's name, so it is added here: port 70000
             // gives "--listen: the port: '70000' is no port number from 0 to 65535".
             const Error why = readListenAddress(v, s.options.address, s.options.httpPort);
             return why.empty() ? why : "--listen: " + why;
         }},
        {"--discovery", nullptr, "PORT", "the UDP port discovery answers on (default 32227; 0 for no discovery)",
         [](State& s, const std::string& v) { return readPort("--discovery", v, s.options.discoveryPort); }},
        {"--poll-ms", nullptr, "MS",
         "how often the unit is polled, in milliseconds (default 250, from 50 to\n2000); a state older than two "
         "periods is not served",
         [](State& s, const std::string& v) {
             double ms = 0.0;
             if (!readDecimal(v, ms) || ms < 50.0 || ms > 2000.0)
                 return "--poll-ms: '" + v + "' is no number of milliseconds from 50 to 2000";
             // Given in milliseconds but kept in seconds: 250 becomes 0.25.
             s.options.pollSeconds = ms / 1000.0;
             return Error();
         }},
        {"--trace", nullptr, nullptr,
         "print every byte sent to and received from the unit on stderr, with a\ntime stamp (also ZORVI_WIRE_TRACE=1)",
         [](State& s, const std::string&) {
             s.options.trace = true;
             return Error();
         }},
        {"--help", "-h", nullptr, "this text",
         [](State& s, const std::string&) {
             s.answer = ProgramParse::Outcome::Help;
             return Error();
         }},
        {"--version", "-V", nullptr, "the version of zorvi-alpaca",
         [](State& s, const std::string&) {
             s.answer = ProgramParse::Outcome::Version;
             return Error();
         }},
    };
}

const std::vector<OptionRow>& optionRows() {
    // Built at first use and kept until the program ends, so the pointers findRow gives out stay
    // good. The order of the rows is their order in the help.
    static const std::vector<OptionRow> rows = [] {
        std::vector<OptionRow> all = unitRows();
        const std::vector<OptionRow> server = serverRows();
        all.insert(all.end(), server.begin(), server.end());
        return all;
    }();
    return rows;
}

const OptionRow* findRow(const std::string& name) {
    // shortName is tested first because a std::string must not be compared with a null pointer.
    // Names match as a whole: "--sim" does not find --simulate.
    for (const OptionRow& row : optionRows())
        if (name == row.name || (row.shortName && name == row.shortName)) return &row;
    return nullptr;
}

}  // namespace

// The host is checked before the port and `address` is assigned last, so a failure leaves both
// outputs as they were.
std::string readListenAddress(const std::string& text, std::string& address, std::uint16_t& port) {
    // The last colon is the one before the port, since an IPv6 address has colons of its own:
    // "[::1]:0" splits into "[::1]" and "0".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return "'" + text + "' is not HOST:PORT";
    std::string host = text.substr(0, colon);
    // inet_pton takes an address without brackets, so "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // Sixteen bytes are what an IPv6 address needs; IPv4 fills four. Only the verdict is used.
    // Names such as localhost fail here, as inet_pton looks nothing up.
    unsigned char bytes[16];
    if (inet_pton(AF_INET, host.c_str(), bytes) != 1 && inet_pton(AF_INET6, host.c_str(), bytes) != 1)
        return "'" + host + "' is no numeric IPv4 or IPv6 address";
    if (const Error why = readPort("the port", text.substr(colon + 1), port); !why.empty()) return why;
    address = host == "::" ? std::string() : host;
    return {};
}

ProgramParse parseProgramOptions(const std::vector<std::string>& arguments, const char* wireTraceVariable) {
    State state;
    // Only the exact text "1" counts. --trace can switch the trace on as well, but no option
    // switches it off.
    state.options.trace = wireTraceVariable != nullptr && std::strcmp(wireTraceVariable, "1") == 0;
    ProgramParse parse;
    auto failed = [&parse](Error error) {
        parse.outcome = ProgramParse::Outcome::Error;
        parse.error = std::move(error);
        return parse;
    };
    for (std::size_t i = 0; i < arguments.size() && state.answer == ProgramParse::Outcome::Run; ++i) {
        const std::string& argument = arguments[i];
        // Only a long option can carry its value after an equals sign; for anything else `equals`
        // is npos and the name is the whole argument. The first equals sign ends the name, so
        // "--config=a=b" gives the path "a=b".
        const std::size_t equals = argument.rfind("--", 0) == 0 ? argument.find('=') : std::string::npos;
        const std::string name = argument.substr(0, equals);
        const OptionRow* row = findRow(name);
        if (!row)
            return failed(argument.rfind('-', 0) == 0 ? "unknown option " + name
                                                      : "unexpected argument '" + argument + "'");
        std::string value;
        if (row->valueName && equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (row->valueName) {
            if (i + 1 >= arguments.size()) return failed(name + " needs " + row->valueName);
            // The next argument is taken whatever it looks like: "--config --real" makes "--real"
            // the path. Moving `i` on keeps the loop from reading the value as an option.
            value = arguments[++i];
        } else if (equals != std::string::npos) {
            return failed(name + " takes no value");
        }
        if (Error why = row->apply(state, value); !why.empty()) return failed(why);
    }
    parse.outcome = state.answer;
    // Help and version are answered before the unit flags are judged. Arguments after them are not
    // read either, so "--help --bogus" shows the help while "--bogus --help" is an error.
    if (state.answer != ProgramParse::Outcome::Run) return parse;
    if (Error why = chooseUnitSource(state.unit, state.options.source); !why.empty()) return failed(why);
    state.options.portName = state.unit.portName;
    parse.options = state.options;
    return parse;
}

std::string programVersion() { return std::string("zorvi-alpaca ") + ZorviVersion::Text; }

std::string programUsage() {
    std::string text = "Usage: zorvi-alpaca [options]\n\n"
                       "Serves a Zorvi rotation drive unit as ASCOM Alpaca dome device 0, through the ZorviDome\n"
                       "plug-in loaded as an observatory host loads it: the simulator (the default) or a real unit\n"
                       "on a serial port. Clients find it by Alpaca discovery or by its address.\n\nOptions:\n";
    for (const OptionRow& row : optionRows()) {
        std::string label = row.shortName ? std::string(row.shortName) + ", " + row.name : std::string(row.name);
        if (row.valueName) label += std::string(" ") + row.valueName;
        text += "  " + label;
        // The help starts in column 22, counted with the indent of two: "-h, --help" is 10 long
        // and gets 10 spaces. A label too long for that still gets one space.
        text.append(label.size() + 2 < 22 ? 22 - label.size() - 2 : 1, ' ');
        for (const char* c = row.help; *c; ++c) {
            text += *c;
            // Puts the later lines of a help text under its first.
            if (*c == '\n') text.append(22, ' ');
        }
        text += '\n';
    }
    text += R"(
Once it takes calls it prints one line, "alpaca server on http://HOST:PORT", on standard output;
what it does (the link, the motions, failures) goes to standard error. The unit is linked when a
client sets Connected, not at start. The Alpaca API has no authentication: whoever reaches the
port can move the dome and change its settings, so serve a network you trust.

SIGINT, SIGTERM and SIGHUP end it: a motion under way is stopped and the stop confirmed, or
warned about. A second signal does not skip that STOP; SIGQUIT (Ctrl-\) ends it at once.

Exit status: 0 ended by a signal, with no motion left unstopped; 2 a usage error; 4 could not be
started: the plug-in, the simulator, the HTTP port or the discovery port (in use by another
program, or no such address); 5 a motion was under way at the end and its stop was not
confirmed: the dome may still be moving.
)";
    return text;
}
