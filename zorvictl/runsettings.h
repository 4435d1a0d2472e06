#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/basiciniutilinterface.h"

class IniSettings;

// The settings store a run hands to the driver: the user's settings file, with one exception.
// --log-events and --log ask for the event log in this run only, so the driver's "LogEvents"
// reads as on without the file being changed; a later run without the flag is as quiet as the
// user left it. That holds through the settings dialog too: its box shows the forced tick, and
// OK writes back what the box shows, so a "LogEvents" of 1 written while forced is the forced
// value coming back and leaves the file as it was. Unticking the box is the user's own choice:
// 0 is stored, and the run's log ends with it.
// The port of a run works the same way: the simulator's pseudo-terminal, or a port named with
// --port, reads as "PortName" for this run only. A named port is stored once a link through it
// has worked, so a mistyped name never replaces a good one. Everything else goes to the file
// unchanged.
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

    // `port` reads as the stored port for the rest of this run; the file is not changed.
    void setRunPort(std::string port);
    // Stores the run's port in the file: 0, or the settings store's code.
    int keepRunPort();

    // Why the file could not be loaded, in the store's words; empty when it was, or was missing.
    const std::string& loadFailure() const;
    // Why the file's last write failed, in the store's words; empty after one that worked.
    std::string lastErrorReason() const;

    // The file kept for a real unit, and the one kept for the simulator beside it, so that a
    // simulated run never overwrites the real unit's "PortName". An explicit path wins for both.
    static std::string pathFor(bool simulated, const std::string& explicitPath);

private:
    static bool isEventLogKey(const char* section, const char* key);

    std::unique_ptr<IniSettings> file_;
    // Held across the file's own call too, so a stored port and the end of the run's port are
    // seen together: a read between them would show the file's old port.
    std::mutex mutex_;
    bool forceEventLog_;
    std::optional<std::string> runPort_;
};
