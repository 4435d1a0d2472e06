/*
 * Turns the command line into SimOptions by looking each name up in two tables: flags, which take
 * no value, and options, which need one. Small factories build most of the value setters from a
 * pointer to the member to fill; a setter checks its text, stores the result and returns false for
 * a value it won't take. parseSimArguments() walks the arguments once and lets the entries write
 * straight into the options, so a new option needs a table entry and its line in simUsage(), not a
 * new branch in the parser.
 */
#include "sim/simarguments.h"

#include <functional>
#include <map>
#include <optional>

#include "sim/controlconsole.h"
#include "sim/wiretext.h"

namespace zorvisim {

namespace {

using ValueSetter = std::function<bool(SimOptions&, const std::string&)>;
using FlagSetter = std::function<void(SimOptions&)>;

// Builds a setter for one DomeConfig member. The member pointer and limits are captured by value,
// as the setter lives on in the table after this call returns. Both limits are themselves allowed,
// and a refused value leaves the member as it was.
ValueSetter number(double DomeConfig::*field, double low, double high) {
    return [=](SimOptions& options, const std::string& text) {
        std::optional<double> value = parseNumber(text);
        if (!value || *value < low || *value > high) {
            return false;
        }
        options.config.*field = *value;
        return true;
    };
}

ValueSetter integer(int DomeConfig::*field, long low, long high) {
    return [=](SimOptions& options, const std::string& text) {
        std::optional<long> value = parseInteger(text);
        if (!value || *value < low || *value > high) {
            return false;
        }
        // The range check comes first, on the long, so the cast loses nothing as long as the
        // limits given in the table fit an int.
        options.config.*field = static_cast<int>(*value);
        return true;
    };
}

// There is no range here: parseCount() alone decides which texts are a count.
ValueSetter count(int Faults::*field) {
    return [=](SimOptions& options, const std::string& text) {
        std::optional<int> value = parseCount(text);
        if (!value) {
            return false;
        }
        options.config.faults.*field = *value;
        return true;
    };
}

// A fault's delay in seconds, zero or more; `Field` is a plain or an optional double.
template <class Field>
ValueSetter delay(Field Faults::*field) {
    return [=](SimOptions& options, const std::string& text) {
        std::optional<double> seconds = parseNumber(text);
        if (!seconds || *seconds < 0.0) {
            return false;
        }
        // The same assignment serves both kinds of field. In an optional one a delay of 0 is
        // stored as a value, which is not the same as std::nullopt.
        options.config.faults.*field = *seconds;
        return true;
    };
}

// Takes the text as it stands and never refuses it.
ValueSetter text(std::string DomeConfig::*field) {
    return [=](SimOptions& options, const std::string& value) {
        options.config.*field = value;
        return true;
    };
}

// Built on the first call and shared from then on. It must be returned by reference: the parser
// compares find() from one call with end() from another, which is only valid on the same map.
const std::map<std::string, ValueSetter>& valueOptions() {
    static const std::map<std::string, ValueSetter> table = {
        {"--time-scale",
         [](SimOptions& options, const std::string& value) {
             std::optional<double> scale = parseNumber(value);
             // Zero would hold simulated time still and a negative scale would run it backwards.
             if (!scale || *scale <= 0.0) {
                 return false;
             }
             options.timeScale = *scale;
             return true;
         }},
        {"--speed", number(&DomeConfig::rotationSpeed, 0.001, 360.0)},
        {"--shutter-time", number(&DomeConfig::shutterTravelSeconds, 0.0, 3600.0)},
        {"--home", number(&DomeConfig::homeAzimuth, -360.0, 720.0)},
        {"--park", number(&DomeConfig::parkAzimuth, -360.0, 720.0)},
        {"--start", number(&DomeConfig::startAzimuth, -360.0, 720.0)},
        {"--ticks", integer(&DomeConfig::ticksPerRevolution, 1, 100000000L)},
        {"--firmware", text(&DomeConfig::firmwareVersion)},
        {"--model", text(&DomeConfig::model)},
        {"--battery-level", integer(&DomeConfig::batteryLevel, 0, 100)},
        {"--millivolts", number(&DomeConfig::batteryMillivolts, 0.0, 100000.0)},
        {"--silent", count(&Faults::silent)},
        {"--garbage", count(&Faults::garbage)},
        {"--long", count(&Faults::longReplies)},
        {"--partial", count(&Faults::partial)},
        {"--late", delay(&Faults::lateSeconds)},
        {"--refuse-stop", count(&Faults::refuseStop)},
        {"--stall", delay(&Faults::stallAfterSeconds)},
        {"--listen",
         [](SimOptions& options, const std::string& value) {
             // Stored before it is checked, so a refused address leaves listen empty, even if an
             // earlier --listen had set it.
             options.listen = parseListenAddress(value);
             return options.listen.has_value();
         }},
        {"--battery-form",
         [](SimOptions& options, const std::string& value) {
             std::optional<BatteryForm> form = parseBatteryForm(value);
             if (!form) {
                 return false;
             }
             options.config.faults.batteryForm = *form;
             return true;
         }},
    };
    return table;
}

// Each flag sets its member one way only, so repeating one changes nothing and no flag undoes
// another.
const std::map<std::string, FlagSetter>& flagOptions() {
    static const std::map<std::string, FlagSetter> table = {
        {"--no-shutter", [](SimOptions& options) { options.config.shutterUnitPresent = false; }},
        {"--unbonded", [](SimOptions& options) { options.config.bondedAtStart = false; }},
        {"--shutter-open", [](SimOptions& options) { options.config.shutterOpenAtStart = true; }},
        {"--calibrated", [](SimOptions& options) { options.config.calibratedAtStart = true; }},
        {"--lose-bond", [](SimOptions& options) { options.config.faults.bondLost = true; }},
        {"--pace", [](SimOptions& options) { options.pace = true; }},
        {"--verbose", [](SimOptions& options) { options.verbose = true; }},
        {"--help", [](SimOptions& options) { options.help = true; }},
        {"-h", [](SimOptions& options) { options.help = true; }},
    };
    return table;
}

}  // namespace

// Options take effect as they are read: when this returns false, those before the bad one are
// already in options. A repeated option overwrites the earlier value. --help is a flag like the
// others and does not end the parsing, so a mistake after it is still reported.
bool parseSimArguments(const std::vector<std::string>& arguments, SimOptions& options, std::string& error) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        std::size_t equals = name.find('=');
        // The name ends at the first equals sign: "--model=a=b" gives the name --model and the
        // value "a=b". Only names with two dashes are split, so "-h=1" is looked up whole and ends
        // as an unknown option.
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            // The value has to be cut out before the name is shortened, since it is taken from the
            // same string.
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // Flags never take the argument after them: in "--pace 5" the 5 is read next as an option
        // name and refused as unknown.
        auto flag = flagOptions().find(name);
        if (flag != flagOptions().end()) {
            if (value) {
                error = name + " takes no value";
                return false;
            }
            flag->second(options);
            continue;
        }
        auto option = valueOptions().find(name);
        if (option == valueOptions().end()) {
            error = "unknown option " + name + " (try --help)";
            return false;
        }
        if (!value) {
            if (i + 1 >= arguments.size()) {
                error = name + " needs a value";
                return false;
            }
            // The next argument is the value whatever it looks like, so "--start -90" works, but
            // "--model --pace" makes "--pace" the model name. Moving i on keeps the value from
            // being read as an option: for "--home 90 --pace" it goes from 0 to 1 here and the
            // loop goes on at 2.
            value = arguments[++i];
        }
        if (!option->second(options, *value)) {
            error = "bad value for " + name + ": " + *value;
            return false;
        }
    }
    return true;
}

// The defaults and limits in this text are written by hand and not taken from the tables or
// DomeConfig, so a change there must be repeated here. The help on control lines comes from
// ControlConsole and is added at the end.
std::string simUsage() {
    return "Usage: zorvi-sim [options]\n"
           "Serves a simulated Zorvi rotation drive unit on a pseudo-terminal, or over TCP with\n"
           "--listen. Prints the device path (or tcp://HOST:PORT) on standard output, then takes\n"
           "control lines on standard input until SIGINT or SIGTERM (or the line quit).\n"
           "\n"
           "the unit:\n"
           "  --time-scale X        simulated seconds per real second (default 1)\n"
           "  --speed DEG           rotation speed in degrees per second (default 5)\n"
           "  --shutter-time S      shutter travel time in seconds (default 20)\n"
           "  --no-shutter          no shutter unit fitted\n"
           "  --unbonded            the shutter unit is not bonded at start (BBOND 1 bonds it)\n"
           "  --shutter-open        the shutter is open at start\n"
           "  --home AZ             home azimuth (default 0)\n"
           "  --park AZ             park azimuth (default 180)\n"
           "  --start AZ            azimuth at start (default 0)\n"
           "  --ticks N             true encoder ticks per revolution (default 27450)\n"
           "  --calibrated          ENCREV reports the ticks from the start, not 0\n"
           "  --firmware TEXT       VER reply (default 2.31)\n"
           "  --model TEXT          KESTAL reply (default Zorvi RDU-2)\n"
           "  --battery-level N     shutter battery level, 0 to 100 (default 85)\n"
           "  --millivolts MV       shutter battery voltage (default 12600)\n"
           "\n"
           "faults (all can also be changed while running, see below):\n"
           "  --silent N|on         ignore the next N commands, or all\n"
           "  --garbage N|on        answer line noise\n"
           "  --long N|on           answer longer than 19 characters\n"
           "  --partial N|on        send half a reply, then nothing\n"
           "  --late SECONDS        hold every reply back this long\n"
           "  --lose-bond           the shutter bond is lost; only BTFORCE restores it\n"
           "  --refuse-stop N|on    answer STOP with E and let the motion go on\n"
           "  --stall SECONDS       every rotation slips after SECONDS of turning: it stops\n"
           "                        where it is and MSTATE reports idle, as if it had arrived\n"
           "  --battery-form normal|level|empty|text   the form of the BAT reply\n"
           "\n"
           "front end:\n"
           "  --listen HOST:PORT    serve a raw TCP byte stream on that address only, one\n"
           "                        driver at a time (127.0.0.1:0 picks a free port; [::1]:N)\n"
           "  --pace                commands and replies take their wire time at 115200 baud,\n"
           "                        10 bits a byte\n"
           "  --verbose             print every command and reply on standard error\n"
           "  --help                this text\n"
           "\n" +
           ControlConsole::help() + "\n";
}

}  // namespace zorvisim
