#pragma once

// Host-side core: the command-line rules every program of ours with a unit to choose shares
// (zorvictl and zorvi-alpaca): which of --simulate, --real and --port wins, and how a number on
// the command line is read.

#include <string>

#include "hostcore/unitsource.h"

// What a command line said about the unit.
struct UnitFlags {
    bool simulate = false;  // --simulate
    bool real = false;      // --real
    std::string portName;   // --port NAME
    // An option that acts on the simulator only was given (--time-scale, --pace).
    bool simulatorOnly = false;
};

// The unit the flags choose (the simulator when none is given), or why they choose none: two of
// them at once, or a simulator option with a real unit, which would suggest a real unit can be
// sped up.
std::string chooseUnitSource(const UnitFlags& flags, UnitSource& source);

// Reads a decimal number without exponent, in any locale (a user's decimal comma must not turn
// 123.4 into 123 silently), with one optional plus sign; false for anything else.
bool readDecimal(const std::string& text, double& value);
