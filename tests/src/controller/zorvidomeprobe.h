/*
 * Gives tests direct access to the controller's internal fields, so they can arrange a state
 * without the commands that lead to it and check what an exchange left behind. Nothing is copied:
 * a write takes effect in the controller at once, and the controller must outlive the probe.
 */
#pragma once

#include "src/zorvidome.h"

// Read and arrange the controller's record from tests.
struct CZorviDomeProbe {
    explicit CZorviDomeProbe(CZorviDome& d) : dome(d) {}
    CZorviDome& dome;

    // A reference to the pointer itself, so assigning to it replaces the logger without a call to
    // setLogger.
    LoggerInterface*& logger() { return dome.logger; }
    bool& logEnabled() { return dome.logEnabled; }
    bool& connected() { return dome.connected; }
    bool& calibrating() { return dome.calibrating; }
    std::int32_t& ticksPerRev() { return dome.ticksPerRev; }
    double& homeAz() { return dome.homeAz; }
    double& parkAz() { return dome.parkAz; }
    double& currentAz() { return dome.currentAz; }
    double& currentEl() { return dome.currentEl; }
    double& targetAz() { return dome.targetAz; }
    SerXInterface*& serial() { return dome.serial; }
    std::int32_t& shutterState() { return dome.shutterState; }
    std::int32_t& previousShutterState() { return dome.previousShutterState; }
    bool& shutterUnitPresent() { return dome.shutterUnitPresent; }
    bool& shutterOpened() { return dome.shutterOpened; }
    char* logLine() { return dome.logLine; }
    std::int32_t& extStatus() { return dome.extStatus; }
    TimeOfDay& lastShutterPoll() { return dome.lastShutterPoll; }
    const char* timeString() { return dome.timeString; }
    std::int64_t& logTime() { return dome.logTime; }
};
