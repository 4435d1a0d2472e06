/*
 * Lays two values that hold for one run, a forced event log and a port, over the settings file.
 * Reads are answered from these values first and otherwise from the file; a write can end an
 * override. The mutex guards both overrides.
 */
#include "zorvictl/runsettings.h"

#include <cstdio>
#include <cstring>

#include "contract/contractnames.h"
#include "hostkit/inisettings.h"

namespace {

bool isKey(const char* section, const char* key, const char* wanted) {
    // Null names match nothing, so such calls go on to the file.
    return section && key && std::strcmp(section, ZorviNames::SettingsSection) == 0 && std::strcmp(key, wanted) == 0;
}

}  // namespace

RunSettings::RunSettings(std::unique_ptr<IniSettings> file, bool forceEventLog)
    : file_(std::move(file)), forceEventLog_(forceEventLog) {}

// Defined here because the header only declares IniSettings, and unique_ptr needs the complete
// type to delete it.
RunSettings::~RunSettings() = default;

bool RunSettings::isEventLogKey(const char* section, const char* key) {
    return isKey(section, key, ZorviNames::LogEventsKey);
}

void RunSettings::setRunPort(std::string port) {
    const std::lock_guard<std::mutex> hold(mutex_);
    runPort_ = std::move(port);
}

int RunSettings::keepRunPort() {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (!runPort_) return 0;
    // Goes straight to the file: this class's own writeString() would lock the held mutex again
    // and drop the run's port.
    return file_->writeString(ZorviNames::SettingsSection, ZorviNames::PortNameKey, runPort_->c_str());
}

int RunSettings::readInt(const char* section, const char* key, const int& defaultValue) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (forceEventLog_ && isEventLogKey(section, key)) return 1;
    return file_->readInt(section, key, defaultValue);
}

int RunSettings::writeInt(const char* section, const char* key, const int& value) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (forceEventLog_ && isEventLogKey(section, key)) {
        // While forced, a 1 reports success with nothing written. A 0 ends the forcing and is
        // stored, so a later 1 reaches the file too.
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
    const std::lock_guard<std::mutex> hold(mutex_);
    if (runPort_ && destination && size > 0 && isKey(section, key, ZorviNames::PortNameKey)) {
        // Cuts a port that is too long to size - 1 characters and still terminates it.
        std::snprintf(destination, static_cast<std::size_t>(size), "%s", runPort_->c_str());
        return;
    }
    file_->readString(section, key, defaultText, destination, size);
}

int RunSettings::writeString(const char* section, const char* key, const char* text) {
    const std::lock_guard<std::mutex> hold(mutex_);
    // A host that stores a port means that port from now on, in this run too.
    if (isKey(section, key, ZorviNames::PortNameKey)) runPort_.reset();
    // With the run's port dropped, later reads come from the file and keepRunPort() has nothing to
    // store.
    return file_->writeString(section, key, text);
}

std::string RunSettings::pathFor(bool simulated, const std::string& explicitPath) {
    if (!explicitPath.empty()) return explicitPath;
    std::string path = IniSettings::defaultPath();
    if (!simulated) return path;
    auto slash = path.find_last_of('/');
    // Swaps only the file name: "/a/b.ini" gives "/a/ZorviDome-sim.ini", and a path without a
    // slash gives the bare name.
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "ZorviDome-sim.ini";
}

const std::string& RunSettings::loadFailure() const { return file_->loadFailure(); }

std::string RunSettings::lastErrorReason() const { return file_->lastErrorReason(); }
