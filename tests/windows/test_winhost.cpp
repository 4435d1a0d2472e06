// The host-side core on Windows: the plug-in DLL loaded with LoadLibraryW and its entry points
// found with GetProcAddress, and the simulated unit in-process, where there is no pseudo-terminal.

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/domedriverinterface.h"
#include "hostcore/domelink.h"
#include "hostcore/hosteddome.h"
#include "hostcore/pluginlibrary.h"
#include "hostkit/wintext.h"
#include "tests/support/scratchfolder.h"

namespace {

TEST(WinPluginLibrary, LoadsTheDllAndFindsItsName) {
    PluginLibrary library;
    std::string error;
    ASSERT_TRUE(library.load(ZORVI_PLUGIN_PATH, error)) << error;
    EXPECT_NE(library.nameFunction(), nullptr);
    EXPECT_NE(library.factoryFunction(), nullptr);
    EXPECT_FALSE(library.pluginName().empty());
    const std::string path = ZORVI_PLUGIN_PATH;
    EXPECT_EQ(library.directory(), path.substr(0, path.find_last_of("/\\")));
    EXPECT_FALSE(library.load(ZORVI_PLUGIN_PATH, error));
    EXPECT_EQ(error, "a plug-in is already loaded");
}

struct RefusedLibraryCase {
    const char* label;
    std::string path;
    std::string words;  // what the error must say
};

class WinPluginRefusal : public ::testing::TestWithParam<RefusedLibraryCase> {};

TEST_P(WinPluginRefusal, SaysWhyInTheSystemsWords) {
    PluginLibrary library;
    std::string error;
    EXPECT_FALSE(library.load(GetParam().path, error));
    EXPECT_NE(error.find(GetParam().words), std::string::npos) << error;
    EXPECT_EQ(library.factoryFunction(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Libraries, WinPluginRefusal,
                         ::testing::Values(RefusedLibraryCase{"Missing", "C:\\nowhere\\ZorviDome.dll",
                                                              "cannot load the plug-in C:\\nowhere"},
                                           // A DLL, but no driver: Windows' own kernel32 has neither entry point.
                                           RefusedLibraryCase{"NotADriver", "kernel32.dll",
                                                              "lacks the entry point sbPlugInName2"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(WinPluginLibrary, TheDefaultPluginIsTheDllBesideTheProgram) {
    wchar_t exe[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder(exe, length);
    folder.resize(folder.find_last_of(L'\\'));
    // Neither beside this suite nor in a src\ beside its folder, so where the package puts it.
    EXPECT_EQ(WinText::wide(PluginLibrary::defaultPath()), folder + L"\\ZorviDome.dll");
}

// The run zorvictl --simulate makes on Windows: the model behind the in-process port, on a clock
// 50 times faster than real time.
class WinSimulatedRun : public ::testing::Test {
protected:
    void start(SimulatedUnit::Transport transport) {
        std::string error;
        ASSERT_TRUE(host.loadPlugin(ZORVI_PLUGIN_PATH, error)) << error;
        UnitChoice unit;
        unit.source = UnitSource::Simulated;
        unit.simulation.timeScale = 50;
        unit.simulation.transport = transport;
        startError.clear();
        if (!host.startUnit(unit, startError)) return;
        ServiceChoice services;
        services.settingsPath = (scratch.path() / "ZorviDome-sim.ini").string();
        ASSERT_TRUE(host.makeDriver(std::move(services), error)) << error;
    }

    ScratchFolder scratch{"sim"};
    HostedDome host;
    std::string startError;
};

TEST_F(WinSimulatedRun, TurnsTheModelThroughThePlugin) {
    ASSERT_NO_FATAL_FAILURE(start(SimulatedUnit::Transport::InProcess));
    ASSERT_TRUE(startError.empty()) << startError;
    EXPECT_EQ(host.unit()->portPath(), "sim:in-process");
    DomeLink link(host.dome(), host.line(), host.settings());
    ASSERT_TRUE(link.link().ok());

    ASSERT_EQ(host.dome().dapiGotoAzEl(90.0, 0.0), 0);
    bool complete = false;
    for (int poll = 0; poll < 200 && !complete; ++poll) {
        Sleep(50);
        ASSERT_EQ(host.dome().dapiIsGotoComplete(&complete), 0);
    }
    ASSERT_TRUE(complete);
    double az = 0, el = 0;
    ASSERT_EQ(host.dome().dapiGetAzEl(&az, &el), 0);
    EXPECT_NEAR(az, 90.0, 0.1);
    EXPECT_NEAR(host.unit()->model().azimuth(), 90.0, 0.1);
    EXPECT_EQ(host.dome().terminateLink(), 0);
}

TEST_F(WinSimulatedRun, APseudoTerminalIsRefusedWithAReason) {
    ASSERT_NO_FATAL_FAILURE(start(SimulatedUnit::Transport::PseudoTerminal));
    EXPECT_NE(startError.find("Windows has no pseudo-terminals"), std::string::npos) << startError;
    EXPECT_EQ(host.unit(), nullptr);
}

}  // namespace
