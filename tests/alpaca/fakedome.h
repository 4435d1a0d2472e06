#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "alpaca/domedevice.h"

// A dome in memory: it answers from fields a test sets, records every command it is given and
// can be told to fail any call. Safe to call from the server's threads.
class FakeDome : public alpaca::DomeDevice {
public:
    FakeDome();

    // What the test sets.
    void setLinked(bool connected);
    void setState(const alpaca::DomeState& state);
    void failState(alpaca::AlpacaResult result);
    void setCapabilities(const alpaca::DomeCapabilities& capabilities);
    void setTexts(const alpaca::DeviceTexts& texts);
    void setSettings(const alpaca::DomeSettings& settings);
    // The next and every later call named `call` ("slewToAzimuth", "setPortName", "connected",
    // ...) answers `result`.
    void fail(const std::string& call, alpaca::AlpacaResult result);
    // setPortName refuses `portName` with `words` as its device would.
    void refusePort(const std::string& portName, const std::string& words);
    // Commands wait until released, so that a test can hold the workers busy.
    void holdCommands();
    void releaseCommands();
    // Waits until `count` commands are being held; false after two seconds.
    bool waitHeld(int count);

    // What the server did.
    std::vector<std::string> commands() const;  // "slewToAzimuth 123.4", "abortSlew", "setConnected true"
    alpaca::DomeSettings storedSettings() const;

    // DomeDevice
    alpaca::AlpacaValue<bool> connected() override;
    alpaca::AlpacaValue<bool> connecting() override;
    alpaca::AlpacaResult setConnected(bool connect) override;
    alpaca::AlpacaResult connect() override;
    alpaca::AlpacaResult disconnect() override;
    alpaca::AlpacaValue<alpaca::DeviceTexts> texts() override;
    alpaca::AlpacaValue<alpaca::DomeCapabilities> capabilities() override;
    alpaca::AlpacaValue<alpaca::DomeState> state() override;
    alpaca::AlpacaResult abortSlew() override;
    alpaca::AlpacaResult openShutter() override;
    alpaca::AlpacaResult closeShutter() override;
    alpaca::AlpacaResult findHome() override;
    alpaca::AlpacaResult park() override;
    alpaca::AlpacaResult setPark() override;
    alpaca::AlpacaResult slewToAzimuth(double azimuth) override;
    alpaca::AlpacaResult syncToAzimuth(double azimuth) override;
    alpaca::AlpacaValue<alpaca::DomeSettings> settings() override;
    alpaca::AlpacaResult setPortName(const std::string& portName) override;
    alpaca::AlpacaResult setHomeAzimuth(double azimuth) override;
    alpaca::AlpacaResult setParkAzimuth(double azimuth) override;
    alpaca::AlpacaResult setEventLog(bool on) override;

private:
    // Records a command and answers what the test set for it.
    alpaca::AlpacaResult command(const std::string& call, const std::string& record);
    // A setting's change: recorded as "CALL VALUE", and kept in `field` when the call succeeds.
    template <typename Value>
    alpaca::AlpacaResult change(const char* call, Value alpaca::DomeSettings::*field, Value value);
    alpaca::AlpacaResult failureFor(const std::string& call) const;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool linked = true;
    bool linking = false;
    alpaca::DomeState domeState;
    alpaca::AlpacaResult stateFailure;
    alpaca::DomeCapabilities domeCapabilities;
    alpaca::DeviceTexts deviceTexts;
    alpaca::DomeSettings domeSettings;
    std::map<std::string, alpaca::AlpacaResult> failures;
    std::map<std::string, std::string> refusedPorts;
    std::vector<std::string> received;
    bool holding = false;
    int held = 0;
};
