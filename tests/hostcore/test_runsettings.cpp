// The settings store of a run: zorvictl's --log-events turns the driver's event log on for the run
// and must leave the user's stored "LogEvents" as it was, also through the settings dialog's OK;
// a port named for the run is stored only when asked to keep it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostcore/runsettings.h"
#include "hostkit/inisettings.h"

namespace {

class RunSettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = ::testing::TempDir() + "zorvictl-runsettings-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
        std::remove(path.c_str());
    }
    void TearDown() override { std::remove(path.c_str()); }

    void store(int logEvents) {
        IniSettings file(path);
        ASSERT_EQ(file.writeInt("ZorviDome", "LogEvents", logEvents), 0);
    }
    // What a later run without the flag finds.
    int stored() {
        IniSettings file(path);
        return file.readInt("ZorviDome", "LogEvents", -1);
    }
    RunSettings run(bool forceEventLog) { return RunSettings(std::make_unique<IniSettings>(path), forceEventLog); }

    std::string path;
};

// The dialog shows the forced tick; OK with the box left alone writes that 1 back.
TEST_F(RunSettingsFile, OkWithTheForcedTickLeftAloneKeepsTheStoredSetting) {
    store(0);
    RunSettings settings = run(true);
    EXPECT_EQ(settings.readInt("ZorviDome", "LogEvents", 0), 1);
    EXPECT_EQ(settings.writeInt("ZorviDome", "LogEvents", 1), 0);
    EXPECT_EQ(settings.writeDouble("ZorviDome", "HomeAzimuth", 12.5), 0);
    EXPECT_EQ(stored(), 0);
    IniSettings file(path);
    EXPECT_DOUBLE_EQ(file.readDouble("ZorviDome", "HomeAzimuth", 0.0), 12.5) << "the other settings are stored";
}

TEST_F(RunSettingsFile, UntickingTheForcedBoxIsStoredAndEndsTheForcing) {
    store(1);
    RunSettings settings = run(true);
    EXPECT_EQ(settings.writeInt("ZorviDome", "LogEvents", 0), 0);
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(settings.readInt("ZorviDome", "LogEvents", 1), 0);
}

TEST_F(RunSettingsFile, WithoutTheFlagEveryWriteIsStored) {
    store(0);
    RunSettings settings = run(false);
    EXPECT_EQ(settings.readInt("ZorviDome", "LogEvents", 1), 0);
    EXPECT_EQ(settings.writeInt("ZorviDome", "LogEvents", 1), 0);
    EXPECT_EQ(stored(), 1);
}

TEST_F(RunSettingsFile, ARunPortReadsAsStoredAndIsKeptOnlyWhenNamedToBe) {
    {
        IniSettings file(path);
        ASSERT_EQ(file.writeString("ZorviDome", "PortName", "/dev/zorvi-good"), 0);
    }
    RunSettings settings = run(false);
    settings.setRunPort("/dev/pts/9", false);
    char port[64] = "";
    settings.readString("ZorviDome", "PortName", "", port, sizeof port);
    EXPECT_STREQ(port, "/dev/pts/9");
    EXPECT_FALSE(settings.keepRunPort()) << "the simulator's port is never stored";
    settings.setRunPort("/dev/ttyUSB3", true);
    EXPECT_EQ(settings.keepRunPort(), 0);
    IniSettings file(path);
    file.readString("ZorviDome", "PortName", "", port, sizeof port);
    EXPECT_STREQ(port, "/dev/ttyUSB3");
}

// A host that stores a port from one thread while others read it: a reader sees the run's port
// until the stored one replaces it, never the port the file held before. scripts/sanitize.sh
// runs this under ThreadSanitizer as well.
TEST_F(RunSettingsFile, RunSettingsThreadsSeeTheRunPortOrAStoredOneOnly) {
    {
        IniSettings file(path);
        ASSERT_EQ(file.writeString("ZorviDome", "PortName", "/dev/old"), 0);
    }
    RunSettings settings = run(false);
    settings.setRunPort("/dev/run", true);
    const std::vector<std::string> stored = {"/dev/ttyUSB0", "/dev/serial/by-id/usb-" + std::string(300, 'u')};
    std::atomic<bool> storing{true};
    std::atomic<int> strange{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (storing.load()) {
                char port[1000];
                settings.readString("ZorviDome", "PortName", "none", port, sizeof port);
                strange +=
                    std::string(port) != "/dev/run" && std::find(stored.begin(), stored.end(), port) == stored.end();
            }
        });
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(settings.writeString("ZorviDome", "PortName", stored[i % 2].c_str()), 0);
    storing = false;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(strange.load(), 0);
}

}  // namespace
