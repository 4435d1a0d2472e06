/*
 * Assembles one run of the server program and takes it down again. Starting opens the dome device
 * first, then wraps the device's settings store, then starts the server on both, because each step
 * needs the one before it. Failure to open the device or start the server is reported on the error
 * stream and returned as a status. Finishing reverses this: serving ends before the device closes,
 * and the close result decides the exit status. Diagnostic lines share one lock; the server's URL
 * alone goes to the output stream.
 */
#include "alpaca/alpacaprogram.h"

#include <mutex>

#include <fmt/format.h>

#include "alpaca/alpacaserver.h"
#include "alpaca/inistoredsettings.h"
#include "alpaca/plugindomedevice.h"
#include "contract/zorviversion.h"
#include "hostcore/runsettings.h"

namespace alpaca {

namespace {

// The device's poller, the HTTP threads and the main thread all say things: one line at a time.
std::mutex& sayMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string urlHost(const std::string& address) {
    if (address.empty()) return "[::]";
    // A colon marks an IPv6 address, which a URL needs in brackets to tell it from the port: "::1"
    // becomes "[::1]".
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

}  // namespace

AlpacaProgram::AlpacaProgram(ProgramOptions options, std::FILE* out, std::FILE* err)
    : options(std::move(options)), out(out), err(err) {}

AlpacaProgram::~AlpacaProgram() {
    // The server holds references to the device and the store, so it has to go before either.
    if (server) server->stop();
    server.reset();
    device.reset();
}

void AlpacaProgram::say(const std::string& line) {
    std::lock_guard<std::mutex> lock(sayMutex());
    std::fprintf(err, "%s\n", line.c_str());
    std::fflush(err);
}

int AlpacaProgram::start() {
    DeviceOptions device;
    device.pluginPath = options.pluginPath;
    device.unit.source = options.source;
    device.unit.portName = options.portName;
    device.unit.simulation.timeScale = options.timeScale;
#ifdef _WIN32
    // No pseudo-terminal to serve the simulator on: the plug-in talks to the model in-process.
    device.unit.simulation.transport = SimulatedUnit::Transport::InProcess;
#endif
    device.settingsPath = RunSettings::pathFor(options.source == UnitSource::Simulated, options.configPath);
    device.trace = options.trace ? err : nullptr;
    device.pollSeconds = options.pollSeconds;
    device.log = [this](const std::string& line) { say(line); };
    this->device = std::make_unique<PluginDomeDevice>(device);
    if (const std::string why = this->device->open(); !why.empty()) {
        say("zorvi-alpaca: " + why);
        return ProgramStartup;
    }
    if (SimulatedUnit* unit = this->device->simulatedUnit())
        say("simulated drive unit on " + unit->portPath() + " (time runs " + fmt::format("{:g}", options.timeScale) +
            " times faster)");
    RunSettings& settings = this->device->settingsStore();
    // The callback keeps a reference to the device's settings, not a copy, so the store depends on
    // the device staying alive.
    store = std::make_unique<IniStoredSettings>(settings, [&settings] { return settings.lastErrorReason(); });

    ServerOptions serving;
    serving.address = options.address;
    serving.httpPort = options.httpPort;
    serving.discoveryPort = options.discoveryPort;
    serving.description.manufacturerVersion = ZorviVersion::Text;
    serving.log = [this](const std::string& line) { say(line); };
    server = std::make_unique<AlpacaServer>(*this->device, *store, serving);
    if (const std::string why = server->start(); !why.empty()) {
        server.reset();
        say("zorvi-alpaca: " + why);
        return ProgramStartup;
    }
    // The port comes from the server, as the option may be 0 for any free one; the flush lets a
    // reader on a pipe see the line at once.
    std::fprintf(out, "alpaca server on http://%s:%u\n", urlHost(options.address).c_str(),
                 static_cast<unsigned>(server->httpPort()));
    std::fflush(out);
    say("dome device 0, UniqueID " + server->uniqueId() + ", settings in " + settings.path());
    say(options.discoveryPort == 0 ? std::string("no discovery")
                                   : "discovery on UDP port " + std::to_string(options.discoveryPort));
    return ProgramOk;
}

int AlpacaProgram::finish(const char* why) {
    say(std::string(why) + ": stopping");
    // Ending service first keeps a client from starting a new motion while the device closes.
    if (server) server->stop();
    const DeviceClosed closed = device ? device->close() : DeviceClosed{};
    if (!closed.stop.ok()) {
        say("warning: " + closed.stop.message);
        return ProgramMayBeMoving;
    }
    if (closed.wasMoving) say("the motion under way was stopped");
    return ProgramOk;
}

}  // namespace alpaca
