#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/domemodel.h"

namespace zorvisim {

// A count knob's value as a person types it: a number of commands, "on" (until cleared) or "off".
std::optional<int> parseCount(std::string_view text);
// "normal", "level", "empty" or "text".
std::optional<BatteryForm> parseBatteryForm(std::string_view text);

// Turns the simulator's control lines ("silent 3", "garbage on", "late 6.0", "unbond", ...)
// into fault-knob changes on a running model. The lines about the link itself (vanish,
// reappear, drop, quit) belong to the program that serves it.
class ControlConsole {
public:
    explicit ControlConsole(DomeModel& dome) : model(dome) {}

    // Applies one line. Returns false for a line it cannot take; message says what happened
    // or what was wrong.
    bool execute(const std::string& line, std::string& message);
    // One line about the unit and its knobs.
    std::string status() const;
    static std::string help();

private:
    // The knobs, each given its one argument or null.
    bool setCount(const std::string& knob, const std::string* argument, std::string& message);
    bool setLate(const std::string* argument, std::string& message);
    bool stall(const std::string& argument, std::string& message);
    bool setBattery(const std::string* argument, std::string& message);
    bool setShutterUnit(const std::string* argument, std::string& message);
    // The lines of one word that act on the unit or answer about it; false for any other word.
    bool act(const std::string& action, std::string& message);

    DomeModel& model;
};

}  // namespace zorvisim
