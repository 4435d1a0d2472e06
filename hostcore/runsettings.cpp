/*
 * Answers the driver's settings calls from the settings file, except that the event log and port
 * entries can be overridden in memory for the run. The methods that consult or change an override
 * hold the mutex, through the file call too where they make one. The queries further down, such as
 * stored(), go straight to the file, so they show what is saved and not what the run overrides.
 */
#include "hostcore/runsettings.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "contract/contractnames.h"
#include "hostkit/inisettings.h"

namespace {

// A null section or key matches nothing, which keeps null away from strcmp.
bool isKey(const char* section, const char* key, const char* wanted) {
    return section && key && std::strcmp(section, ZorviNames::SettingsSection) == 0 && std::strcmp(key, wanted) == 0;
}

}  // namespace

RunSettings::RunSettings(std::unique_ptr<IniSettings> file, bool forceEventLog)
    : file(std::move(file)), forceEventLog(forceEventLog) {}

// Defined here because the header only declares IniSettings, and unique_ptr needs the full type to
// delete it.
RunSettings::~RunSettings() = default;

bool RunSettings::isEventLogKey(const char* section, const char* key) {
    return isKey(section, key, ZorviNames::LogEventsKey);
}

void RunSettings::setRunPort(std::string name, bool keepOnceLinked) {
    const std::lock_guard<std::mutex> hold(mutex);
    port = std::move(name);
    keepPort = keepOnceLinked;
}

std::optional<int> RunSettings::keepRunPort() {
    const std::lock_guard<std::mutex> hold(mutex);
    // Both are tested because writeString drops the port but leaves keepPort set.
    if (!port || !keepPort) return std::nullopt;
    // Goes to the file directly: writeString would lock the same non-recursive mutex again and end
    // the run's port.
    return file->writeString(ZorviNames::SettingsSection, ZorviNames::PortNameKey, port->c_str());
}

int RunSettings::readInt(const char* section, const char* key, const int& defaultValue) {
    const std::lock_guard<std::mutex> hold(mutex);
    if (forceEventLog && isEventLogKey(section, key)) return 1;
    return file->readInt(section, key, defaultValue);
}

int RunSettings::writeInt(const char* section, const char* key, const int& value) {
    const std::lock_guard<std::mutex> hold(mutex);
    if (forceEventLog && isEventLogKey(section, key)) {
        if (value != 0) return 0;
        forceEventLog = false;
    }
    return file->writeInt(section, key, value);
}

int RunSettings::writeDouble(const char* section, const char* key, const double& value) {
    return file->writeDouble(section, key, value);
}

void RunSettings::readString(const char* section, const char* key, const char* defaultText, char* destination,
                             int size) {
    const std::lock_guard<std::mutex> hold(mutex);
    if (port && destination && size > 0 && isKey(section, key, ZorviNames::PortNameKey)) {
        // snprintf cuts a long name to size - 1 characters and still terminates it: with size 5,
        // "/dev/x" arrives as "/dev".
        std::snprintf(destination, static_cast<std::size_t>(size), "%s", port->c_str());
        return;
    }
    file->readString(section, key, defaultText, destination, size);
}

int RunSettings::writeString(const char* section, const char* key, const char* text) {
    const std::lock_guard<std::mutex> hold(mutex);
    // A host that stores a port means that port from now on, in this run too.
    if (isKey(section, key, ZorviNames::PortNameKey)) port.reset();
    return file->writeString(section, key, text);
}

std::optional<double> RunSettings::storedAzimuth(const char* key) const {
    char text[64] = "";
    file->readString(ZorviNames::SettingsSection, key, "", text, sizeof text);
    const char* last = text + std::strlen(text);
    double value = 0.0;
    // Written locale-free by the settings file, so read the same way.
    auto [end, error] = fast_float::from_chars(text, last, value);
    // Parsing stops at the first character that is no part of the number, so "12,5" leaves end
    // short of last and is refused. The parser also takes "nan" and "inf", hence isfinite. 0
    // passes, 360 does not.
    if (error != std::errc() || end != last || text == last || !std::isfinite(value) || value < 0.0 || value >= 360.0)
        return std::nullopt;
    return value;
}

UserSettings RunSettings::stored() const {
    UserSettings settings;
    settings.homeAzimuth = storedAzimuth(ZorviNames::HomeAzimuthKey).value_or(settings.homeAzimuth);
    settings.parkAzimuth = storedAzimuth(ZorviNames::ParkAzimuthKey).value_or(settings.parkAzimuth);
    settings.logEvents = file->readInt(ZorviNames::SettingsSection, ZorviNames::LogEventsKey, 0) != 0;
    return settings;
}

bool RunSettings::holdsAzimuths() const {
    // Tests presence, not value: a stored azimuth of 0 counts as held.
    return storedAzimuth(ZorviNames::HomeAzimuthKey) && storedAzimuth(ZorviNames::ParkAzimuthKey);
}

std::string RunSettings::pathFor(bool simulated, const std::string& explicitPath) {
    if (!explicitPath.empty()) return explicitPath;
    std::string path = IniSettings::defaultPath();
    if (!simulated) return path;
#ifdef _WIN32
    auto slash = path.find_last_of("/\\");
#else
    auto slash = path.find_last_of('/');
#endif
    // Keeps the directory with its separator and swaps the file name: "/a/b.ini" becomes
    // "/a/ZorviDome-sim.ini". Without a separator the bare name is used.
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "ZorviDome-sim.ini";
}

std::optional<std::string> RunSettings::runPort() const {
    const std::lock_guard<std::mutex> hold(mutex);
    return port;
}

const std::string& RunSettings::loadFailure() const { return file->loadFailure(); }

std::string RunSettings::lastErrorReason() const { return file->lastErrorReason(); }

const std::string& RunSettings::path() const { return file->path(); }
