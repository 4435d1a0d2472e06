#include "tests/alpaca/fakedome.h"

#include <chrono>

#include <fmt/format.h>

using alpaca::AlpacaResult;
using alpaca::AlpacaValue;

FakeDome::FakeDome() {
    state_.azimuth = 123.4;
    state_.shutter = alpaca::ShutterStatus::Closed;
    state_.readAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600250));
    capabilities_ = {true, true, true, true, true, true, false};
    texts_ = {"Zorvi Dome", "Zorvi rotation drive unit", "ZorviDome Alpaca driver", "1.31"};
    settings_ = {"/dev/ttyUSB0", 0.0, 180.0, false};
}

void FakeDome::setLinked(bool connected) {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = connected;
}

void FakeDome::setState(const alpaca::DomeState& state) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
    stateFailure_ = {};
}

void FakeDome::failState(AlpacaResult result) {
    std::lock_guard<std::mutex> lock(mutex_);
    stateFailure_ = std::move(result);
}

void FakeDome::setCapabilities(const alpaca::DomeCapabilities& capabilities) {
    std::lock_guard<std::mutex> lock(mutex_);
    capabilities_ = capabilities;
}

void FakeDome::setTexts(const alpaca::DeviceTexts& texts) {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_ = texts;
}

void FakeDome::setSettings(const alpaca::DomeSettings& settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
}

void FakeDome::fail(const std::string& call, AlpacaResult result) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_[call] = std::move(result);
}

void FakeDome::refusePort(const std::string& portName, const std::string& words) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusedPorts_[portName] = words;
}

void FakeDome::holdCommands() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
}

void FakeDome::releaseCommands() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = false;
    }
    changed_.notify_all();
}

bool FakeDome::waitHeld(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(2), [&] { return held_ >= count; });
}

std::vector<std::string> FakeDome::commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

alpaca::DomeSettings FakeDome::storedSettings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

AlpacaResult FakeDome::failureFor(const std::string& call) const {
    const auto found = failures_.find(call);
    return found == failures_.end() ? AlpacaResult{} : found->second;
}

AlpacaResult FakeDome::command(const std::string& call, const std::string& record) {
    std::unique_lock<std::mutex> lock(mutex_);
    commands_.push_back(record);
    if (hold_) {
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !hold_; });
        --held_;
    }
    return failureFor(call);
}

AlpacaValue<bool> FakeDome::connected() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {failureFor("connected"), connected_};
}

AlpacaValue<bool> FakeDome::connecting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {failureFor("connecting"), connecting_};
}

AlpacaResult FakeDome::setConnected(bool connect) {
    AlpacaResult result = command("setConnected", fmt::format("setConnected {}", connect));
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
    std::lock_guard<std::mutex> lock(mutex_);
    return {failureFor("texts"), texts_};
}

AlpacaValue<alpaca::DomeCapabilities> FakeDome::capabilities() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {failureFor("capabilities"), capabilities_};
}

AlpacaValue<alpaca::DomeState> FakeDome::state() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {stateFailure_, state_};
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
    std::lock_guard<std::mutex> lock(mutex_);
    return {failureFor("settings"), settings_};
}

AlpacaResult FakeDome::setPortName(const std::string& portName) {
    AlpacaResult result = command("setPortName", "setPortName " + portName);
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto refused = refusedPorts_.find(portName); refused != refusedPorts_.end())
        return alpaca::driverError(alpaca::DriverError::SettingRefused, refused->second);
    if (result.ok()) settings_.portName = portName;
    return result;
}

AlpacaResult FakeDome::setHomeAzimuth(double azimuth) {
    AlpacaResult result = command("setHomeAzimuth", fmt::format("setHomeAzimuth {}", azimuth));
    std::lock_guard<std::mutex> lock(mutex_);
    if (result.ok()) settings_.homeAzimuth = azimuth;
    return result;
}

AlpacaResult FakeDome::setParkAzimuth(double azimuth) {
    AlpacaResult result = command("setParkAzimuth", fmt::format("setParkAzimuth {}", azimuth));
    std::lock_guard<std::mutex> lock(mutex_);
    if (result.ok()) settings_.parkAzimuth = azimuth;
    return result;
}

AlpacaResult FakeDome::setEventLog(bool on) {
    AlpacaResult result = command("setEventLog", fmt::format("setEventLog {}", on));
    std::lock_guard<std::mutex> lock(mutex_);
    if (result.ok()) settings_.eventLog = on;
    return result;
}
