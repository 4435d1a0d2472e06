/*
 * Answers Alpaca dome calls from other threads while one poller thread works the drive unit.
 * open() builds the chain of plug-in, unit, driver and DomeUnit and starts the thread last; from
 * then on commands travel as jobs through the queue, and the caller blocks on a future, except for
 * connect and disconnect, which return at once. After a job or a poll the poller copies a snapshot
 * under the mutex, and the state reads answer from that copy. close() has to run its final stop
 * through the queue before it closes the queue and joins the thread.
 */
#include "alpaca/plugindomedevice.h"

#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "contract/zorviversion.h"
#include "host/domedriverinterface.h"
#include "hostcore/azimuth.h"
#include "hostcore/deviceinfo.h"
#include "hostkit/services.h"

namespace alpaca {

namespace {

// The driver's event log lines come with their line ends; our log adds its own.
std::string withoutLineEnd(const char* line) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

AlpacaResult notConnected() {
    return reservedError(AlpacaCodes::NotConnected, "the dome is not connected: set Connected to True first");
}

}  // namespace

// An empty log becomes one that does nothing, so later code calls it unchecked. `this->` is needed
// because the parameter of the same name has been moved from.
PluginDomeDevice::PluginDomeDevice(DeviceOptions options) : options(std::move(options)) {
    if (!this->options.log) this->options.log = [](const std::string&) {};
}

PluginDomeDevice::~PluginDomeDevice() { close(); }

// Each step needs the one before it. The first failure returns its reason with no poller started,
// which leaves close() nothing to do.
std::string PluginDomeDevice::open() {
    std::string error;
    if (!host.loadPlugin(options.pluginPath, error)) return error;
    if (!host.startUnit(options.unit, error)) return "cannot start the simulated drive unit: " + error;
    ServiceChoice services;
    services.settingsPath = options.settingsPath;
    services.trace = options.trace;
    services.patience = LineWatch::Patience::OneTimeOutPerRound;
    const auto& log = options.log;
    // The handler holds its own copy of the log function, so it does not refer back to this
    // object.
    services.eventLog = [log](const char* line) { log("event log: " + withoutLineEnd(line)); };
    if (!host.makeDriver(std::move(services), error)) return error;
    // Half a plug-in is none: without these there is no port to set and no settings to change.
    if (!host.driver().serialPortParams() || !host.settingsDialog())
        return "the plug-in offers no serial port settings or no settings dialog";

    // These texts are filled before the poller exists and not written again, which is why texts()
    // returns them without the mutex.
    DomeDriverInterface& dome = host.dome();
    fixedTexts.name = driverText([&](StdString& t) { dome.deviceInfoNameShort(t); });
    fixedTexts.description = driverText([&](StdString& t) { dome.deviceInfoDetailedDescription(t); });
    fixedTexts.driverInfo = driverText([&](StdString& t) { dome.driverInfoDetailedInfo(t); }) +
                            " (zorvi-alpaca, plug-in " + host.plugin().pluginName() + ")";
    fixedTexts.driverVersion = ZorviVersion::Text;

    unit = std::make_unique<DomeUnit>(host, timer, options.tuning, options.log);
    // Gives settings() something to show before the first link or change.
    shownSettings = unit->settings();
    poller = std::thread([this] { runPoller(); });
    return {};
}

// Only a started poller has anything to stop, so a second call, such as the destructor's after an
// explicit close(), returns an empty result. The job may hold `closed` by reference because
// onPoller waits for it.
DeviceClosed PluginDomeDevice::close() {
    DeviceClosed closed;
    if (!poller.joinable()) return closed;
    onPoller(PollerQueue::Kind::Stop, [&closed](DomeUnit& dome) {
        // Asked before unlink(), which ends the very motion this reports.
        closed.wasMoving = dome.busy();
        closed.stop = dome.unlink();
        // A stop not confirmed leaves the link up for another try; at the end there is none.
        if (!closed.stop.ok()) dome.unlink();
        return AlpacaResult{};
    });
    // Closed only after the stop job is answered, since a closed queue would cancel it. Closing
    // wakes the poller, which sees closed() and returns, so join() can finish.
    queue.close();
    poller.join();
    return closed;
}

// One loop serves jobs and polls: next() sleeps until a job arrives or the next poll is due. An
// empty result means either that the time is up or that the queue is closed, and closed() tells
// the two apart.
void PluginDomeDevice::runPoller() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.pollSeconds));
    Clock::time_point nextPoll = Clock::now();
    while (true) {
        if (std::optional<PollerQueue::Job> job = queue.next(nextPoll))
            job->answer.set_value(job->work());
        else if (queue.closed())
            return;
        // Checked after a job too, so a steady run of commands cannot put off a poll that is due.
        const Clock::time_point now = Clock::now();
        if (now < nextPoll) continue;
        unit->poll();
        publish();
        nextPoll += period;
        // With a period of 0.25 s, a poll due at 10.00 but begun at 10.60 would set the next to
        // 10.25, already past, so it becomes 10.85.
        if (nextPoll < now) nextPoll = now + period;  // a poll held up does not make up for lost time
    }
}

void PluginDomeDevice::publish() {
    std::lock_guard<std::mutex> lock(mutex);
    shown = unit->snapshot();
}

// Must not be called on the poller thread, which would then wait for a job that only it can run.
// Without a unit there is no poller to answer, hence the early refusal.
AlpacaResult PluginDomeDevice::onPoller(PollerQueue::Kind kind, std::function<AlpacaResult(DomeUnit&)> work) {
    if (!unit) return driverError(DriverError::PluginFailed, "the plug-in is not loaded");
    std::future<AlpacaResult> answer = queue.post(kind, [this, work = std::move(work)] {
        AlpacaResult result = work(*unit);
        // Published before the future is answered, so a client that reads the state right after
        // its command sees the effect.
        publish();
        return result;
    });
    return answer.get();
}

AlpacaResult PluginDomeDevice::linkAndPublish(DomeUnit& dome) {
    AlpacaResult result = dome.link();
    // Read before the mutex is taken, so readers wait only for the assignment. The lock must be
    // gone on return, because the caller takes the same non-recursive mutex for the snapshot.
    DomeSettings settings = dome.settings();
    std::lock_guard<std::mutex> lock(mutex);
    shownSettings = std::move(settings);
    return result;
}

// Queued as a stop for a connect as well as a disconnect, so motions still waiting are cancelled
// by either.
AlpacaResult PluginDomeDevice::inBackground(std::function<AlpacaResult(DomeUnit&)> work) {
    if (!unit) return driverError(DriverError::PluginFailed, "the plug-in is not loaded");
    {
        // Set before the job is posted; otherwise a client asking `connecting` at once could take
        // a change not yet begun for a finished one.
        std::lock_guard<std::mutex> lock(mutex);
        changing = true;
        changeFailure = {};
    }
    // The answer is not waited for: `connecting` shows the change until it is done.
    queue.post(PollerQueue::Kind::Stop, [this, work = std::move(work)] {
        AlpacaResult result = work(*unit);
        // Snapshot, flag and failure change under one lock, so whoever sees `connecting` turn
        // false also finds `connected` up to date.
        std::lock_guard<std::mutex> lock(mutex);
        shown = unit->snapshot();
        changing = false;
        changeFailure = result;
        return result;
    });
    return {};
}

std::size_t PluginDomeDevice::unitExchanges() const {
    std::lock_guard<std::mutex> lock(mutex);
    return shown.exchanges;
}

AlpacaValue<bool> PluginDomeDevice::connected() {
    std::lock_guard<std::mutex> lock(mutex);
    return {{}, shown.connected};
}

AlpacaValue<bool> PluginDomeDevice::connecting() {
    std::lock_guard<std::mutex> lock(mutex);
    // How a Connect or Disconnect in the background failed is told once, by the first read after it.
    if (!changing && !changeFailure.ok()) return {std::exchange(changeFailure, {}), false};
    return {{}, changing};
}

// Waits for the outcome, unlike connect() and disconnect(). Unlinking goes in as a stop and
// cancels waiting motions; linking leaves them queued.
AlpacaResult PluginDomeDevice::setConnected(bool connect) {
    if (connect) return onPoller(PollerQueue::Kind::Other, [this](DomeUnit& dome) { return linkAndPublish(dome); });
    return onPoller(PollerQueue::Kind::Stop, [](DomeUnit& dome) { return dome.unlink(); });
}

AlpacaResult PluginDomeDevice::connect() {
    return inBackground([this](DomeUnit& dome) { return linkAndPublish(dome); });
}

AlpacaResult PluginDomeDevice::disconnect() {
    return inBackground([](DomeUnit& dome) { return dome.unlink(); });
}

AlpacaValue<DeviceTexts> PluginDomeDevice::texts() { return {{}, fixedTexts}; }

AlpacaValue<DomeCapabilities> PluginDomeDevice::capabilities() {
    DomeCapabilities can;
    can.canFindHome = true;
    can.canPark = true;
    can.canSetAzimuth = true;
    can.canSetPark = true;
    can.canSetShutter = true;
    can.canSyncAzimuth = true;
    can.reportsAltitude = false;  // the driver tells open or not, no altitude
    return {{}, can};
}

AlpacaValue<DomeState> PluginDomeDevice::state() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!shown.connected) return {notConnected(), {}};
    if (!shown.failure.ok()) return {shown.failure, {}};
    if (!shown.readProblem.ok()) return {shown.readProblem, {}};
    // An age computed from NaN compares false with the limit below and would pass for fresh.
    if (!std::isfinite(shown.readAt))
        return {driverError(DriverError::StateUnknown, "no azimuth has been read from the unit since the link"), {}};
    const double age = timer.now() - shown.readAt;
    // With pollSeconds 0.25 the limit is 0.5 s: a state read 0.4 s ago is returned, one read 0.6 s
    // ago is refused.
    if (age > 2.0 * options.pollSeconds)
        return {driverError(DriverError::StateTooOld,
                            fmt::format("the unit was last read {:.1f} s ago, and a read is good for {:.1f} s", age,
                                        2.0 * options.pollSeconds)),
                {}};
    return {{}, shown.state};
}

// Cancels motions still waiting, but a job the poller has already begun runs to its end first.
AlpacaResult PluginDomeDevice::abortSlew() {
    return onPoller(PollerQueue::Kind::Stop, [](DomeUnit& dome) { return dome.abort(); });
}

AlpacaResult PluginDomeDevice::openShutter() {
    return onPoller(PollerQueue::Kind::Motion, [](DomeUnit& dome) { return dome.openShutter(); });
}

AlpacaResult PluginDomeDevice::closeShutter() {
    return onPoller(PollerQueue::Kind::Motion, [](DomeUnit& dome) { return dome.closeShutter(); });
}

AlpacaResult PluginDomeDevice::findHome() {
    return onPoller(PollerQueue::Kind::Motion, [](DomeUnit& dome) { return dome.findHome(); });
}

AlpacaResult PluginDomeDevice::park() {
    return onPoller(PollerQueue::Kind::Motion, [](DomeUnit& dome) { return dome.park(); });
}

AlpacaResult PluginDomeDevice::setPark() {
    return changeSetting([](DomeUnit& dome) { return dome.setParkHere(); });
}

// The device refuses what is out of range too, though the routes check first: nothing that is no
// azimuth may reach the unit, whoever calls.
AlpacaResult PluginDomeDevice::slewToAzimuth(double azimuth) {
    return onPoller(PollerQueue::Kind::Motion, [azimuth](DomeUnit& dome) { return dome.slew(azimuth); });
}

// Queued as a motion, so a stop cancels a waiting sync too.
AlpacaResult PluginDomeDevice::syncToAzimuth(double azimuth) {
    return onPoller(PollerQueue::Kind::Motion, [azimuth](DomeUnit& dome) { return dome.sync(azimuth); });
}

AlpacaValue<DomeSettings> PluginDomeDevice::settings() {
    std::lock_guard<std::mutex> lock(mutex);
    return {{}, shownSettings};
}

// The settings are read again even when the change failed, so what is shown follows the DomeUnit
// and not the request. Being neither motion nor stop, the job survives a stop posted after it.
AlpacaResult PluginDomeDevice::changeSetting(std::function<AlpacaResult(DomeUnit&)> change) {
    return onPoller(PollerQueue::Kind::Other, [this, change = std::move(change)](DomeUnit& dome) {
        AlpacaResult result = change(dome);
        DomeSettings settings = dome.settings();
        std::lock_guard<std::mutex> lock(mutex);
        shownSettings = std::move(settings);
        return result;
    });
}

AlpacaResult PluginDomeDevice::setPortName(const std::string& portName) {
    return changeSetting([portName](DomeUnit& dome) { return dome.setPortName(portName); });
}

AlpacaResult PluginDomeDevice::setHomeAzimuth(double azimuth) {
    return changeSetting([azimuth](DomeUnit& dome) { return dome.setHomeAzimuth(azimuth); });
}

AlpacaResult PluginDomeDevice::setParkAzimuth(double azimuth) {
    return changeSetting([azimuth](DomeUnit& dome) { return dome.setParkAzimuth(azimuth); });
}

AlpacaResult PluginDomeDevice::setEventLog(bool on) {
    return changeSetting([on](DomeUnit& dome) { return dome.setEventLog(on); });
}

}  // namespace alpaca
