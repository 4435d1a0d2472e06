#pragma once

// zorvi-alpaca's dome: the Alpaca DomeDevice on the ZorviDome plug-in, loaded and driven through
// the host-side core as every front end of ours does.

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "alpaca/domedevice.h"
#include "alpaca/domeunit.h"
#include "alpaca/pollerqueue.h"
#include "hostcore/hosteddome.h"
#include "hostcore/polltimer.h"

namespace alpaca {

struct DeviceOptions {
    std::string pluginPath;  // empty: the plug-in beside the program
    UnitChoice unit;
    std::string settingsPath;
    std::FILE* trace = nullptr;  // the serial port's wire trace
    double pollSeconds = 0.25;
    UnitTuning tuning;
    // What the device has to say: the link, the motions, failures, the driver's event log.
    std::function<void(const std::string&)> log;
};

// How the device's end went for a motion under way.
struct DeviceClosed {
    bool wasMoving = false;  // a motion was under way, or a stop owed
    AlpacaResult stop;       // StopUnconfirmed when the stop that ended it was not confirmed
};

// The dome on the plug-in. The unit's line is the scarce resource, so ONE poller thread owns the
// plug-in: it polls the unit every `pollSeconds` and keeps the dome's state, and the commands the
// HTTP workers hand in are queued to it and go out between polls, one at a time. Every read is
// answered from the state the poller last published, never from the unit: any number of clients
// cost the unit no exchange more, and none holds another up longer than the command before it.
// A state older than two poll periods is StateTooOld: the poller is held up (a stop being
// confirmed, a unit whose replies time out) and what it last knew may no longer be so.
//
// The unit is linked when a client sets Connected, not at start, as Alpaca clients expect.
class PluginDomeDevice : public DomeDevice {
public:
    explicit PluginDomeDevice(DeviceOptions options);
    ~PluginDomeDevice() override;
    PluginDomeDevice(const PluginDomeDevice&) = delete;
    PluginDomeDevice& operator=(const PluginDomeDevice&) = delete;

    // Loads the plug-in, starts the unit (the simulator) and makes the driver object, then
    // starts the poller; why not, or empty.
    std::string open();
    // Stops a motion under way (the stop judged as the core judges it), unlinks and ends the
    // poller. Commands still queued are answered OperationCancelled.
    DeviceClosed close();

    // The settings store the driver uses, for the server's UniqueID beside the plug-in's keys.
    RunSettings& settingsStore() { return host.settings(); }
    // The exchanges with the unit so far, as last published: what the clients cost the unit.
    std::size_t unitExchanges() const;
    // The simulated unit, or null for a real one.
    SimulatedUnit* simulatedUnit() { return host.unit(); }

    AlpacaValue<bool> connected() override;
    AlpacaValue<bool> connecting() override;
    AlpacaResult setConnected(bool connect) override;
    AlpacaResult connect() override;
    AlpacaResult disconnect() override;

    AlpacaValue<DeviceTexts> texts() override;
    AlpacaValue<DomeCapabilities> capabilities() override;
    AlpacaValue<DomeState> state() override;

    AlpacaResult abortSlew() override;
    AlpacaResult openShutter() override;
    AlpacaResult closeShutter() override;
    AlpacaResult findHome() override;
    AlpacaResult park() override;
    AlpacaResult setPark() override;
    AlpacaResult slewToAzimuth(double azimuth) override;
    AlpacaResult syncToAzimuth(double azimuth) override;

    AlpacaValue<DomeSettings> settings() override;
    AlpacaResult setPortName(const std::string& portName) override;
    AlpacaResult setHomeAzimuth(double azimuth) override;
    AlpacaResult setParkAzimuth(double azimuth) override;
    AlpacaResult setEventLog(bool on) override;

private:
    void runPoller();
    void publish();
    // Runs `work` on the poller thread and waits for its answer.
    AlpacaResult onPoller(PollerQueue::Kind kind, std::function<AlpacaResult(DomeUnit&)> work);
    // The same, answered at once; the answer of the work is kept for `connecting`.
    AlpacaResult inBackground(std::function<AlpacaResult(DomeUnit&)> work);
    AlpacaResult linkAndPublish(DomeUnit& unit);
    // A setup page write, the settings shown read anew after it.
    AlpacaResult changeSetting(std::function<AlpacaResult(DomeUnit&)> change);

    DeviceOptions options;
    SteadyPollTimer timer;
    HostedDome host;
    std::unique_ptr<DomeUnit> unit;
    PollerQueue queue;
    std::thread poller;

    // What the HTTP threads answer from, published by the poller.
    mutable std::mutex mutex;
    UnitSnapshot shown;
    DomeSettings shownSettings;
    DeviceTexts fixedTexts;
    bool changing = false;       // a connect or disconnect runs in the background
    AlpacaResult changeFailure;  // how the last one failed, answered once by `connecting`
};

}  // namespace alpaca
