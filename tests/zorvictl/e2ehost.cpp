#include "tests/zorvictl/e2ehost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/driverrootinterface.h"
#include "host/x2plugin.h"
#include "hostkit/posixserialport.h"
#include "hostkit/services.h"
#include "sim/inprocessport.h"
#include "sim/ptyserver.h"

namespace {

class InProcessTransport : public Transport {
public:
    bool start(zorvisim::DomeModel& dome, std::string&) override {
        model = &dome;
        return true;
    }
    SerXInterface* makePort() override { return new zorvisim::InProcessPort(*model); }
    std::string portName() const override { return "/dev/zorvi-sim"; }
    std::string missingPortName() const override { return "/dev/zorvi-missing"; }

private:
    zorvisim::DomeModel* model = nullptr;
};

class PtyTransport : public Transport {
public:
    bool start(zorvisim::DomeModel& model, std::string& error) override {
        server = std::make_unique<zorvisim::PtyServer>(model);
        return server->start(path, error);
    }
    SerXInterface* makePort() override { return new PosixSerialPort(); }
    std::string portName() const override { return path; }
    std::string missingPortName() const override { return "/dev/zorvi-no-such-port"; }

private:
    std::unique_ptr<zorvisim::PtyServer> server;
    std::string path;
};

}  // namespace

std::unique_ptr<Transport> makeTransport(TransportKind kind) {
    if (kind == TransportKind::InProcess) return std::make_unique<InProcessTransport>();
    return std::make_unique<PtyTransport>();
}

std::string transportName(TransportKind kind) {
    return kind == TransportKind::InProcess ? "InProcess" : "PseudoTerminal";
}

bool PluginDriver::create(SerXInterface* serial, std::string& error) {
    if (!pluginLibrary.load(ZORVI_PLUGIN_PATH, error)) {
        delete serial;
        return false;
    }
    HostServices services;
    services.serial = serial;
    services.ini = new MemorySettings();
    services.mutex = new StdMutex();
    services.sleeper = new StdSleeper();
    services.tickCount = new SteadyTickCount();
    root = pluginLibrary.createDriver(services);
    if (!root) {
        error = "the factory made no driver object";
        return false;
    }
    domeFacet = static_cast<DomeDriverInterface*>(root);
    void* facet = nullptr;
    root->queryAbstraction(kSerialPortParams2InterfaceName, &facet);
    params = static_cast<SerialPortParams2Interface*>(facet);
    if (!params) {
        error = "the driver offers no serial port settings";
        return false;
    }
    return true;
}

PluginDriver::~PluginDriver() { delete root; }

int pollUntilComplete(zorvisim::ManualClock& clock, const std::function<int(bool*)>& isComplete, double secondsPerPoll,
                      int maxPolls, int* polls, const std::function<void()>& afterPoll) {
    for (int i = 1; i <= maxPolls; ++i) {
        clock.advance(secondsPerPoll);
        bool complete = false;
        int code = isComplete(&complete);
        if (polls) *polls = i;
        if (afterPoll) afterPoll();
        if (code != 0) return code;
        if (complete) return 0;
    }
    return -1;
}

double shortestTurn(double from, double to) {
    double turn = std::fmod(to - from, 360.0);
    if (turn <= -180.0) turn += 360.0;
    if (turn > 180.0) turn -= 360.0;
    return turn;
}

int InstantSerial::write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) {
    const char* bytes = static_cast<const char*>(buffer);
    for (unsigned long i = 0; i < length; ++i) {
        if (bytes[i] != '\r') {
            partLine += bytes[i];
            continue;
        }
        lines.push_back(partLine);
        pending += answerLine(partLine);
        partLine.clear();
    }
    bytesWritten = length;
    return 0;
}

int InstantSerial::read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
                        const unsigned long& timeoutMs) {
    const unsigned long n = std::min<unsigned long>(count, pending.size());
    std::memcpy(buffer, pending.data(), n);
    pending.erase(0, n);
    bytesRead = n;
    if (n < count) passTime(timeoutMs / 1000.0);  // the rest never comes: the whole time-out passes
    return 0;
}

void DriverOverTransport::connect() {
    model = std::make_unique<zorvisim::DomeModel>(config, clock);
    transport = makeTransport(GetParam());
    std::string error;
    ASSERT_TRUE(transport->start(*model, error)) << error;
    ASSERT_TRUE(driver.create(transport->makePort(), error)) << error;
    driver.serialParams().setPortName(transport->portName().c_str());
}

std::string contents(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    return text;
}

std::string finalContents(std::FILE* file) {
    std::string text = contents(file);
    std::fclose(file);
    return text;
}
