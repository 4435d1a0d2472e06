// Whole runs of zorvictl in this process, through the same entry point as the program, with the
// simulator on a pseudo-terminal and the output captured.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef ZORVICTL_HAVE_QT
#include <QApplication>
#endif

#include "contract/contractnames.h"
#include "hostcore/simulatedunit.h"
#include "hostkit/inisettings.h"
#include "tests/support/chattypty.h"
#include "tests/zorvictl/e2ehost.h"
#include "zorvictl/options.h"
#include "zorvictl/zorvictlapp.h"

namespace {

// The command line as a user gives it, with the built plug-in and a settings file of the test's
// own; the wire trace goes to `err` with the rest.
RunOutput runCommandLine(std::vector<std::string> arguments, const StopRequest& stop) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');  // a parameterised case's name has one
    const std::string config = ::testing::TempDir() + "zorvictl-app-" + name + ".ini";
    std::remove(config.c_str());
    arguments.insert(arguments.begin(), {"--plugin", ZORVI_PLUGIN_PATH, "--config", config, "--trace"});
    RunOutput result = runCaptured(arguments, stop);
    std::remove(config.c_str());
    return result;
}

struct StoppedCommand {
    const char* label;
    std::vector<std::string> arguments;
    std::string neverSent;   // on the wire, as the trace shows it; empty when the link sends it too
    std::string neverShown;  // in the output
};

// Ctrl-C while the link was under way: the link completes, the command is dropped, the link
// is closed again.
class StopDuringTheLink : public ::testing::TestWithParam<StoppedCommand> {};

TEST_P(StopDuringTheLink, SendsNothingOfTheCommandAndUnlinks) {
    ManualStop stop;
    stop.request();
    RunOutput run = runCommandLine(GetParam().arguments, stop);
    EXPECT_EQ(run.status, 130) << run.err;
    // What zorvictl says about the run goes to stderr, beside the data on stdout.
    EXPECT_NE(run.err.find("linked\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("unlinked\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("interrupted before"), std::string::npos) << run.err;
    if (!GetParam().neverSent.empty()) {
        EXPECT_EQ(run.err.find(GetParam().neverSent), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.out.find(GetParam().neverShown), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StopDuringTheLink,
    ::testing::Values(StoppedCommand{"goto", {"goto", "90"}, "> GO ", "arrived"},
                      StoppedCommand{"sync", {"sync", "200"}, "> ANGLE K", "synced"},
                      StoppedCommand{"abort", {"abort"}, "> STOP", "stopped"},
                      StoppedCommand{"status", {"status"}, "", "elevation"},
                      StoppedCommand{"calibrate", {"calibrate"}, "> CALIBRATE", "calibrating the encoder"},
                      StoppedCommand{"demo", {"demo"}, "> GO ", "== info"}),
    [](const ::testing::TestParamInfo<StoppedCommand>& info) { return std::string(info.param.label); });

// A run with a settings file the test keeps, so what the run stored can be looked at.
RunOutput runWithConfig(std::vector<std::string> arguments, const std::string& config) {
    arguments.insert(arguments.begin(), {"--plugin", ZORVI_PLUGIN_PATH, "--config", config});
    ManualStop noStop;
    return runCaptured(arguments, noStop);
}

std::string storedPort(const std::string& config) {
    IniSettings file(config);
    char port[1000];
    file.readString(ZorviNames::SettingsSection, ZorviNames::PortNameKey, "", port, sizeof port);
    return port;
}

// A mistyped --port must not replace the port that works; a port that linked is kept for the
// next --real run.
TEST(NamedPort, IsStoredOnlyOnceALinkThroughItHasWorked) {
    const std::string config = ::testing::TempDir() + "zorvictl-app-named-port.ini";
    std::remove(config.c_str());
    {
        IniSettings file(config);
        ASSERT_EQ(file.writeString(ZorviNames::SettingsSection, ZorviNames::PortNameKey, "/dev/zorvi-good"), 0);
    }
    RunOutput failed = runWithConfig({"--port", "/dev/zorvi-no-such-port", "status"}, config);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("host code 200"), std::string::npos) << failed.err;
    EXPECT_EQ(storedPort(config), "/dev/zorvi-good");

    SimulatedUnit unit(10.0, false);
    std::string error;
    ASSERT_TRUE(unit.start(error)) << error;
    RunOutput linked = runWithConfig({"--port", unit.portPath(), "status"}, config);
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_NE(linked.out.find("azimuth"), std::string::npos) << linked.out;
    EXPECT_NE(linked.err.find("stored serial port " + unit.portPath()), std::string::npos) << linked.err;
    EXPECT_EQ(storedPort(config), unit.portPath());
    std::remove(config.c_str());
}

// A device that talks but is not the unit (a GPS receiver on the port) is no link, and a port
// that never linked is not stored; the data is an error, not an azimuth read from its chatter.
TEST(NamedPort, ADeviceThatIsNotTheUnitIsNoLinkAndItsPortIsNotStored) {
    const std::string config = ::testing::TempDir() + "zorvictl-app-not-the-unit.ini";
    std::remove(config.c_str());
    {
        IniSettings file(config);
        ASSERT_EQ(file.writeString(ZorviNames::SettingsSection, ZorviNames::PortNameKey, "/dev/zorvi-good"), 0);
    }
    ChattyPty gps(ChattyPty::gpsSentences);
    RunOutput run = runWithConfig({"--format=json", "--port", gps.path(), "status"}, config);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("link to " + gps.path() + " failed: the device does not answer as a Zorvi rotation unit: "),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("\"kind\":\"status\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("{\"kind\":\"error\""), std::string::npos) << run.out;
    EXPECT_EQ(storedPort(config), "/dev/zorvi-good");
    std::remove(config.c_str());
}

// A name the settings store refuses is not stored, and the run says why in the store's words: on
// stderr for the person, and in kv and json as an error record a script can read.
struct RefusedPortName {
    const char* label;
    std::string name;
    const char* format;
    const char* reason;
};

class PortCommandRefusal : public ::testing::TestWithParam<RefusedPortName> {};

TEST_P(PortCommandRefusal, SaysTheStoresReasonAndKeepsTheStoredPort) {
    const RefusedPortName& c = GetParam();
    const std::string config = ::testing::TempDir() + "zorvictl-app-port-refused-" + c.label + ".ini";
    std::remove(config.c_str());
    {
        IniSettings file(config);
        ASSERT_EQ(file.writeString(ZorviNames::SettingsSection, ZorviNames::PortNameKey, "/dev/zorvi-good"), 0);
    }
    RunOutput run = runWithConfig({std::string("--format=") + c.format, "port", c.name}, config);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("zorvictl: could not store the port in " + config + ": " + c.reason), std::string::npos)
        << run.err;
    EXPECT_EQ(storedPort(config), "/dev/zorvi-good");
    const std::string format = c.format;
    if (format == "json") {
        EXPECT_NE(run.out.find("{\"kind\":\"error\",\"command\":\"port\",\"reason\":\"" + std::string(c.reason)),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("\"exit\":1}"), std::string::npos) << run.out;
    } else if (format == "kv") {
        EXPECT_NE(run.out.find("error.command=port\nerror.reason=" + std::string(c.reason)), std::string::npos)
            << run.out;
    } else {
        EXPECT_EQ(run.out, "");
    }
    std::remove(config.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Names, PortCommandRefusal,
    ::testing::Values(RefusedPortName{"blank", " /dev/x", "text", "a stored text cannot begin or end with a blank"},
                      RefusedPortName{"blank_json", " /dev/x", "json",
                                      "a stored text cannot begin or end with a blank"},
                      RefusedPortName{"newline", "/dev/a\nb", "text", "a stored text cannot hold a line break"},
                      RefusedPortName{"newline_kv", "/dev/a\nb", "kv", "a stored text cannot hold a line break"},
                      RefusedPortName{"newline_json", "/dev/a\nb", "json", "a stored text cannot hold a line break"}),
    [](const ::testing::TestParamInfo<RefusedPortName>& info) { return std::string(info.param.label); });

// The simulator's pseudo-terminal is gone after the run: it is never stored.
TEST(SimulatedRun, KeepsDataOnStdoutAndStoresNoPort) {
    const std::string config = ::testing::TempDir() + "zorvictl-app-simulated.ini";
    std::remove(config.c_str());
    RunOutput run = runWithConfig({"--simulate", "status"}, config);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("simulated drive unit"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("simulated drive unit on /dev/"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("azimuth"), std::string::npos) << run.out;
    EXPECT_EQ(storedPort(config), "");
    std::remove(config.c_str());
}

#ifdef ZORVICTL_HAVE_QT

// The settings window, with the environment that chooses Qt's platform set for each case and
// put back afterwards.
class SettingsWindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            const char* value = std::getenv(name);
            saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

// Ctrl-C as the user gives it: while the window is up. The flag stays raised once it is.
class StopOnceTheWindowIsUp : public StopRequest {
public:
    bool requested() const override {
        if (QApplication::activeModalWidget() != nullptr) raised = true;
        return raised;
    }

private:
    mutable bool raised = false;
};

TEST_F(SettingsWindowRun, CtrlCClosesTheWindowAsCancelDoesAndStopsTheUnit) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    StopOnceTheWindowIsUp stop;
    const auto started = std::chrono::steady_clock::now();
    RunOutput run = runCommandLine({"settings", "--dialog-timeout", "20"}, stop);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_LT(seconds, 5.0) << "closed by the stop, not by the --dialog-timeout";
    EXPECT_NE(run.out.find("settings dialog open"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("unlinked"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
    // The driver heard the Cancel click: it stops the unit.
    EXPECT_NE(run.err.find("> STOP\\r"), std::string::npos) << run.err;
}

struct UnstartablePlatform {
    const char* label;
    const char* display;
    const char* platform;  // null: Qt's own choice for the display
};

class PlatformThatCannotStart : public SettingsWindowRun, public ::testing::WithParamInterface<UnstartablePlatform> {};

// Qt's answer to these is a fatal error that aborts the process; zorvictl must fail cleanly
// before it links.
TEST_P(PlatformThatCannotStart, FailsWithAMessageAndStatusFourBeforeTheLink) {
    if (GetParam().display) ::setenv("DISPLAY", GetParam().display, 1);
    if (GetParam().platform) ::setenv("QT_QPA_PLATFORM", GetParam().platform, 1);
    ManualStop noStop;
    RunOutput run = runCommandLine({"settings", "--dialog-timeout", "1"}, noStop);
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("cannot open a window (DISPLAY="), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("linking"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformThatCannotStart,
                         ::testing::Values(UnstartablePlatform{"UnreachableDisplay", ":93", nullptr},
                                           UnstartablePlatform{"UnknownPlatform", ":93", "nosuchplatform"}),
                         [](const ::testing::TestParamInfo<UnstartablePlatform>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(SettingsWindowRun, ADialogFileMissingBesideThePlugInIsNamedWithItsFolder) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "zorvictl-plugin-alone";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path plugin = folder / "libZorviDome.so";
    std::filesystem::copy_file(ZORVI_PLUGIN_PATH, plugin);
    ManualStop noStop;
    RunOutput run = runCommandLine({"--plugin", plugin.string(), "settings", "--dialog-timeout", "1"}, noStop);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("ZorviDome.ui is missing"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find((folder / "ZorviDome.ui").string()), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("settings dialog open"), std::string::npos) << run.out;
}

#endif  // ZORVICTL_HAVE_QT

}  // namespace
