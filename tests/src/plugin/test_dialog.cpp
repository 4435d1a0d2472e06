// The settings dialog: obtaining the host's dialog object, filling the widgets, the modal run
// under the mutex, and what OK stores and sends.

#include <stdexcept>

#include <gtest/gtest.h>

#include "contract/contractnames.h"
#include "host/hostresultcodes.h"
#include "tests/src/plugin/pluginhost.h"
#include "tests/support/settingsentry.h"

namespace {

using Lines = std::vector<std::string>;

// Reduces the recorded host commands to their codes, in call order, so that a whole exchange can
// be compared in one assertion. An ordinary run gives {101, 102}, and a request that had to be
// repeated shows up as a second 101.
std::vector<int> commandCodes(const ScriptedDialogState& state) {
    std::vector<int> codes;
    for (const auto& c : state.hostCommands) codes.push_back(c.code);
    return codes;
}

// Without a link the azimuth boxes get the controller's cached 180, both readings say NA and both
// buttons are disabled. Comparing the whole log also pins the order: the two check boxes are set
// before the mutex is locked, the remaining widgets after it, and the dialog goes back to the host
// with 102 only once the mutex is free.
TEST(Dialog, UnlinkedShowsCachedValuesAndNoReadingsAndSendsNothing) {
    HostSetup setup;
    // A value other than the default 0, so that it can be recognised as the second number in the
    // loadUserInterface line ("5 3" here, "5 0" in the linked test).
    setup.instanceIndex = 3;
    Host host(setup);
    // The callback runs inside the modal run, so held() is asked at the moment when the mutex has
    // to be taken.
    EXPECT_EQ(host.runDialog([&](ScriptedDialog&) { EXPECT_TRUE(host.journal->held()); }), 0);
    EXPECT_EQ(host.dialog->log,
              (Lines{"hostCommand 101 -> 0", "loadUserInterface ZorviDome.ui 5 3 -> 0", "exchangeInterface",
                     "setChecked hasShutterCtrl 0", "setChecked enableEventLog 0", "mutex lock",
                     "setPropertyString ticksPerRev text NA", "setPropertyString shutterBatteryLevel text NA",
                     "setEnabled pushButton 0", "setEnabled pushButton_2 0", "setPropertyDouble homePosition value 180",
                     "setPropertyDouble parkPosition value 180", "exec begin", "exec end 0 Cancel", "mutex unlock",
                     "hostCommand 102 -> 0"}));
    EXPECT_TRUE(host.serial->calls().empty());
    EXPECT_EQ(host.ini->calls.size(), 1u);  // the construction's read only
    EXPECT_TRUE(host.mutexBalanced());
}

// The host lends a dialog object with 101 and takes it back with 102. Both commands must carry the
// same dialog and the same out pointer, or the host could not match the return to the loan.
TEST(Dialog, HandsTheHostItsEventFacetAndGivesTheSameObjectBack) {
    Host host;
    EXPECT_EQ(host.runDialog(), 0);
    const auto& commands = host.dialog->hostCommands;
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].code, 101);
    // The cast to void* compares addresses, and the facets of one driver object lie at different
    // places. Passing the root or another facet would therefore fail here even though it belongs
    // to the same driver.
    EXPECT_EQ(commands[0].in, static_cast<void*>(host.events));
    EXPECT_EQ(commands[1].code, 102);
    EXPECT_EQ(commands[1].in, nullptr);
    EXPECT_EQ(commands[1].dialog, commands[0].dialog);
    EXPECT_EQ(commands[1].out, commands[0].out);
    EXPECT_EQ(host.dialog->dialogsReleased, 1);
}

// Follows one complete run with OK: four readings fill the widgets, the user edits three of them,
// and the edits are read back, stored and sent while the mutex is still held.
TEST(Dialog, LinkedFillsFromTheUnitUnderTheMutexAndOkStoresAndSendsEverything) {
    Host host;
    host.link();
    // Replies are used up in the order of the commands: the first four answer ENCREV, BAT, HOME
    // and PARK, the two "A" accept the new home and park azimuths. The battery reply "87 12340"
    // becomes "87% ( 12.34 V )", so its second number is divided by 1000.
    host.script({"12345\r", "87 12340\r", "271.5\r", "45\r", "A\r", "A\r"});
    const int result = host.runDialog([](ScriptedDialog& d) {
        d.exchange().userSetsValue(ZorviNames::HomePositionBox, 200.5);
        d.exchange().userSetsValue(ZorviNames::ParkPositionBox, 90.0);
        d.exchange().userTicks(ZorviNames::EventLogBox, true);
        d.closeWithOK();
    });
    EXPECT_EQ(result, 0);
    // The three widget reads must come after "exec end", since they fetch what the user left
    // behind, and before "mutex unlock". With a link, pushButton is enabled and pushButton_2 gets
    // no setEnabled call at all.
    EXPECT_EQ(host.dialog->log, (Lines{"hostCommand 101 -> 0",
                                       "loadUserInterface ZorviDome.ui 5 0 -> 0",
                                       "exchangeInterface",
                                       "setChecked hasShutterCtrl 1",
                                       "setChecked enableEventLog 0",
                                       "mutex lock",
                                       "setPropertyString ticksPerRev text 12345",
                                       "setPropertyString shutterBatteryLevel text 87% ( 12.34 V )",
                                       "setEnabled pushButton 1",
                                       "setPropertyDouble homePosition value 271.5",
                                       "setPropertyDouble parkPosition value 45",
                                       "exec begin",
                                       "user sets homePosition value 200.5",
                                       "user sets parkPosition value 90",
                                       "user ticks enableEventLog 1",
                                       "exec end 0 OK",
                                       "propertyDouble homePosition value",
                                       "propertyDouble parkPosition value",
                                       "isChecked enableEventLog",
                                       "mutex unlock",
                                       "hostCommand 102 -> 0"}));
    // Azimuths go to the unit with exactly one decimal: the 90 entered for parking is sent as
    // "PARK 90.0", although the dialog log and the settings store show it as plain 90.
    EXPECT_EQ(host.serial->writes(), (Lines{"ENCREV\r", "BAT\r", "HOME\r", "PARK\r", "HOME 200.5\r", "PARK 90.0\r"}));
    EXPECT_TRUE(host.journal->writesOutsideMutex.empty());
    EXPECT_TRUE(host.mutexBalanced());
    // The list is exact, so it also fixes the order of the writes: the switch first, then home,
    // then park. The read made at construction is no longer among the recorded calls at this
    // point.
    EXPECT_EQ(host.ini->calls, (Lines{"writeInt ZorviDome/LogEvents 1", "writeDouble ZorviDome/HomeAzimuth 200.5",
                                      "writeDouble ZorviDome/ParkAzimuth 90"}));
    EXPECT_EQ(linesContaining(host.logger->lines, "Roviduv event logging enabled"), 1);
}

// OK does not compare the boxes with what was shown. The unit reports 10 and 20, the user touches
// nothing, and both values are still sent back and the home azimuth stored.
TEST(Dialog, OkWhileLinkedSendsTheAzimuthsEvenWhenUnchanged) {
    Host host;
    host.link();
    host.script({"0\r", "\r", "10\r", "20\r", "A\r", "A\r"});
    EXPECT_EQ(host.runDialog(nullptr, true), 0);
    const Lines sent = host.serial->writes();
    // Must be an ASSERT: the slice below starts at begin() + 4, which would run past the end if
    // fewer commands had been sent.
    ASSERT_EQ(sent.size(), 6u);
    // The first four writes are the readings ENCREV, BAT, HOME and PARK, so the two that OK adds
    // sit at index 4 and 5.
    EXPECT_EQ(Lines(sent.begin() + 4, sent.end()), (Lines{"HOME 10.0\r", "PARK 20.0\r"}));
    EXPECT_DOUBLE_EQ(host.ini->doubles[settingsEntry(ZorviNames::HomeAzimuthKey)], 10.0);
}

// Without a link OK still writes the entered azimuths to the settings store, but nothing reaches
// the unit and the controller keeps the values it had.
TEST(Dialog, OkWhileUnlinkedStoresButLeavesTheControllersAzimuthsAlone) {
    Host host;
    EXPECT_EQ(host.runDialog(
                  [](ScriptedDialog& d) {
                      d.exchange().userSetsValue(ZorviNames::HomePositionBox, 33.3);
                      d.exchange().userSetsValue(ZorviNames::ParkPositionBox, 44.4);
                  },
                  true),
              0);
    EXPECT_TRUE(host.serial->calls().empty());
    EXPECT_EQ(host.ini->ints[settingsEntry(ZorviNames::LogEventsKey)], 0);
    EXPECT_DOUBLE_EQ(host.ini->doubles[settingsEntry(ZorviNames::HomeAzimuthKey)], 33.3);
    EXPECT_DOUBLE_EQ(host.ini->doubles[settingsEntry(ZorviNames::ParkAzimuthKey)], 44.4);

    // The second run makes the difference visible: it fills the boxes from the controller, which
    // still holds 180 and 180, and not from the stored 33.3 and 44.4.
    EXPECT_EQ(host.runDialog(), 0);
    EXPECT_EQ(host.dialog->value(ZorviNames::HomePositionBox), 180.0);
    EXPECT_EQ(host.dialog->value(ZorviNames::ParkPositionBox), 180.0);
}

// Edits made before a cancel must vanish. The user ticks the event log and enters 99, yet only the
// four filling reads reach the unit, nothing is stored and no switch notice is logged.
TEST(Dialog, ClosingWithoutOkChangesNothing) {
    Host host;
    host.link();
    // Four replies are enough here, because the run sends no azimuths after the dialog closes.
    host.script({"1\r", "\r", "1\r", "2\r"});
    EXPECT_EQ(host.runDialog([](ScriptedDialog& d) {
        d.exchange().userTicks(ZorviNames::EventLogBox, true);
        d.exchange().userSetsValue(ZorviNames::HomePositionBox, 99.0);
    }),
              0);
    EXPECT_EQ(host.serial->writes(), (Lines{"ENCREV\r", "BAT\r", "HOME\r", "PARK\r"}));
    EXPECT_TRUE(host.ini->calls.empty());
    EXPECT_TRUE(host.logger->lines.empty());
    EXPECT_TRUE(host.mutexBalanced());
}

// A tick in the shutter box has no effect, even with OK: the next run sets the box from the
// driver's own state again.
TEST(Dialog, TheShutterBoxIsOnlyShown) {
    Host host;
    EXPECT_EQ(
        host.runDialog([](ScriptedDialog& d) { d.exchange().userTicks(ZorviNames::ShutterControlBox, true); }, true),
        0);
    EXPECT_EQ(host.runDialog(), 0);
    // The log keeps growing across runs, so there is one line per run. Had the tick been taken
    // over, the second line would end in 1.
    EXPECT_EQ(host.dialog->operationsStartingWith("setChecked hasShutterCtrl"),
              (Lines{"setChecked hasShutterCtrl 0", "setChecked hasShutterCtrl 0"}));
}

// The stored 1 turns logging on at construction, and the unticked box must then reach both the
// controller and the store. Only checking the store would miss a controller that goes on logging.
TEST(Dialog, OkAppliesTheEventLogSwitchToTheController) {
    HostSetup setup;
    setup.storedInts[settingsEntry(ZorviNames::LogEventsKey)] = 1;
    Host host(setup);
    host.link();
    host.script({"1\r", "\r", "1\r", "2\r", "A\r", "A\r"});
    EXPECT_EQ(host.runDialog([](ScriptedDialog& d) { d.exchange().userTicks(ZorviNames::EventLogBox, false); }, true),
              0);
    EXPECT_EQ(linesContaining(host.logger->lines, "Roviduv event logging disabled"), 1);
    EXPECT_EQ(host.ini->ints[settingsEntry(ZorviNames::LogEventsKey)], 0);
    // One more reply, for the OPEN command. With the switch on, opening logs "Opening Shutter", as
    // the construction tests in test_entry.cpp show, so a count of 0 proves that the switch took
    // effect.
    host.script({"A\r"});
    EXPECT_EQ(host.dome->dapiOpen(), 0);
    EXPECT_EQ(linesContaining(host.logger->lines, "Opening Shutter"), 0);
}

// When the host gives no answer for a box, the value that was put into it stands. Home is
// therefore stored as the 180 shown at the start and not as zero, and the unanswered read does not
// keep the park azimuth, 12, from being stored.
TEST(Dialog, AReadTheHostLeavesUnansweredStoresWhatWasShown) {
    Host host;
    EXPECT_EQ(host.runDialog(
                  [](ScriptedDialog& d) {
                      d.exchange().userLeavesUnanswered(ZorviNames::HomePositionBox);
                      d.exchange().userSetsValue(ZorviNames::ParkPositionBox, 12.0);
                  },
                  true),
              0);
    EXPECT_DOUBLE_EQ(host.ini->doubles[settingsEntry(ZorviNames::HomeAzimuthKey)], 180.0);
    EXPECT_DOUBLE_EQ(host.ini->doubles[settingsEntry(ZorviNames::ParkAzimuthKey)], 12.0);
}

// A host may give no settings store. OK must then still answer 0, with the writes left out.
TEST(Dialog, WithoutASettingsStoreOkSucceedsAndStoresNothing) {
    HostSetup setup;
    setup.ini = false;
    Host host(setup);
    EXPECT_EQ(host.runDialog(nullptr, true), 0);
    // The one isChecked call shows that the OK branch really ran, so the 0 above does not come
    // from a dialog that was merely closed.
    EXPECT_EQ(host.dialog->operationsStartingWith("isChecked").size(), 1u);
}

// ---- result codes and the ways out ----------------------------------------------------

struct WayOut {
    const char* name;
    // Changes the script of the fake dialog before the run, so that it fails at one chosen step.
    std::function<void(ScriptedDialogScript&)> arrange;
    int expected;
    // The codes the host must hear. 102 appears only if a dialog was obtained: after two refusals
    // the list is {101, 101}, with nothing to give back.
    std::vector<int> hostCommands;
    // How often the mutex is taken: 0 for the exits before the widgets are filled, 1 for those
    // that get as far as the modal run.
    int mutexTaken;
    // Whether any widget operation is recorded. Loading and fetching the exchange object do not
    // count as such, so this is true only if the filling was reached.
    bool widgetsTouched;
};

// Carries no state of its own; it only ties the WayOut table to the test below.
class DialogWayOut : public ::testing::TestWithParam<WayOut> {};

// Checks the same duties for every early exit: the answer fits the failure, each dialog obtained
// is released, the mutex is free again and the user's values are neither read nor stored.
TEST_P(DialogWayOut, AnswersItsCodeReleasesWhatItTookAndStoresNothing) {
    const WayOut& c = GetParam();
    Host host;
    c.arrange(host.dialog->script);
    // Set in every case, so that missing reads and writes are due to the failure and cannot be
    // explained by a cancel.
    host.dialog->script.pressOK = true;
    EXPECT_EQ(host.settings->execModalSettingsDialog(), c.expected);
    EXPECT_EQ(commandCodes(*host.dialog), c.hostCommands);
    EXPECT_EQ(host.dialog->dialogsCreated, host.dialog->dialogsReleased);
    EXPECT_TRUE(host.mutexBalanced(c.mutexTaken));
    EXPECT_EQ(!host.dialog->operations.empty(), c.widgetsTouched);
    EXPECT_TRUE(host.dialog->operationsStartingWith("propertyDouble").empty());
    // The one call is the read of the event-log switch at construction. More would mean that a
    // failed run had stored something.
    EXPECT_EQ(host.ini->calls.size(), 1u);
}

// The cases are ordered by how far the run gets. Codes from loading and running the dialog are
// passed on unchanged, a missing dialog or exchange object becomes NoDialog, and an exception
// becomes CommandFailed.
INSTANTIATE_TEST_SUITE_P(
    Dialog, DialogWayOut,
    ::testing::Values(WayOut{"RefusedTwice",
                             [](ScriptedDialogScript& s) { s.refuseRequests = 2; },
                             HostResult::NoDialog,
                             {101, 101},
                             0,
                             false},
                      WayOut{"LoadFails",
                             [](ScriptedDialogScript& s) { s.loadResult = DialogResult::FileUnreadable; },
                             DialogResult::FileUnreadable,
                             {101, 102},
                             0,
                             false},
                      WayOut{"NoExchange",
                             [](ScriptedDialogScript& s) { s.noExchange = true; },
                             HostResult::NoDialog,
                             {101, 102},
                             0,
                             false},
                      WayOut{"RunFails",
                             [](ScriptedDialogScript& s) { s.execResult = DialogResult::NotLoaded; },
                             DialogResult::NotLoaded,
                             {101, 102},
                             1,
                             true},
                      WayOut{"HostThrowsDuringTheRun",
                             [](ScriptedDialogScript& s) {
                                 // The exception comes up in the middle of the modal run, with the
                                 // mutex held and the dialog on loan. It must end inside the
                                 // driver as a result code, and both must still be given back.
                                 s.onExec = [](ScriptedDialog&) { throw std::runtime_error("dialog window lost"); };
                             },
                             HostResult::CommandFailed,
                             {101, 102},
                             1,
                             true}),
    [](const auto& info) { return std::string(info.param.name); });

// One refusal is followed by a second request, and the run then goes on as usual. Two is the
// limit: RefusedTwice above expects no third 101.
TEST(Dialog, AFirstRefusalIsAskedAgain) {
    Host host;
    host.dialog->script.refuseRequests = 1;
    EXPECT_EQ(host.runDialog(), 0);
    EXPECT_EQ(commandCodes(*host.dialog), (std::vector<int>{101, 101, 102}));
    EXPECT_EQ(host.dialog->execCount, 1);
}

// Without a facade there is nobody to ask for a dialog, so the call ends before the first host
// command and before the mutex.
TEST(Dialog, WithoutAFacadeThereIsNoDialog) {
    HostSetup setup;
    setup.facade = false;
    Host host(setup);
    EXPECT_EQ(host.settings->execModalSettingsDialog(), HostResult::NoDialog);
    EXPECT_TRUE(host.mutexBalanced(0));
    EXPECT_TRUE(host.dialog->log.empty());
}

struct WriteFailure {
    const char* name;
    // Maps a settings entry to the result its write returns. Entries left out of the map are
    // expected to be stored normally.
    std::map<std::string, int> failing;
    // The bitwise OR of the results in failing.
    int expected;
};

class DialogStoreFails : public ::testing::TestWithParam<WriteFailure> {};

// A failed write must not keep the later ones from being made. The results are combined into one
// code, so the host hears of a failure wherever it occurred.
TEST_P(DialogStoreFails, AnswersTheOrOfTheWritesAndStoresTheRest) {
    Host host;
    host.ini->writeResults = GetParam().failing;
    EXPECT_EQ(
        host.runDialog([](ScriptedDialog& d) { d.exchange().userSetsValue(ZorviNames::ParkPositionBox, 7.5); }, true),
        GetParam().expected);
    // One read at construction plus three writes: switch, home and park.
    EXPECT_EQ(host.ini->calls.size(), 4u);  // every write was made
    // A failed entry must be absent and the others present. The test uses count() because looking
    // an entry up with [] would create it.
    for (const std::string& key :
         {settingsEntry(ZorviNames::HomeAzimuthKey), settingsEntry(ZorviNames::ParkAzimuthKey)})
        EXPECT_EQ(host.ini->doubles.count(key), GetParam().failing.count(key) ? 0u : 1u) << key;
    EXPECT_EQ(host.ini->ints.count(settingsEntry(ZorviNames::LogEventsKey)),
              GetParam().failing.count(settingsEntry(ZorviNames::LogEventsKey)) ? 0u : 1u);
    EXPECT_TRUE(host.mutexBalanced());
}

// Each result is a different single bit, so none can hide another: 1 | 2 | 4 gives 7 when all
// three fail, while a lone 4, 8 or 16 comes back as it is.
INSTANTIATE_TEST_SUITE_P(
    Dialog, DialogStoreFails,
    ::testing::Values(WriteFailure{"LogEvents", {{settingsEntry(ZorviNames::LogEventsKey), 4}}, 4},
                      WriteFailure{"HomeAzimuth", {{settingsEntry(ZorviNames::HomeAzimuthKey), 8}}, 8},
                      WriteFailure{"ParkAzimuth", {{settingsEntry(ZorviNames::ParkAzimuthKey), 16}}, 16},
                      WriteFailure{"All",
                                   {{settingsEntry(ZorviNames::LogEventsKey), 1},
                                    {settingsEntry(ZorviNames::HomeAzimuthKey), 2},
                                    {settingsEntry(ZorviNames::ParkAzimuthKey), 4}},
                                   7}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
