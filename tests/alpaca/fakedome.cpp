/*
 * An in-memory dome for tests: reads answer from fields, and each command goes through one shared
 * routine that records it, can block it, and then looks up the result set for it. The connection
 * and settings commands write to those same fields once they succeed, so later reads show the
 * change; motion and shutter commands leave the dome state alone. One mutex guards the fields, and
 * one condition variable serves both the blocked commands and the test waiting for them.
 */
#include "tests/alpaca/fakedome.h"

#include <chrono>

#include <fmt/format.h>

using alpaca::AlpacaResult;
using alpaca::AlpacaValue;

FakeDome::FakeDome() {
    domeState.azimuth = 123.4;
    domeState.shutter = alpaca::ShutterStatus::Closed;
    // A fixed instant rather than the current time keeps readings the same on every run; it falls
    // 250 ms past a whole second, so the fraction matters too.
    domeState.readAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600250));
    domeCapabilities = {true, true, true, true, true, true, false};
    deviceTexts = {"Zorvi Dome", "Zorvi rotation drive unit", "ZorviDome Alpaca driver", "1.31"};
    domeSettings = {"/dev/ttyUSB0", 0.0, 180.0, false};
}

void FakeDome::setLinked(bool connected) {
    std::lock_guard<std::mutex> lock(mutex);
    linked = connected;
}

void FakeDome::setState(const alpaca::DomeState& state) {
    std::lock_guard<std::mutex> lock(mutex);
    domeState = state;
    // A new state also ends a failure set through failState.
    stateFailure = {};
}

void FakeDome::failState(AlpacaResult result) {
    std::lock_guard<std::mutex> lock(mutex);
    // Only state() answers with this result; it does not consult the failures map. domeState stays
    // as it was and is returned beside the failure.
    stateFailure = std::move(result);
}

void FakeDome::setCapabilities(const alpaca::DomeCapabilities& capabilities) {
    std::lock_guard<std::mutex> lock(mutex);
    domeCapabilities = capabilities;
}

void FakeDome::setTexts(const alpaca::DeviceTexts& texts) {
    std::lock_guard<std::mutex> lock(mutex);
    deviceTexts = texts;
}

void FakeDome::setSettings(const alpaca::DomeSettings& settings) {
    std::lock_guard<std::mutex> lock(mutex);
    domeSettings = settings;
}

void FakeDome::fail(const std::string& call, AlpacaResult result) {
    std::lock_guard<std::mutex> lock(mutex);
    // Entries are not used up by a call, so the result stands until another is stored under the
    // same name.
    failures[call] = std::move(result);
}

void FakeDome::refusePort(const std::string& portName, const std::string& words) {
    std::lock_guard<std::mutex> lock(mutex);
    refusedPorts[portName] = words;
}

void FakeDome::holdCommands() {
    std::lock_guard<std::mutex> lock(mutex);
    holding = true;
}

void FakeDome::releaseCommands() {
    {
        // The inner scope frees the mutex before the notification, so woken commands can take it
        // at once.
        std::lock_guard<std::mutex> lock(mutex);
        holding = false;
    }
    changed.notify_all();
}

bool FakeDome::waitHeld(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is tested before waiting, so commands already held count and the call returns
    // at once.
    return changed.wait_for(lock, std::chrono::seconds(2), [&] { return held >= count; });
}

std::vector<std::string> FakeDome::commands() const {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

alpaca::DomeSettings FakeDome::storedSettings() const {
    std::lock_guard<std::mutex> lock(mutex);
    return domeSettings;
}

// Takes no lock itself: callers already hold the mutex, which is not recursive. A name without an
// entry yields a default result, which counts as success.
AlpacaResult FakeDome::failureFor(const std::string& call) const {
    const auto found = failures.find(call);
    return found == failures.end() ? AlpacaResult{} : found->second;
}

AlpacaResult FakeDome::command(const std::string& call, const std::string& record) {
    std::unique_lock<std::mutex> lock(mutex);
    // Recording comes before the hold and the failure lookup, so blocked and failing commands
    // appear in the list too.
    received.push_back(record);
    if (holding) {
        ++held;
        // Wakes waitHeld, which sees the new count once the wait below gives up the mutex.
        changed.notify_all();
        changed.wait(lock, [&] { return !holding; });
        --held;
    }
    // Looked up after the hold, so a failure set while the command was blocked still applies to
    // it.
    return failureFor(call);
}

AlpacaValue<bool> FakeDome::connected() {
    std::lock_guard<std::mutex> lock(mutex);
    return {failureFor("connected"), linked};
}

AlpacaValue<bool> FakeDome::connecting() {
    std::lock_guard<std::mutex> lock(mutex);
    return {failureFor("connecting"), linking};
}

AlpacaResult FakeDome::setConnected(bool connect) {
    AlpacaResult result = command("setConnected", fmt::format("setConnected {}", connect));
    // command() has released the mutex by now, so setLinked can lock it again; a failed call
    // leaves the link unchanged.
    if (result.ok()) setLinked(connect);
    return result;
}

AlpacaResult FakeDome::connect() {
    AlpacaResult result = command("connect", "connect");
    if (result.ok()) setLinked(true);
    return result;
}

AlpacaResult FakeDome::disconnect() {
    AlpacaResult result = command("disconnect", "disconnect");
    if (result.ok()) setLinked(false);
    return result;
}

AlpacaValue<alpaca::DeviceTexts> FakeDome::texts() {
    std::lock_guard<std::mutex> lock(mutex);
    return {failureFor("texts"), deviceTexts};
}

AlpacaValue<alpaca::DomeCapabilities> FakeDome::capabilities() {
    std::lock_guard<std::mutex> lock(mutex);
    return {failureFor("capabilities"), domeCapabilities};
}

AlpacaValue<alpaca::DomeState> FakeDome::state() {
    std::lock_guard<std::mutex> lock(mutex);
    return {stateFailure, domeState};
}

AlpacaResult FakeDome::abortSlew() { return command("abortSlew", "abortSlew"); }
AlpacaResult FakeDome::openShutter() { return command("openShutter", "openShutter"); }
AlpacaResult FakeDome::closeShutter() { return command("closeShutter", "closeShutter"); }
AlpacaResult FakeDome::findHome() { return command("findHome", "findHome"); }
AlpacaResult FakeDome::park() { return command("park", "park"); }
AlpacaResult FakeDome::setPark() { return command("setPark", "setPark"); }

AlpacaResult FakeDome::slewToAzimuth(double azimuth) {
    return command("slewToAzimuth", fmt::format("slewToAzimuth {}", azimuth));
}

AlpacaResult FakeDome::syncToAzimuth(double azimuth) {
    return command("syncToAzimuth", fmt::format("syncToAzimuth {}", azimuth));
}

AlpacaValue<alpaca::DomeSettings> FakeDome::settings() {
    std::lock_guard<std::mutex> lock(mutex);
    return {failureFor("settings"), domeSettings};
}

AlpacaResult FakeDome::setPortName(const std::string& portName) {
    AlpacaResult result = command("setPortName", "setPortName " + portName);
    std::lock_guard<std::mutex> lock(mutex);
    // A refused port takes precedence over a result set through fail(), and the stored name is
    // kept.
    if (const auto refused = refusedPorts.find(portName); refused != refusedPorts.end())
        return alpaca::driverError(alpaca::DriverError::SettingRefused, refused->second);
    if (result.ok()) domeSettings.portName = portName;
    return result;
}

// The call name is both the failure key and the first word of the record: setHomeAzimuth(90.5)
// records "setHomeAzimuth 90.5" and, on success, stores 90.5 in homeAzimuth. The lock comes after
// command(), which takes the same mutex itself.
template <typename Value>
AlpacaResult FakeDome::change(const char* call, Value alpaca::DomeSettings::*field, Value value) {
    AlpacaResult result = command(call, fmt::format("{} {}", call, value));
    std::lock_guard<std::mutex> lock(mutex);
    if (result.ok()) domeSettings.*field = value;
    return result;
}

AlpacaResult FakeDome::setHomeAzimuth(double azimuth) {
    return change("setHomeAzimuth", &alpaca::DomeSettings::homeAzimuth, azimuth);
}

AlpacaResult FakeDome::setParkAzimuth(double azimuth) {
    return change("setParkAzimuth", &alpaca::DomeSettings::parkAzimuth, azimuth);
}

AlpacaResult FakeDome::setEventLog(bool on) { return change("setEventLog", &alpaca::DomeSettings::eventLog, on); }
