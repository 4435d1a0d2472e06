/*
 * Turns one typed line into one change on the running model, or one answer about it, plus a
 * message for the person who typed it. execute splits the line into words and picks a handler by
 * the first; the handler checks the argument completely before it touches the model, so a refused
 * line changes nothing. The console keeps no state beyond its reference to the model. The words
 * shown by status are those the parsers accept, so a printed knob can be typed back.
 */
#include "sim/controlconsole.h"

#include <sstream>
#include <vector>

#include "sim/wiretext.h"

namespace zorvisim {

namespace {

// A negative count reads as "on", zero as "off", and 3 as "next 3".
std::string describeCount(int count) {
    if (count == 0) {
        return "off";
    }
    return count < 0 ? "on" : "next " + std::to_string(count);
}

// Runs of blanks count as one separator, so a line of blanks gives no words, which execute takes
// as nothing to do.
std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The one word after the knob, or null when there is none or more than one.
const std::string* soleArgument(const std::vector<std::string>& words) {
    // The pointer leads into the caller's vector, so it holds only while that vector lives
    // unchanged. Since null covers both too few and too many words, a handler answers either with
    // its usage message.
    return words.size() == 2 ? &words[1] : nullptr;
}

// The knobs that take a count of commands (see parseCount).
bool isCountKnob(const std::string& knob) {
    // setCount treats the last of these names as its plain else. A name added here without a
    // branch there would set the partial knob.
    return knob == "silent" || knob == "garbage" || knob == "long" || knob == "partial" || knob == "refuse-stop";
}

// Normal leaves the switch for the final return, so a value outside the enumeration also gets a
// name.
const char* batteryFormName(BatteryForm form) {
    switch (form) {
        case BatteryForm::LevelOnly: return "level";
        case BatteryForm::Empty: return "empty";
        case BatteryForm::Text: return "text";
        case BatteryForm::Normal: break;
    }
    return "normal";
}

}  // namespace

std::optional<int> parseCount(std::string_view text) {
    if (text == "on") {
        return untilCleared;
    }
    if (text == "off") {
        return 0;
    }
    std::optional<long> count = parseInteger(text);
    // The upper limit keeps the cast to int below from overflowing, and negative numbers are
    // refused because describeCount reads them as "on". A typed 0 means the same as "off".
    if (!count || *count < 0 || *count > 1000000000L) {
        return std::nullopt;
    }
    return static_cast<int>(*count);
}

std::optional<BatteryForm> parseBatteryForm(std::string_view text) {
    if (text == "normal") {
        return BatteryForm::Normal;
    }
    if (text == "level") {
        return BatteryForm::LevelOnly;
    }
    if (text == "empty") {
        return BatteryForm::Empty;
    }
    if (text == "text") {
        return BatteryForm::Text;
    }
    return std::nullopt;
}

// The order matters: knobs with arguments are tried first, and what is left must be a single word
// that act knows. A blank line succeeds with an empty message.
bool ControlConsole::execute(const std::string& line, std::string& message) {
    const std::vector<std::string> words = splitWords(line);
    if (words.empty()) {
        message.clear();
        return true;
    }
    const std::string& knob = words[0];
    const std::string* argument = soleArgument(words);
    if (isCountKnob(knob)) return setCount(knob, argument, message);
    if (knob == "late") return setLate(argument, message);
    // A missing argument is valid for this knob alone, so the word count is checked here. Without
    // it "stall 5 6" would arrive as a null argument and stall the rotation at once; now it falls
    // through to the unknown line message.
    if (knob == "stall" && words.size() <= 2) return stall(argument ? *argument : std::string(), message);
    if (knob == "battery") return setBattery(argument, message);
    if (knob == "shutter-unit") return setShutterUnit(argument, message);
    // The size check keeps "clear all" from being taken as "clear".
    if (words.size() == 1 && act(knob, message)) return true;
    message = "unknown control line: " + line + " (try help)";
    return false;
}

bool ControlConsole::setCount(const std::string& knob, const std::string* argument, std::string& message) {
    // A missing argument and an unreadable one both end as no count, so one message serves for
    // both.
    std::optional<int> count = argument ? parseCount(*argument) : std::nullopt;
    if (!count) {
        message = knob + " takes a number of commands, on or off";
        return false;
    }
    if (knob == "silent") {
        model.setSilent(*count);
    } else if (knob == "garbage") {
        model.setGarbage(*count);
    } else if (knob == "long") {
        model.setLongReplies(*count);
    } else if (knob == "refuse-stop") {
        model.setRefuseStop(*count);
    } else {
        model.setPartial(*count);
    }
    message = knob + " " + describeCount(*count);
    return true;
}

bool ControlConsole::setLate(const std::string* argument, std::string& message) {
    // No value stands for a missing or unreadable argument, while "off" becomes a real 0.0 and
    // passes the check below. "late 0" therefore does the same as "late off", and the message says
    // so.
    std::optional<double> seconds = !argument            ? std::nullopt
                                    : *argument == "off" ? std::optional<double>(0.0)
                                                         : parseNumber(*argument);
    if (!seconds || *seconds < 0.0) {
        message = "late takes a delay in seconds, or off";
        return false;
    }
    model.setLateSeconds(*seconds);
    message = *seconds > 0.0 ? "late " + formatHundredths(*seconds) + " s" : "late off";
    return true;
}

bool ControlConsole::setBattery(const std::string* argument, std::string& message) {
    std::optional<BatteryForm> form = argument ? parseBatteryForm(*argument) : std::nullopt;
    if (!form) {
        message = "battery takes normal, level, empty or text";
        return false;
    }
    model.setBatteryForm(*form);
    message = std::string("battery ") + batteryFormName(*form);
    return true;
}

bool ControlConsole::setShutterUnit(const std::string* argument, std::string& message) {
    if (!argument || (*argument != "on" && *argument != "off")) {
        message = "shutter-unit takes on or off";
        return false;
    }
    model.setShutterUnitPresent(*argument == "on");
    message = "shutter unit " + *argument;
    return true;
}

// For a word it does not know it leaves message alone and returns false, so that execute can write
// the text with the whole line in it.
bool ControlConsole::act(const std::string& action, std::string& message) {
    if (action == "unbond") {
        model.loseBond();
        message = "shutter bond lost; only BTFORCE restores it";
    } else if (action == "allow-bond") {
        model.allowBond();
        message = "the shutter unit accepts BBOND 1 again";
    } else if (action == "clear") {
        model.clearReplyFaults();
        message = "reply faults cleared";
    } else if (action == "status") {
        message = status();
    } else if (action == "help") {
        message = help();
    } else {
        return false;
    }
    return true;
}

// An empty argument acts on the rotation under way; a number or "off" sets a lasting rule for
// rotations.
bool ControlConsole::stall(const std::string& argument, std::string& message) {
    if (argument.empty()) {
        model.stallNow();
        message = "the rotation stalled where it was";
        return true;
    }
    // An empty optional has two sources here, the word "off" and text that is no number, so the
    // check below looks at the argument again to tell them apart. "stall 12" hands on 12, "stall
    // off" hands on no value, and "stall 0" is a limit of zero seconds, not "off".
    std::optional<double> seconds = argument == "off" ? std::nullopt : parseNumber(argument);
    if (argument != "off" && (!seconds || *seconds < 0.0)) {
        message = "stall takes a number of seconds of turning, or off (alone: stall now)";
        return false;
    }
    model.setStallAfter(seconds);
    message = seconds ? "every rotation stalls after " + formatHundredths(*seconds) + " s" : "stall off";
    return true;
}

std::string ControlConsole::status() const {
    // The faults are copied once, so the knob values belong to one moment. The azimuth, shutter
    // and other readings are separate calls, and a moving dome may have gone on between them.
    Faults faults = model.faults();
    std::ostringstream out;
    out << "azimuth " << formatTenths(model.azimuth()) << " target " << formatTenths(model.targetAzimuth())
        << " motion " << model.motionCode() << " shutter " << model.shutterState() << " bonded "
        << (model.bonded() ? 1 : 0) << " ticks " << model.ticksPerRevolution() << " | silent "
        << describeCount(faults.silent) << " garbage " << describeCount(faults.garbage) << " long "
        << describeCount(faults.longReplies) << " partial " << describeCount(faults.partial) << " late "
        << formatHundredths(faults.lateSeconds) << " bond-lost " << (faults.bondLost ? "yes" : "no") << " battery "
        << batteryFormName(faults.batteryForm) << " refuse-stop " << describeCount(faults.refuseStop) << " stall "
        << (faults.stallAfterSeconds ? formatHundredths(*faults.stallAfterSeconds) + " s" : std::string("off"));
    return out.str();
}

// This text is kept by hand beside the handlers, so a new knob needs a line here too. The last
// four entries are not handled by execute, which would call them unknown; the program serving the
// link has to take them before it passes a line on.
std::string ControlConsole::help() {
    return "control lines (one per line on standard input):\n"
           "  silent N|on|off    ignore the next N commands, or all until off\n"
           "  garbage N|on|off   answer line noise\n"
           "  long N|on|off      answer longer than 19 characters\n"
           "  partial N|on|off   send the first half of a reply, then nothing\n"
           "  late SECONDS|off   hold every reply back this long\n"
           "  battery normal|level|empty|text   the form of the BAT reply\n"
           "  unbond             lose the shutter bond (BBOND 1 cannot restore it, BTFORCE can)\n"
           "  allow-bond         let BBOND 1 bond again\n"
           "  shutter-unit on|off   fit or remove the shutter unit\n"
           "  refuse-stop N|on|off   answer STOP with E while the motion goes on\n"
           "  stall              the rotation under way stops where it is; MSTATE says idle\n"
           "  stall SECONDS|off  every rotation stalls after SECONDS of turning\n"
           "  clear              silent, garbage, long, partial, late and refuse-stop off\n"
           "  status             show the unit and its knobs\n"
           "  vanish             close the pseudo-terminal (or the TCP port and its connection)\n"
           "                     as if the unit were unplugged\n"
           "  reappear           serve again after vanish, printing the path or address again\n"
           "  drop               with --listen: drop the driver's TCP connection (it may\n"
           "                     connect again)\n"
           "  quit               stop the simulator";
}

}  // namespace zorvisim
