#pragma once

// Where the result codes of each of our services lie, so that a code passed on unchanged (the
// plug-in hands a dialog facility's or the serial service's code straight to its host) still
// says which service gave it and never means two things. A new service takes a free range here;
// each service's own header names its codes and checks them against its range.
namespace CodeRange {

struct Range {
    int first;
    int last;
    constexpr bool holds(int code) const { return code >= first && code <= last; }
};

// The controller's own codes, with the host's codes it shares (HostResult: 200, 206, 211, 215).
constexpr Range Controller{0, 299};
// The serial service (hostkit's PosixSerialPort).
constexpr Range SerialService{1000, 1099};
// The settings store (hostkit's IniSettings).
constexpr Range SettingsStore{2000, 2099};
// The host dialog facilities (uikit: the Qt one and the scripted one).
constexpr Range DialogFacility{3000, 3099};

}  // namespace CodeRange
