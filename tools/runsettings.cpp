/*
 * Passes settings through to the INI file, while a forced event log is answered from memory. The
 * force flag starts as the constructor sets it and can drop once, in writeInt; from then on reads
 * and writes of that key reach the file like the others.
 */
#include "runsettings.h"

#include <cstring>

#include "inisettings.h"

RunSettings::RunSettings(std::unique_ptr<IniSettings> file, bool forceEventLog)
    : file_(std::move(file)), forceEventLog_(forceEventLog) {}

// Defined here because the header only forward-declares IniSettings, and unique_ptr needs the full
// type to delete it.
RunSettings::~RunSettings() = default;

bool RunSettings::isEventLogKey(const char* section, const char* key) {
    // The null checks come first, since strcmp must not be given a null pointer.
    return section && key && std::strcmp(section, "ZorviDome") == 0 && std::strcmp(key, "LogEvents") == 0;
}

int RunSettings::readInt(const char* section, const char* key, const int& defaultValue) {
    if (forceEventLog_ && isEventLogKey(section, key)) return 1;
    return file_->readInt(section, key, defaultValue);
}

int RunSettings::writeInt(const char* section, const char* key, const int& value) {
    if (forceEventLog_ && isEventLogKey(section, key)) {
        if (value != 0) return 0;
        forceEventLog_ = false;
    }
    return file_->writeInt(section, key, value);
}

int RunSettings::writeDouble(const char* section, const char* key, const double& value) {
    return file_->writeDouble(section, key, value);
}

void RunSettings::readString(const char* section, const char* key, const char* defaultText, char* destination,
                             int size) {
    file_->readString(section, key, defaultText, destination, size);
}

int RunSettings::writeString(const char* section, const char* key, const char* text) {
    return file_->writeString(section, key, text);
}

std::string RunSettings::pathFor(bool simulated, const std::string& explicitPath) {
    if (!explicitPath.empty()) return explicitPath;
    std::string path = IniSettings::defaultPath();
    if (!simulated) return path;
    auto slash = path.find_last_of('/');
    // The cut keeps the slash: /a/b.ini gives /a/ZorviDome-sim.ini. A default path without a slash
    // gives the bare name, relative to the working directory.
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "ZorviDome-sim.ini";
}
