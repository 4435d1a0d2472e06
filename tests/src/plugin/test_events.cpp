// Dialog events: Cancel, the periodic timer with the calibration follow-up and the battery
// refresh, the calibrate and force-bond buttons.

#include <algorithm>
#include <tuple>

#include <gtest/gtest.h>

#include "contract/contractnames.h"
#include "tests/src/plugin/pluginhost.h"

namespace {

using Lines = std::vector<std::string>;

// Extended state reports: azimuth 0, the status number, shutter closed, thirteen fields.
const char* const calibrating = "0\t1\t\t\t\t1\t\t\t\t\t\t\t0\r";
const char* const calibrated = "0\t0\t\t\t\t1\t\t\t\t\t\t\t0\r";

// Events delivered straight to the driver's event facet, as a host does between its own
// timer ticks and clicks; the exchange records what the driver did with the widgets.
class Events : public ::testing::Test {
protected:
    void send(const char* event) { host.events->uiEvent(&exchange, event); }
    void tick() { send(ZorviNames::TimerEvent); }

    Host host;
    ScriptedExchange exchange{host.dialog};
};

TEST_F(Events, CancelStopsTheUnitWithOrWithoutALink) {
    send(ZorviNames::CancelClicked);
    EXPECT_TRUE(host.serial->calls().empty());  // the controller is not connected and says so

    host.link();
    host.script({"A\r"});
    send(ZorviNames::CancelClicked);
    EXPECT_EQ(host.serial->writes(), Lines{"STOP\r"});
    EXPECT_TRUE(host.dialog->operations.empty());
}

TEST_F(Events, CancelEndsTheCalibrationGuard) {
    host.link();
    host.script({"A\r", "A\r", "A\r"});
    send(ZorviNames::CalibrateClicked);
    send(ZorviNames::CancelClicked);
    EXPECT_EQ(host.dome->dapiOpen(), 0);
    EXPECT_EQ(host.serial->writes(), (Lines{"CALIBRATE\r", "STOP\r", "OPEN\r"}));
}

TEST_F(Events, WithTheLinkDownOnlyCancelDoesAnything) {
    tick();
    tick();
    send(ZorviNames::CalibrateClicked);
    send(ZorviNames::BondClicked);
    EXPECT_TRUE(host.serial->calls().empty());
    EXPECT_TRUE(host.dialog->operations.empty());

    // Neither the ticks nor the click were counted: the first linked tick reads the battery and
    // no calibration is being followed.
    host.link();
    host.script({"50 12000\r"});
    tick();
    EXPECT_EQ(host.serial->writes(), Lines{"BAT\r"});
    EXPECT_EQ(host.dialog->text(ZorviNames::BatteryLevelLabel), "50% ( 12.00 V )");
}

TEST_F(Events, TheBatteryIsReadOnTheFirstTickAndEveryFourthAfter) {
    host.link();
    host.script({"10 11000\r", "20 11500\r", "30 12000\r"});
    for (int i = 0; i < 10; ++i) tick();
    EXPECT_EQ(host.serial->writes(), (Lines{"BAT\r", "BAT\r", "BAT\r"}));
    EXPECT_EQ(host.dialog->operationsStartingWith("setPropertyString shutterBatteryLevel"),
              (Lines{"setPropertyString shutterBatteryLevel text 10% ( 11.00 V )",
                     "setPropertyString shutterBatteryLevel text 20% ( 11.50 V )",
                     "setPropertyString shutterBatteryLevel text 30% ( 12.00 V )"}));
}

TEST_F(Events, ForceBondAsksTheUnitOnlyWhileLinked) {
    send(ZorviNames::BondClicked);
    EXPECT_TRUE(host.serial->calls().empty());
    host.link();
    host.script({"\r"});
    send(ZorviNames::BondClicked);
    EXPECT_EQ(host.serial->writes(), Lines{"BTFORCE\r"});
}

TEST_F(Events, ACalibrationIsFollowedToItsEndWithTheButtonsLockedMeanwhile) {
    host.link();
    bool lockedWhenSent = false;
    host.serial->onWrite = [&](const std::string& bytes) {
        if (bytes == "CALIBRATE\r")
            lockedWhenSent =
                !host.dialog->isEnabled(ZorviNames::CalibrateButton) && !host.dialog->isEnabled(ZorviNames::OkButton);
    };
    host.script({"A\r", calibrating, calibrated, "4096\r"});

    send(ZorviNames::CalibrateClicked);
    EXPECT_TRUE(lockedWhenSent);
    EXPECT_EQ(host.dialog->operations, (Lines{"setEnabled pushButton 0", "setEnabled pushButtonOK 0"}));

    tick();  // still turning: nothing shown, no battery read, buttons stay locked
    EXPECT_EQ(host.dialog->operations.size(), 2u);
    EXPECT_FALSE(host.dialog->isEnabled(ZorviNames::OkButton));

    tick();  // done
    EXPECT_EQ(Lines(host.dialog->operations.begin() + 2, host.dialog->operations.end()),
              (Lines{"setEnabled pushButton 1", "setEnabled pushButtonOK 1", "setPropertyString ticksPerRev text 4096",
                     // The battery step of this tick: the unit's calibration guard is still set, so
                     // the reading is skipped and the text shows the defined starting values.
                     "setPropertyString shutterBatteryLevel text 0% ( 0.00 V )"}));
    EXPECT_EQ(host.serial->writes(), (Lines{"CALIBRATE\r", "V\r", "V\r", "ENCREV\r"}));
    EXPECT_TRUE(host.dialog->messageBoxes.empty());

    tick();  // the follow-up is over and the battery waits for its fourth tick
    EXPECT_EQ(host.serial->writes().size(), 4u);
}

TEST_F(Events, ASecondCalibrationWithTheGuardStillSetIsFollowedWithoutBeingSent) {
    host.link();
    host.script({"A\r", calibrated, "4096\r", calibrated, "4100\r"});
    send(ZorviNames::CalibrateClicked);
    tick();
    host.serial->clearCalls();

    send(ZorviNames::CalibrateClicked);
    EXPECT_FALSE(host.dialog->isEnabled(ZorviNames::CalibrateButton));
    tick();
    EXPECT_EQ(host.serial->writes(), (Lines{"V\r", "ENCREV\r"}));
    EXPECT_TRUE(host.dialog->isEnabled(ZorviNames::CalibrateButton));
    EXPECT_EQ(host.dialog->text(ZorviNames::TicksPerRevLabel), "4100");
}

TEST_F(Events, AFailedStatusReadEndsTheFollowUpWithAMessage) {
    host.link();
    // The unit refuses the calibration; the follow-up starts all the same.
    host.script({"N\r", "", "40 12000\r"});
    send(ZorviNames::CalibrateClicked);
    tick();
    EXPECT_EQ(host.dialog->operations,
              (Lines{"setEnabled pushButton 0", "setEnabled pushButtonOK 0", "setEnabled pushButton 1",
                     "setEnabled pushButtonOK 1", "messageBox zorviDome Calibrate|Error calibrating dome : Error 3"}));
    EXPECT_EQ(host.serial->writes(), (Lines{"CALIBRATE\r", "V\r"}));

    tick();  // the battery step was skipped on the failing tick, so the count is still at 0
    EXPECT_EQ(host.serial->writes().back(), "BAT\r");
    EXPECT_EQ(host.dialog->text(ZorviNames::BatteryLevelLabel), "40% ( 12.00 V )");
}

// ---- the battery text, filled when the dialog opens and refreshed by the timer ----------

struct BatteryCase {
    const char* name;
    const char* reply;  // "" = no answer
    const char* text;
};

class BatteryText : public ::testing::TestWithParam<std::tuple<BatteryCase, bool>> {};

TEST_P(BatteryText, IsTheLevelAndVoltageInFull) {
    const BatteryCase& c = std::get<0>(GetParam());
    const bool onOpening = std::get<1>(GetParam());
    Host host;
    host.link();
    if (onOpening) {
        host.script({"0\r", c.reply, "0\r", "0\r"});
        ASSERT_EQ(host.runDialog(), 0);
    } else {
        host.script({c.reply});
        ScriptedExchange exchange(host.dialog);
        host.events->uiEvent(&exchange, ZorviNames::TimerEvent);
    }
    EXPECT_EQ(host.dialog->text(ZorviNames::BatteryLevelLabel), c.text);
}

INSTANTIATE_TEST_SUITE_P(Dialog, BatteryText,
                         ::testing::Combine(::testing::Values(BatteryCase{"Typical", "87 12340\r", "87% ( 12.34 V )"},
                                                              BatteryCase{"Full", "100 12340\r", "100% ( 12.34 V )"},
                                                              BatteryCase{"Low", "5 9500\r", "5% ( 9.50 V )"},
                                                              BatteryCase{"LevelOnly", "85\r", "85% ( 0.00 V )"},
                                                              BatteryCase{"Unreadable", "xx\r", "0% ( 0.00 V )"},
                                                              BatteryCase{"Unanswered", "", "0% ( 0.00 V )"},
                                                              BatteryCase{"Huge", "-2147483648 1e16\r",
                                                                          "-2147483648% ( 10000000000000.00 V )"}),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "OnOpening" : "OnTimer");
                         });

// ---- the events inside a real modal run ---------------------------------------------------

TEST(EventsInTheDialog, RunUnderTheDialogsMutexAndStartAfreshOnEveryOpening) {
    Host host;
    host.link();
    host.script({"0\r", "1 1000\r", "0\r", "0\r",  // filling the dialog
                 "N\r", "", "2 2000\r", "N\r",     // refused calibration, failed status, battery, refused again
                 "0\r", "3 3000\r", "0\r", "0\r",  // second opening
                 "4 4000\r"});
    EXPECT_EQ(host.runDialog([](ScriptedDialog& d) {
        d.click(ZorviNames::CalibrateButton);
        d.sendEvent(ZorviNames::TimerEvent);
        d.sendEvent(ZorviNames::TimerEvent);
        d.sendEvent(ZorviNames::TimerEvent);
        d.click(ZorviNames::CalibrateButton);  // followed again, and left so when the dialog closes
    }),
              0);
    EXPECT_EQ(host.dialog->messageBoxes.size(), 1u);
    EXPECT_EQ(host.dialog->text(ZorviNames::BatteryLevelLabel), "2% ( 2.00 V )");

    // A new opening follows no calibration and reads the battery on its first tick.
    EXPECT_EQ(host.runDialog([](ScriptedDialog& d) { d.sendEvent(ZorviNames::TimerEvent); }), 0);
    EXPECT_EQ(host.dialog->text(ZorviNames::BatteryLevelLabel), "4% ( 4.00 V )");
    EXPECT_EQ(host.serial->scriptLeft(), 0u);
    const Lines sent = host.serial->writes();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "V\r"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "CALIBRATE\r"), 2);
    EXPECT_TRUE(host.journal->writesOutsideMutex.empty());
    EXPECT_TRUE(host.mutexBalanced(2));
}

}  // namespace
