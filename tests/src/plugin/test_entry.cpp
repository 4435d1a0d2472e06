// Loading the plug-in, creating and destroying driver objects, and the interface query.

#include <gtest/gtest.h>

#include <utility>

#include "contract/coderanges.h"
#include "contract/contractnames.h"
#include "contract/dialogcodes.h"
#include "host/hostresultcodes.h"
#include "tests/src/plugin/pluginhost.h"
#include "tests/support/settingsentry.h"

namespace {

// Asks the library's exported name function directly, with no driver object, since a host may want
// the name before it creates one.
TEST(EntryPoints, NameIsTheDriversOwn) {
    StringResult name;
    EXPECT_EQ(pluginLibrary().nameFunction()(name), 0);
    EXPECT_EQ(name.text, "X2Dome ZorviDome");
    // The text has to arrive in a single assignment, not cleared or built up in steps.
    EXPECT_EQ(name.assigns, 1);
}

// Stored settings, installed dialog files and hosts depend on these texts; every other test
// spells them by name, so this is the one place that says what they are.
struct PinnedName {
    // The identifier of the constant, used only to name the generated test.
    const char* name;
    // The text the constant holds now, to be compared with the literal in the other half of the
    // pair.
    const char* text;
};

class ContractNames : public ::testing::TestWithParam<std::pair<PinnedName, const char*>> {};

// STREQ compares the characters. Comparing the two pointers would say nothing about the text.
TEST_P(ContractNames, KeepTheirText) { EXPECT_STREQ(GetParam().first.text, GetParam().second); }

// Takes the identifier once and uses it both as the test's name and to fetch the constant, so the
// label cannot differ from what is checked. The literal is written out separately on purpose:
// taken from the constant, it would always match.
#define PIN(name, text) std::make_pair(PinnedName{#name, ZorviNames::name}, text)
// Some texts belong together: a click event is "on_", the widget's name and "_clicked", so
// "pushButton" goes with "on_pushButton_clicked". A changed widget name needs its event changed as
// well. The macro is removed again right after the table.
INSTANTIATE_TEST_SUITE_P(Contract, ContractNames,
                         ::testing::Values(PIN(PluginName, "X2Dome ZorviDome"), PIN(SettingsSection, "ZorviDome"),
                                           PIN(PortNameKey, "PortName"), PIN(LogEventsKey, "LogEvents"),
                                           PIN(HomeAzimuthKey, "HomeAzimuth"), PIN(ParkAzimuthKey, "ParkAzimuth"),
                                           PIN(DefaultPortName, "/dev/cu.KeySerial1"), PIN(DialogFile, "ZorviDome.ui"),
                                           PIN(OkButton, "pushButtonOK"), PIN(CancelButton, "pushButtonCancel"),
                                           PIN(CalibrateButton, "pushButton"), PIN(BondButton, "pushButton_2"),
                                           PIN(EventLogBox, "enableEventLog"), PIN(HomePositionBox, "homePosition"),
                                           PIN(ParkPositionBox, "parkPosition"), PIN(TicksPerRevLabel, "ticksPerRev"),
                                           PIN(BatteryLevelLabel, "shutterBatteryLevel"),
                                           PIN(ShutterControlBox, "hasShutterCtrl"), PIN(TimerEvent, "on_timer"),
                                           PIN(CalibrateClicked, "on_pushButton_clicked"),
                                           PIN(BondClicked, "on_pushButton_2_clicked"),
                                           PIN(CancelClicked, "on_pushButtonCancel_clicked")),
                         [](const auto& info) { return std::string(info.param.first.name); });
#undef PIN

// Fixes the numbers themselves and also the ranges they fall in, so that a code shows which side
// it came from. A new host code belongs in the first loop, a new dialog facility code in the
// second.
TEST(ResultCodes, HostCodesKeepTheirNumbersAndEachServiceItsRange) {
    EXPECT_EQ(HostResult::Ok, 0);
    EXPECT_EQ(HostResult::PortOpenFailed, 200);
    EXPECT_EQ(HostResult::CommandFailed, 206);
    EXPECT_EQ(HostResult::NoDialog, 211);
    EXPECT_EQ(HostResult::NotLinked, 215);
    for (int code :
         {HostResult::PortOpenFailed, HostResult::CommandFailed, HostResult::NoDialog, HostResult::NotLinked})
        EXPECT_TRUE(CodeRange::controller(code)) << code;
    // The dialog facilities' codes are handed to the host unchanged, so none may look like ours.
    for (int code : {DialogResult::NoApplication, DialogResult::NotOurs, DialogResult::Refused}) {
        // Both checks are needed: the first places the code in its own range, the second proves
        // that this range does not overlap the controller's for these values.
        EXPECT_TRUE(CodeRange::dialogFacility(code)) << code;
        EXPECT_FALSE(CodeRange::controller(code)) << code;
    }
}

// The host may pass null for every service. The object must still be created and answer each call
// with a proper result: NotLinked for the dome, NoDialog for the settings and the default port
// name without a store.
TEST(EntryPoints, FactoryWithoutAnyServiceYieldsAWorkingObjectThatDeletesNothing) {
    HostSetup none;
    none.serial = none.facade = none.sleeper = none.ini = none.logger = none.mutex = none.tickCount = false;
    Host host(none);
    // ASSERT rather than EXPECT, because the lines below use the object and would dereference null
    // after a failed creation.
    ASSERT_EQ(host.factoryResult, 0);
    ASSERT_NE(host.root, nullptr);
    EXPECT_EQ(host.root->deviceType(), 5);
    EXPECT_EQ(host.dome->dapiOpen(), HostResult::NotLinked);
    EXPECT_EQ(host.settings->execModalSettingsDialog(), HostResult::NoDialog);
    StringResult port;
    host.port->portName(port);
    EXPECT_EQ(port.text, ZorviNames::DefaultPortName);
    // Filled with a valid address beforehand, so that the null found below must have been written
    // by the query.
    void* logger = &host;
    EXPECT_EQ(host.root->queryAbstraction(LoggerInterfaceName, &logger), 0);
    EXPECT_EQ(logger, nullptr);
    // Deletion has to cope with seven missing services and must not report any of them as deleted.
    host.deleteDriver();
    EXPECT_TRUE(host.journal->deleted.empty());
}

// Linking the first object must leave the second unlinked and its serial port untouched, which
// rules out state shared between driver objects.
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
    // Whether the host provides a settings store at all, which differs from a store without an
    // entry: only the latter makes the driver apply the fallback.
    bool store;
    int stored;              // -1: no entry
    const char* switchLine;  // the notice written at construction, or null for none
    int checkBox;            // what the dialog shows in ZorviNames::EventLogBox
    // Kept apart from checkBox because the two can differ: without a store the box shows 0 while
    // the controller logs.
    bool shutterLinesLogged;
};

class ConstructionLogEvents : public ::testing::TestWithParam<LogEventsCase> {};

// Follows the stored switch through its three effects: the notice at construction, the check box
// in the dialog, and whether opening the shutter writes a log line. No command may reach the
// serial port during construction.
TEST_P(ConstructionLogEvents, AppliesTheStoredSwitchAndSendsNothing) {
    const LogEventsCase& c = GetParam();
    HostSetup setup;
    setup.ini = c.store;
    // With -1 no entry is made, so the driver's read falls back to its default.
    if (c.stored >= 0) setup.storedInts[settingsEntry(ZorviNames::LogEventsKey)] = c.stored;
    Host host(setup);

    EXPECT_TRUE(host.serial->calls().empty());
    if (c.store) {
        // The recorded line is the same for every stored value, even 5, so its closing 0 is the
        // fallback passed along and not the value read.
        EXPECT_EQ(host.ini->calls, std::vector<std::string>{"readInt ZorviDome/LogEvents 0"});
    }
    if (c.switchLine != nullptr) {
        ASSERT_EQ(host.logger->lines.size(), 1u);
        // The "] " in front ties the notice to the end of the bracketed prefix, so that it has to
        // be the start of the message. The logged line is printed if the match fails.
        EXPECT_EQ(linesContaining(host.logger->lines, std::string("] ") + c.switchLine), 1) << host.logger->lines[0];
    } else {
        EXPECT_TRUE(host.logger->lines.empty());
    }

    // Runs before linking and closes without OK, so the switch under test is only shown and not
    // changed.
    EXPECT_EQ(host.runDialog(), 0);
    EXPECT_EQ(host.dialog->checked(ZorviNames::EventLogBox), c.checkBox);

    host.link();
    host.script({"A\r"});
    EXPECT_EQ(host.dome->dapiOpen(), 0);
    EXPECT_EQ(linesContaining(host.logger->lines, "Opening Shutter"), c.shutterLinesLogged ? 1 : 0);
}

// A missing entry behaves like a stored 0. Any other number counts as on: the stored 5 is shown as
// 1 in the check box.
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
    // The driver owns the services it was given and deletes them, in the order of the list below.
    Host all;
    all.deleteDriver();
    EXPECT_EQ(all.journal->deleted,
              (std::vector<std::string>{"serial", "facade", "sleeper", "ini", "logger", "mutex", "tickCount"}));

    // Services that were not given are skipped, and the others keep their relative order.
    HostSetup some;
    some.facade = some.ini = false;
    Host partial(some);
    partial.deleteDriver();
    EXPECT_EQ(partial.journal->deleted,
              (std::vector<std::string>{"serial", "sleeper", "logger", "mutex", "tickCount"}));
}

// Destroying a linked driver must not talk to the unit, close the port or take the mutex.
TEST(Destruction, ALinkedDriverSendsNothingAndLeavesThePortToItsOwner) {
    Host host;
    host.link();
    host.deleteDriver();
    // Read from the journal's record of the moment of deletion, because the driver has deleted the
    // serial object itself by now and it can no longer be asked.
    EXPECT_EQ(host.journal->serialCallsAtDeletion, 0u);
    EXPECT_TRUE(host.journal->serialOpenAtDeletion);
    EXPECT_EQ(host.journal->locks, 0);
}

// ---- queryAbstraction --------------------------------------------------------------------

TEST(QueryAbstraction, HandsOutTheHostsLoggerAndTheDriversFacets) {
    Host host;
    void* result = nullptr;
    EXPECT_EQ(host.root->queryAbstraction(LoggerInterfaceName, &result), 0);
    // The cast selects the logger's interface part before the pointer becomes void*, so the
    // comparison expects exactly the address the host handed over.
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
    // Neither the unknown event, sent here with a null dialog, nor the queries before it may cause
    // any serial traffic.
    EXPECT_TRUE(host.serial->calls().empty());
}

class QueryAbstractionNearMiss : public ::testing::TestWithParam<const char*> {};

// A name that is not recognised is no error: the answer is 0 and the result is null, so a caller
// has to look at the pointer and not at the code.
TEST_P(QueryAbstractionNearMiss, YieldsNullAndZero) {
    Host host;
    // Starts out non-null, so a query that simply left the place alone would fail.
    void* result = &host;
    EXPECT_EQ(host.root->queryAbstraction(GetParam(), &result), 0);
    EXPECT_EQ(result, nullptr);
}

// Each name breaks an exact match in one way: different case, a trailing blank, a missing last
// character, an extra one at the end. A comparison that ignores case or looks only at a prefix
// would accept some of them. The dome interface's own name and the empty string are not handed out
// either.
INSTANTIATE_TEST_SUITE_P(Driver, QueryAbstractionNearMiss,
                         ::testing::Values("com.bisque.theskyx.SerialPortParams2Interface/1.0",
                                           "com.bisque.TheSkyX.SerialPortParams2Interface/1.0 ",
                                           "com.bisque.TheSkyX.SerialPortParams2Interface/1.",
                                           "COM.BISQUE.THESKYX.X2GUIEVENTINTERFACE/1.0",
                                           "com.bisque.TheSkyX.ModalSettingsDialogInterface/1.01",
                                           "com.bisque.TheSkyX.Components.LoggerInterface/1.0x",
                                           "com.bisque.TheSkyX.DomeDriverInterface/1.0", ""));

// The logger's name is known, yet with no logger there is nothing to hand out. The result place
// must be set to null and not left as it was.
TEST(QueryAbstraction, LoggerIsNullWhenTheHostGaveNone) {
    HostSetup setup;
    setup.logger = false;
    Host host(setup);
    void* result = &host;
    EXPECT_EQ(host.root->queryAbstraction(LoggerInterfaceName, &result), 0);
    EXPECT_EQ(result, nullptr);
}

}  // namespace
