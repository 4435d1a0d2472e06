#pragma once

// Where the result codes of each of our services lie, so that a code passed on unchanged (the
// plug-in hands a dialog facility's or the serial service's code straight to its host) still
// says which service gave it and never means two things. A new service takes a free range here;
// each service's own header names its codes and checks them against its range.
namespace CodeRange {

// The controller's own codes, with the host's codes it shares (HostResult: 200, 206, 211, 215).
constexpr int ControllerFirst = 0;
constexpr int ControllerLast = 299;
// The serial service (hostkit's PosixSerialPort).
constexpr int SerialServiceFirst = 1000;
constexpr int SerialServiceLast = 1099;
// The host's own checks of the line it watches for the driver (hostcore's WireWitness).
constexpr int HostWireCheckFirst = 1100;
constexpr int HostWireCheckLast = 1199;
// The settings store (hostkit's IniSettings).
constexpr int SettingsStoreFirst = 2000;
constexpr int SettingsStoreLast = 2099;
// The host dialog facilities (uikit: the Qt one and the scripted one).
constexpr int DialogFacilityFirst = 3000;
constexpr int DialogFacilityLast = 3099;

constexpr bool controller(int code) { return code >= ControllerFirst && code <= ControllerLast; }
constexpr bool serialService(int code) { return code >= SerialServiceFirst && code <= SerialServiceLast; }
constexpr bool hostWireCheck(int code) { return code >= HostWireCheckFirst && code <= HostWireCheckLast; }
constexpr bool settingsStore(int code) { return code >= SettingsStoreFirst && code <= SettingsStoreLast; }
constexpr bool dialogFacility(int code) { return code >= DialogFacilityFirst && code <= DialogFacilityLast; }

}  // namespace CodeRange
