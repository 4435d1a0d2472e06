#pragma once

// Host-side core: the device and driver texts, read by the number rule. zorvictl's info uses it;
// the Alpaca server's description will.

#include <cstddef>
#include <optional>
#include <string>

#include "hostcore/linefinding.h"
#include "hostkit/services.h"

class DomeDriverInterface;
class LineWatch;

// The texts a host shows about the plug-in, the driver and the unit, with the unit's firmware
// version counting only when the unit answered the version query with a number: the driver
// prints line noise as "0.00", which is no version. zorvictl's info and the Alpaca server's
// description read through this.
struct DeviceInfo {
    std::string plugin;  // the plug-in's own name
    std::string device;  // the driver's short and long names and its description
    std::string deviceLong;
    std::string description;
    std::optional<std::string> firmwareVersion;  // none when the unit gave no number
    std::string firmwareProblem;                 // why there is none, in words
    std::string model;                           // as the unit reports it
    std::string driver;                          // the driver's detailed info
    double driverVersion = 0.0;
};

// A text the driver writes into a host string (`dome.deviceName(text)`, ...), as a std::string.
template <class Query>
std::string driverText(Query query) {
    StdString text;
    query(text);
    return text.str();
}

// Whether the unit answered the version query the driver sent after `mark` with a number, and
// else what it did instead; the link's identity check asks the same.
bool versionAnswered(const LineWatch& line, std::size_t mark);
LineFinding findVersionMissing(const LineWatch& line, std::size_t mark);

DeviceInfo readDeviceInfo(DomeDriverInterface& dome, const LineWatch& line, const std::string& pluginName);
