// Loading the plug-in, creating and destroying driver objects, and the interface query.

#include <gtest/gtest.h>

#include "pluginhost.h"

namespace {

TEST(EntryPoints, NameIsTheDriversOwn) {
    StringResult name;
    EXPECT_EQ(PluginLibrary::get().name(name), 0);
    EXPECT_EQ(name.text, "X2Dome ZorviDome");
    EXPECT_EQ(name.assigns, 1);
}

TEST(EntryPoints, FactoryWithoutAnyServiceYieldsAWorkingObjectThatDeletesNothing) {
    HostSetup none;
    none.serial = none.facade = none.sleeper = none.ini = none.logger = none.mutex = none.tickCount = false;
    Host host(none);
    ASSERT_EQ(host.factoryResult, 0);
    ASSERT_NE(host.root, nullptr);
    EXPECT_EQ(host.root->deviceType(), 5);
    EXPECT_EQ(host.dome->dapiOpen(), 215);
    EXPECT_EQ(host.settings->execModalSettingsDialog(), 211);
    StringResult port;
    host.port->portName(port);
    EXPECT_EQ(port.text, "/dev/cu.KeySerial1");
    void* logger = &host;
    EXPECT_EQ(host.root->queryAbstraction(kLoggerInterfaceName, &logger), 0);
    EXPECT_EQ(logger, nullptr);
    host.deleteDriver();
    EXPECT_TRUE(host.journal->deleted.empty());
}

TEST(EntryPoints, EveryFactoryCallMakesAnIndependentObject) {
    Host first;
    Host second;
    ASSERT_NE(first.root, second.root);
    first.link();
    EXPECT_TRUE(first.dome->isLinked());
    EXPECT_FALSE(second.dome->isLinked());
    EXPECT_TRUE(second.serial->calls().empty());
}

// ---- construction: the stored event-log switch --------------------------------------------

struct LogEventsCase {
    const char* name;
    bool store;
    int stored;              // -1: no entry
    const char* switchLine;  // the notice written at construction, or null for none
    int checkBox;            // what the dialog shows in "enableEventLog"
    bool shutterLinesLogged;
};

class ConstructionLogEvents : public ::testing::TestWithParam<LogEventsCase> {};

TEST_P(ConstructionLogEvents, AppliesTheStoredSwitchAndSendsNothing) {
    const LogEventsCase& c = GetParam();
    HostSetup setup;
    setup.ini = c.store;
    if (c.stored >= 0) setup.storedInts["ZorviDome/LogEvents"] = c.stored;
    Host host(setup);

    EXPECT_TRUE(host.serial->calls().empty());
    if (c.store) {
        EXPECT_EQ(host.ini->calls, std::vector<std::string>{"readInt ZorviDome/LogEvents 0"});
    }
    if (c.switchLine != nullptr) {
        ASSERT_EQ(host.logger->lines.size(), 1u);
        EXPECT_EQ(linesContaining(host.logger->lines, std::string("] ") + c.switchLine), 1) << host.logger->lines[0];
    } else {
        EXPECT_TRUE(host.logger->lines.empty());
    }

    EXPECT_EQ(host.runDialog(), 0);
    EXPECT_EQ(host.dialog->checked("enableEventLog"), c.checkBox);

    host.link();
    host.script({"A\r"});
    EXPECT_EQ(host.dome->dapiOpen(), 0);
    EXPECT_EQ(linesContaining(host.logger->lines, "Opening Shutter"), c.shutterLinesLogged ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Driver, ConstructionLogEvents,
    ::testing::Values(LogEventsCase{"NoEntry", true, -1, "Roviduv event logging disabled", 0, false},
                      LogEventsCase{"StoredZero", true, 0, "Roviduv event logging disabled", 0, false},
                      LogEventsCase{"StoredFive", true, 5, "Roviduv event logging enabled", 1, true},
                      // Nothing to read: the controller keeps its own switch, which is on.
                      LogEventsCase{"NoStore", false, -1, nullptr, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- destruction ------------------------------------------------------------------------

TEST(Destruction, DeletesEveryServiceGivenInItsOrder) {
    Host all;
    all.deleteDriver();
    EXPECT_EQ(all.journal->deleted,
              (std::vector<std::string>{"serial", "facade", "sleeper", "ini", "logger", "mutex", "tickCount"}));

    HostSetup some;
    some.facade = some.ini = false;
    Host partial(some);
    partial.deleteDriver();
    EXPECT_EQ(partial.journal->deleted,
              (std::vector<std::string>{"serial", "sleeper", "logger", "mutex", "tickCount"}));
}

TEST(Destruction, ALinkedDriverSendsNothingAndLeavesThePortToItsOwner) {
    Host host;
    host.link();
    host.deleteDriver();
    EXPECT_EQ(host.journal->serialCallsAtDeletion, 0u);
    EXPECT_TRUE(host.journal->serialOpenAtDeletion);
    EXPECT_EQ(host.journal->locks, 0);
}

// ---- queryAbstraction --------------------------------------------------------------------

TEST(QueryAbstraction, HandsOutTheHostsLoggerAndTheDriversFacets) {
    Host host;
    void* result = nullptr;
    EXPECT_EQ(host.root->queryAbstraction(kLoggerInterfaceName, &result), 0);
    EXPECT_EQ(result, static_cast<LoggerInterface*>(host.logger));

    ASSERT_NE(host.port, nullptr);
    EXPECT_EQ(host.port->baudRate(), 115200u);
    ASSERT_NE(host.settings, nullptr);
    EXPECT_EQ(host.settings->initModalSettingsDialog(), 0);
    ASSERT_NE(host.events, nullptr);
    // Three different facets of one object, each at its own place.
    EXPECT_NE(static_cast<void*>(host.port), static_cast<void*>(host.settings));
    EXPECT_NE(static_cast<void*>(host.settings), static_cast<void*>(host.events));
    EXPECT_NE(static_cast<void*>(host.root), static_cast<void*>(host.port));
    // An event the driver does not know is ignored.
    host.events->uiEvent(nullptr, "on_somethingElse_clicked");
    EXPECT_TRUE(host.serial->calls().empty());
}

class QueryAbstractionNearMiss : public ::testing::TestWithParam<const char*> {};

TEST_P(QueryAbstractionNearMiss, YieldsNullAndZero) {
    Host host;
    void* result = &host;
    EXPECT_EQ(host.root->queryAbstraction(GetParam(), &result), 0);
    EXPECT_EQ(result, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Driver, QueryAbstractionNearMiss,
                         ::testing::Values("com.bisque.theskyx.SerialPortParams2Interface/1.0",
                                           "com.bisque.TheSkyX.SerialPortParams2Interface/1.0 ",
                                           "com.bisque.TheSkyX.SerialPortParams2Interface/1.",
                                           "COM.BISQUE.THESKYX.X2GUIEVENTINTERFACE/1.0",
                                           "com.bisque.TheSkyX.ModalSettingsDialogInterface/1.01",
                                           "com.bisque.TheSkyX.Components.LoggerInterface/1.0x",
                                           "com.bisque.TheSkyX.DomeDriverInterface/1.0", ""));

TEST(QueryAbstraction, LoggerIsNullWhenTheHostGaveNone) {
    HostSetup setup;
    setup.logger = false;
    Host host(setup);
    void* result = &host;
    EXPECT_EQ(host.root->queryAbstraction(kLoggerInterfaceName, &result), 0);
    EXPECT_EQ(result, nullptr);
}

}  // namespace
