#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alpaca/answers.h"
#include "alpaca/domedevice.h"

namespace alpaca {

enum class Verb {
    Get,
    Put,
};

// What a member takes from the request, beside ClientID and ClientTransactionID.
enum class ArgumentForm {
    None,
    Azimuth,    // Azimuth, a number; out of 0 to below 360 is InvalidValue
    Altitude,   // Altitude, a number
    Connected,  // Connected, a boolean
    Slaved,     // Slaved, a boolean
    Action,     // Action and Parameters, texts
    Command,    // Command, a text, and Raw, a boolean
};

// What must hold before the device is called; otherwise the answer is NotImplemented.
enum class Gate {
    Always,
    NoAltitudeMotion,  // SlewToAltitude: this dome has no shutter altitude to set
    NoRawCommands,     // CommandBlind, CommandBool, CommandString
    CanFindHome,
    CanPark,
    CanSetAzimuth,
    CanSetPark,
    CanSetShutter,
    CanSyncAzimuth,
    ReportsAltitude,
    SlavedFalseOnly,  // Slaved=False is fine, Slaved=True is NotImplemented
};

// The arguments as parsed; each form fills its own.
struct MemberArguments {
    double number = 0.0;  // Azimuth, Altitude
    bool flag = false;    // Connected, Slaved, Raw
    std::string name;     // Action, Command
    std::string text;     // Parameters
};

// What a member answered: the device's result and, for a GET that succeeded, its value.
struct MemberOutcome {
    AlpacaResult result;
    std::optional<Json> value;
};

// One member of the dome device. The routes, their verbs, their arguments, the NotImplemented and
// NotConnected rules and the call come from this one row.
struct MemberSpec {
    const char* name;  // the path's last part: "slewtoazimuth"
    Verb verb;
    ArgumentForm argument;
    Gate gate;
    bool needsConnection;  // NotConnected while the device is not connected
    MemberOutcome (*run)(DomeDevice& device, const MemberArguments& arguments);
};

// Every member, GETs and PUTs, in the order of the standard's documentation.
const std::vector<MemberSpec>& domeMemberTable();

// The row for `name` and `verb`; null when there is none.
const MemberSpec* findMember(std::string_view name, Verb verb);

// Whether `name` is a member with any verb.
bool isMember(std::string_view name);

// The ISO 8601 UTC form of a time, with milliseconds: "2026-01-01T12:00:00.250Z".
std::string isoUtc(std::chrono::system_clock::time_point time);

}  // namespace alpaca
