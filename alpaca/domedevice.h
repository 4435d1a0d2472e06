#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "alpaca/alpacaerrors.h"

namespace alpaca {

// The shutter as Alpaca numbers it.
enum class ShutterStatus : int {
    Open = 0,
    Closed = 1,
    Opening = 2,
    Closing = 3,
    Error = 4,  // failed, or not known
};

// What the dome was doing when its state was last read. Every GET of the dome's state is
// answered from one of these, so the members a client reads one after the other agree with each
// other as far as the reads they came from did.
struct DomeState {
    double azimuth = 0.0;            // degrees, 0 to below 360
    std::optional<double> altitude;  // the shutter's altitude in degrees, where known
    bool atHome = false;
    bool atPark = false;
    bool slewing = false;  // any part moves: the rotation or the shutter
    ShutterStatus shutter = ShutterStatus::Error;
    std::chrono::system_clock::time_point readAt;  // when the unit was read for this state
};

// The device's fixed texts, the same before, during and after a connection.
struct DeviceTexts {
    std::string name;
    std::string description;
    std::string driverInfo;
    std::string driverVersion;
};

// What the dome can do; the answers to the Can* members. A client reads them once and relies on
// them: the server refuses a member whose capability is false with NotImplemented, without
// calling the device. This dome neither sets the shutter's altitude nor follows a mount by
// itself, so CanSetAltitude and CanSlave are False whatever the device.
struct DomeCapabilities {
    bool canFindHome = false;
    bool canPark = false;
    bool canSetAzimuth = false;
    bool canSetPark = false;
    bool canSetShutter = false;
    bool canSyncAzimuth = false;
    bool reportsAltitude = false;  // Altitude is NotImplemented when false
};

// The settings the setup page shows and changes.
struct DomeSettings {
    std::string portName;
    double homeAzimuth = 0.0;
    double parkAzimuth = 0.0;
    bool eventLog = false;
};

// The dome as the protocol layer sees it. Every call answers 0 or an Alpaca error number
// (reserved, or a DriverError) with words, and none throws.
//
// Threads: the server calls from several threads at once. The reads (connected, connecting,
// texts, capabilities, state, settings) answer from memory and never wait for the unit, because
// every GET is answered inline on the network threads; the commands and the setting writes run on
// the server's worker threads and may take as long as the unit takes.
class DomeDevice {
public:
    virtual ~DomeDevice() = default;

    // The connection. setConnected is the synchronous form (returns once linked or failed, or
    // unlinked); connect and disconnect only start the change, which `connecting` shows until it
    // is complete.
    virtual AlpacaValue<bool> connected() = 0;
    virtual AlpacaValue<bool> connecting() = 0;
    virtual AlpacaResult setConnected(bool connect) = 0;
    virtual AlpacaResult connect() = 0;
    virtual AlpacaResult disconnect() = 0;

    virtual AlpacaValue<DeviceTexts> texts() = 0;
    virtual AlpacaValue<DomeCapabilities> capabilities() = 0;

    // The latest state, or why there is none fit to answer with: StateUnknown before the first
    // read, StateTooOld once the last read is older than the device allows.
    virtual AlpacaValue<DomeState> state() = 0;

    // Motions are asynchronous: each returns once the motion has started, and the very next state
    // already shows it (slewing, or the shutter opening or closing). abortSlew is synchronous: it
    // returns once the stop has been sent and, as far as the device can tell, taken.
    virtual AlpacaResult abortSlew() = 0;
    virtual AlpacaResult openShutter() = 0;
    virtual AlpacaResult closeShutter() = 0;
    virtual AlpacaResult findHome() = 0;
    virtual AlpacaResult park() = 0;
    virtual AlpacaResult setPark() = 0;                      // the present azimuth becomes the park azimuth
    virtual AlpacaResult slewToAzimuth(double azimuth) = 0;  // 0 to below 360, checked before the call
    virtual AlpacaResult syncToAzimuth(double azimuth) = 0;  // 0 to below 360, checked before the call

    // The setup page's settings. Each write answers why it was refused, in the device's words.
    virtual AlpacaValue<DomeSettings> settings() = 0;
    virtual AlpacaResult setPortName(const std::string& portName) = 0;
    virtual AlpacaResult setHomeAzimuth(double azimuth) = 0;  // 0 to below 360, checked before the call
    virtual AlpacaResult setParkAzimuth(double azimuth) = 0;  // 0 to below 360, checked before the call
    virtual AlpacaResult setEventLog(bool on) = 0;
};

}  // namespace alpaca
