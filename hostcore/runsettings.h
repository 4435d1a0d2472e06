#pragma once

// Host-side core: the settings store a front end hands the driver for one run, and what the
// settings file holds. HostedDome makes it; zorvictl, the INDI driver and DomeLink use it.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/basiciniutilinterface.h"

class IniSettings;

// The settings a user changes from any front end: what the plug-in's settings dialog keeps.
struct UserSettings {
    double homeAzimuth = 180.0;  // the plug-in's defaults, where nothing is stored
    double parkAzimuth = 180.0;
    bool logEvents = false;
};

// The settings store a front end hands to the driver: the user's settings file (the one every
// front end shares), with two exceptions that last for one run only.
//
// A front end may force the driver's event log on (zorvictl's --log-events and --log), so
// "LogEvents" reads as on without the file being changed; a later run without it is as quiet as
// the user left it. That holds through the settings dialog too: its box shows the forced tick,
// and OK writes back what the box shows, so a "LogEvents" of 1 written while forced is the forced
// value coming back and leaves the file as it was. Unticking the box is the user's own choice: 0
// is stored, and the run's log ends with it.
//
// The port of a run works the same way: the simulator's port, or a port the user names (on
// zorvictl's command line, in the INDI driver's port property), reads as "PortName" for this
// run only. A named port is stored once a link through it has worked (DomeLink asks), so a
// mistyped name never replaces a good one; the simulator's is never stored. Everything else goes
// to the file unchanged.
//
// Safe to share between threads as the file is: a host's port calls need not hold its mutex.
class RunSettings : public BasicIniUtilInterface {
public:
    RunSettings(std::unique_ptr<IniSettings> file, bool forceEventLog);
    ~RunSettings() override;

    int readInt(const char* section, const char* key, const int& defaultValue) override;
    int writeInt(const char* section, const char* key, const int& value) override;
    int writeDouble(const char* section, const char* key, const double& value) override;
    void readString(const char* section, const char* key, const char* defaultText, char* destination,
                    int size) override;
    int writeString(const char* section, const char* key, const char* text) override;

    // `port` reads as the stored port for the rest of this run; the file is not changed. With
    // `keepOnceLinked`, keepRunPort() stores it.
    void setRunPort(std::string port, bool keepOnceLinked);
    std::optional<std::string> runPort() const;
    // Stores the run's port in the file when it is one to keep: none when there is nothing to
    // store, else 0 or the settings store's code.
    std::optional<int> keepRunPort();

    // An azimuth the file holds under `key` in the driver's section; none when the key is absent
    // or holds no number in [0, 360).
    std::optional<double> storedAzimuth(const char* key) const;
    // What the file holds; the plug-in's defaults where it holds nothing.
    UserSettings stored() const;
    // The file holds both azimuths (a driver that never stored them has none).
    bool holdsAzimuths() const;

    // Why the file could not be loaded, in the store's words; empty when it was, or was missing.
    const std::string& loadFailure() const;
    // Why the file's last write failed, in the store's words; empty after one that worked.
    std::string lastErrorReason() const;
    const std::string& path() const;

    // The file kept for a real unit, and the one kept for the simulator beside it, so that a
    // simulated run never overwrites the real unit's "PortName". An explicit path wins for both.
    static std::string pathFor(bool simulated, const std::string& explicitPath);

private:
    static bool isEventLogKey(const char* section, const char* key);

    std::unique_ptr<IniSettings> file;
    // Held across the file's own call too, so a stored port and the end of the run's port are
    // seen together: a read between them would show the file's old port.
    mutable std::mutex mutex;
    bool forceEventLog;
    std::optional<std::string> port;
    bool keepPort = false;
};
