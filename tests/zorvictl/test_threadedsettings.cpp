// A host that shows and stores the port from some threads while another links: the port calls
// are made without the host mutex, as the host's contract allows, over our settings file. Every
// name shown, and every name a link opens, must be one that was stored. scripts/sanitize.sh runs
// this suite under ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/domedriverinterface.h"
#include "host/driverrootinterface.h"
#include "host/hostresultcodes.h"
#include "host/serialportparams2interface.h"
#include "hostcore/pluginlibrary.h"
#include "hostkit/inisettings.h"
#include "hostkit/services.h"
#include "tests/support/contendedsettings.h"
#include "tests/support/scratchfolder.h"

namespace {

constexpr int storerCount = 2;
constexpr int storesEach = 10;
constexpr int showerCount = 2;

// A port that cannot be opened and remembers the names it was asked to open: the link reads
// the stored port and fails at once, so the test spends its time on the settings.
class NameRecordingPort : public SerXInterface {
public:
    explicit NameRecordingPort(std::vector<std::string>& names, std::mutex& guard) : opened(names), lock(guard) {}
    int open(const char* name, const unsigned long&, const Parity&, const char*) override {
        std::lock_guard<std::mutex> hold(lock);
        opened.emplace_back(name != nullptr ? name : "(null)");
        return 1;
    }
    int close() override { return 0; }
    int purge() override { return 0; }
    int flush() override { return 0; }
    int read(void*, const unsigned long&, unsigned long& bytesRead, const unsigned long&) override {
        bytesRead = 0;
        return 1;
    }
    int write(const void*, const unsigned long&, unsigned long& bytesWritten) override {
        bytesWritten = 0;
        return 1;
    }

private:
    std::vector<std::string>& opened;
    std::mutex& lock;
};

class ThreadedSettingsHost : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(library.load(ZORVI_PLUGIN_PATH, error)) << error;
        HostServices services;
        services.serial = new NameRecordingPort(opened, openedLock);
        spit(scratch.path() / "ZorviDome.ini", thousandCommentLines());
        services.ini = new IniSettings((scratch.path() / "ZorviDome.ini").string());
        services.mutex = new StdMutex();
        services.sleeper = new StdSleeper();
        services.tickCount = new SteadyTickCount();
        root = library.createDriver(services);
        ASSERT_NE(root, nullptr);
        void* facet = nullptr;
        root->queryAbstraction(SerialPortParams2InterfaceName, &facet);
        params = static_cast<SerialPortParams2Interface*>(facet);
        ASSERT_NE(params, nullptr);
        params->setPortName(names[0].c_str());
    }
    void TearDown() override { delete root; }

    bool stored(const std::string& name) const { return isOneOf(names, name); }

    ScratchFolder scratch{"zorvi-threaded-settings"};
    PluginLibrary library;
    DriverRootInterface* root = nullptr;
    SerialPortParams2Interface* params = nullptr;
    const std::vector<std::string> names = portNamesOfManyLengths();
    std::vector<std::string> opened;
    std::mutex openedLock;
};

TEST_F(ThreadedSettingsHost, PortCallsFromSeveralThreadsBesideALinkSeeOnlyStoredNames) {
    auto* dome = static_cast<DomeDriverInterface*>(root);
    std::atomic<int> storersLeft{storerCount};
    std::atomic<int> shown{0};
    std::atomic<int> strangeNames{0};
    std::atomic<int> strangeLinkCodes{0};

    std::vector<std::thread> threads;
    for (int s = 0; s < storerCount; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 1; i <= storesEach; ++i)
                params->setPortName(names[static_cast<std::size_t>(s + i) % names.size()].c_str());
            --storersLeft;
        });
    }
    for (int s = 0; s < showerCount; ++s) {
        threads.emplace_back([&] {
            while (storersLeft.load() > 0) {
                StdString name;
                params->portName(name);
                strangeNames += !stored(name.str());
                ++shown;
            }
        });
    }
    threads.emplace_back([&] {
        while (storersLeft.load() > 0) {
            strangeLinkCodes += dome->establishLink() != HostResult::PortOpenFailed;
            dome->terminateLink();
        }
    });
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(strangeNames.load(), 0);
    EXPECT_EQ(strangeLinkCodes.load(), 0);
    EXPECT_GT(shown.load(), 0);
    std::lock_guard<std::mutex> hold(openedLock);
    EXPECT_FALSE(opened.empty());
    for (const std::string& name : opened) EXPECT_TRUE(stored(name)) << "a link opened " << name;
}

}  // namespace
