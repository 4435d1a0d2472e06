#pragma once

#include <memory>
#include <string>

#include "basiciniutilinterface.h"

class IniSettings;

// The settings store a run hands to the driver: the user's settings file, with one exception.
// --log-events and --log ask for the event log in this run only, so the driver's "LogEvents"
// reads as on without the file being changed; a later run without the flag is as quiet as the
// user left it. That holds through the settings dialog too: its box shows the forced tick, and
// OK writes back what the box shows, so a "LogEvents" of 1 written while forced is the forced
// value coming back and leaves the file as it was. Unticking the box is the user's own choice:
// 0 is stored, and the run's log ends with it. Everything else goes to the file unchanged.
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

    // The file kept for a real unit, and the one kept for the simulator beside it, so that a
    // simulated run never overwrites the real unit's "PortName". An explicit path wins for both.
    static std::string pathFor(bool simulated, const std::string& explicitPath);

private:
    static bool isEventLogKey(const char* section, const char* key);

    std::unique_ptr<IniSettings> file_;
    bool forceEventLog_;
};
