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

#include "options.h"
#include "polltiming.h"
#include "zorvictlapp.h"

namespace {

std::string contents(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

struct RunOutput {
    int status = -1;
    std::string out;
    std::string err;
};

// The command line as a user gives it, with the built plug-in and a settings file of the test's
// own; the wire trace goes to `err` with the rest.
RunOutput runCommandLine(std::vector<std::string> arguments, const StopRequest& stop) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');  // a parameterised case's name has one
    const std::string config = ::testing::TempDir() + "zorvictl-app-" + name + ".ini";
    std::remove(config.c_str());
    arguments.insert(arguments.begin(), {"--plugin", ZORVI_PLUGIN_PATH, "--config", config, "--trace"});
    ParseResult parsed = ArgumentParser().parse(arguments);
    RunOutput result;
    if (parsed.outcome != ParseResult::Outcome::Run) {
        ADD_FAILURE() << "refused: " << parsed.error;
        return result;
    }
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    result.status = runZorvictl(parsed.options, stop, out, err);
    result.out = contents(out);
    result.err = contents(err);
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
    EXPECT_NE(run.out.find("linked\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("unlinked\n"), std::string::npos) << run.out;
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

#ifdef ZORVICTL_HAVE_QT

// The settings window, with the environment that chooses Qt's platform set for each case and
// put back afterwards.
class SettingsWindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Ctrl-C as the user gives it: while the window is up. The flag stays raised once it is.
class StopOnceTheWindowIsUp : public StopRequest {
public:
    bool requested() const override {
        if (QApplication::activeModalWidget() != nullptr) raised_ = true;
        return raised_;
    }

private:
    mutable bool raised_ = false;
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
    EXPECT_NE(run.out.find("unlinked"), std::string::npos) << run.out;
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
    EXPECT_EQ(run.out.find("linking"), std::string::npos) << run.out;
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
