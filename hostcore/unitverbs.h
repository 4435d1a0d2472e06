#pragma once

// The first words of the driver's commands that the core looks for on the line, to judge what
// the unit answered to which. The driver owns the commands and their meanings; the core only
// recognises them here, so a changed spelling is changed in one place.
namespace UnitVerbs {

constexpr const char* Version = "VER";
constexpr const char* Azimuth = "ANGLE";
constexpr const char* Motion = "MSTATE";
constexpr const char* Stop = "STOP";
constexpr const char* Shutter = "SHUTTER";
constexpr const char* Park = "PARK";

}  // namespace UnitVerbs
