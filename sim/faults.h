#pragma once

#include <optional>
#include <string>

namespace zorvisim {

// How the unit answers "BAT": the forms a driver has to cope with.
enum class BatteryForm {
    Normal,     // level and millivolts, e.g. "85 12600"
    LevelOnly,  // "85"
    Empty,      // ""
    Text,       // "ERR": no number at all
};

// A count knob: 0 off, N > 0 for the next N commands, untilCleared until set to 0 again.
constexpr int untilCleared = -1;

// Every misbehaviour the simulated unit can be told to show; all may change while it runs.
struct Faults {
    int silent = 0;            // commands it does not even hear: no reply, no effect
    int garbage = 0;           // replies replaced by line noise (the command still acts)
    int longReplies = 0;       // replies padded past 19 characters
    int partial = 0;           // replies cut after their first half, without CR
    double lateSeconds = 0.0;  // every reply held back this long
    bool bondLost = false;     // the shutter bond is gone and "BBOND 1" cannot restore it
    int refuseStop = 0;        // STOP commands answered "E" while the motion goes on
    // Every rotation slips this many seconds after it started: it stops where it is and the
    // unit reports it idle, as if it had arrived. std::nullopt: the drive holds.
    std::optional<double> stallAfterSeconds;
    BatteryForm batteryForm = BatteryForm::Normal;
};

// One answer to one command line: the exact bytes for the wire and how long to hold them back.
struct Reply {
    std::string bytes;
    double delaySeconds = 0.0;
};

// Line noise that neither begins with "A" nor with a number, and holds no CR.
extern const char* const garbageText;

// True, consuming one from the count, when this command is to go unheard.
bool takeSilence(Faults& faults);
// True, consuming one from the count, when this STOP is to be refused.
bool takeRefusedStop(Faults& faults);
// Turns a reply text into wire bytes as the knobs say, consuming their counts.
Reply shapeReply(std::string text, Faults& faults);

}  // namespace zorvisim
