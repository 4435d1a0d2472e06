#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/domemodel.h"

using namespace zorvisim;

namespace {

std::vector<std::string> splitTabs(const std::string& text) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    return fields;
}

// A unit at 5 degrees a second (72 s a revolution) with a 20-second shutter, on a clock
// that moves only when the test says so.
class DomeModelTest : public ::testing::Test {
protected:
    explicit DomeModelTest(DomeConfig config = {}) : model(config, clock) {}

    std::string ask(const std::string& command) { return model.handle(command); }
    // The reply without its CR, for the commands that must be answered in full.
    std::string answer(const std::string& command) {
        std::string bytes = model.handle(command);
        EXPECT_FALSE(bytes.empty()) << command;
        EXPECT_EQ(bytes.back(), '\r') << command;
        return bytes.empty() ? bytes : bytes.substr(0, bytes.size() - 1);
    }

    ManualClock clock{1000.0};  // before the model, which reads it when it is built
    DomeModel model;
};

}  // namespace

struct RotationCase {
    double start;
    const char* command;
    double elapsed;
    const char* angle;  // the ANGLE reply afterwards
    const char* motionCode;
};

void PrintTo(const RotationCase& c, std::ostream* out) {
    *out << "from " << c.start << " " << c.command << " for " << c.elapsed << " s";
}

class RotationTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(RotationTest, MovesAtTheSetSpeedTheShortestWayRound) {
    const RotationCase& c = GetParam();
    DomeConfig config;
    config.startAzimuth = c.start;
    ManualClock clock(50.0);
    DomeModel model(config, clock);
    ASSERT_EQ(model.handle(c.command), "A\r");
    clock.advance(c.elapsed);
    EXPECT_EQ(model.handle("ANGLE"), std::string(c.angle) + "\r");
    EXPECT_EQ(model.handle("MSTATE"), std::string(c.motionCode) + "\r");
}

INSTANTIATE_TEST_SUITE_P(Cases, RotationTest,
                         ::testing::Values(RotationCase{0.0, "GO 90.0", 9.0, "45.0", "1"},     // halfway at 5 deg/s
                                           RotationCase{0.0, "GO 90.0", 18.0, "90.0", "0"},    // arrived exactly
                                           RotationCase{0.0, "GO 90.0", 500.0, "90.0", "0"},   // and stays there
                                           RotationCase{350.0, "GO 10.0", 1.0, "355.0", "1"},  // up through 0 ...
                                           RotationCase{350.0, "GO 10.0", 3.0, "5.0", "1"},    // ... wrapping at 360
                                           RotationCase{10.0, "GO 350.0", 3.0, "355.0", "1"},  // down through 0
                                           RotationCase{10.0, "GO 350.0", 4.0, "350.0", "0"},  // 20 degrees, not 340
                                           RotationCase{0.0, "GO 180.0", 1.0, "5.0", "1"},     // half a turn goes up
                                           RotationCase{100.0, "GO 400.0", 12.0, "40.0",
                                                        "0"},  // targets wrap into 0..360
                                           RotationCase{100.0, "GO -90.0", 10.0, "150.0", "1"},   // -90 is 270
                                           RotationCase{123.4, "GO 123.4", 0.0, "123.4", "0"}));  // already there

TEST_F(DomeModelTest, GoRejectsWhatIsNoAzimuth) {
    for (const char* command : {"GO", "GO X", "GO 12,5", "GO inf", "GO nan", "GO 1 2"}) {
        std::string reply = ask(command);
        ASSERT_FALSE(reply.empty()) << command;
        EXPECT_NE(reply[0], 'A') << command;
    }
    EXPECT_FALSE(model.moving());
}

TEST_F(DomeModelTest, GoHomeAndParkDriveToTheStoredAzimuthsAndReportStandingThere) {
    EXPECT_EQ(answer("HOME"), "0.0");
    EXPECT_EQ(answer("PARK"), "180.0");
    EXPECT_EQ(answer("HOME ?"), "1");  // it starts at home
    EXPECT_EQ(answer("PARK ?"), "0");

    EXPECT_EQ(answer("GO P"), "A");
    EXPECT_EQ(answer("MSTATE"), "4");
    clock.advance(35.9);
    EXPECT_EQ(answer("PARK ?"), "0");  // not yet
    clock.advance(0.1);
    EXPECT_EQ(answer("MSTATE"), "0");
    EXPECT_EQ(answer("ANGLE"), "180.0");
    EXPECT_EQ(answer("PARK ?"), "1");
    EXPECT_EQ(answer("HOME ?"), "0");

    EXPECT_EQ(answer("HOME 200.5"), "A");
    EXPECT_EQ(answer("HOME"), "200.5");
    EXPECT_EQ(answer("GO H"), "A");
    EXPECT_EQ(answer("MSTATE"), "2");
    clock.advance(2.0);
    EXPECT_EQ(answer("HOME ?"), "0");
    clock.advance(2.1);
    EXPECT_EQ(answer("ANGLE"), "200.5");
    EXPECT_EQ(answer("HOME ?"), "1");
    EXPECT_DOUBLE_EQ(model.homeAzimuth(), 200.5);

    EXPECT_EQ(answer("PARK 90"), "A");
    EXPECT_DOUBLE_EQ(model.parkAzimuth(), 90.0);
    EXPECT_NE(answer("PARK abc")[0], 'A');
    EXPECT_DOUBLE_EQ(model.parkAzimuth(), 90.0);
}

TEST_F(DomeModelTest, PassingThroughHomeIsNotStandingAtHome) {
    ask("ANGLE K 350.0");
    ask("GO 10.0");
    clock.advance(2.0);  // at 0.0, still turning
    EXPECT_EQ(answer("ANGLE"), "0.0");
    EXPECT_EQ(answer("HOME ?"), "0");
}

TEST_F(DomeModelTest, SyncDeclaresTheAzimuthAndARunningGotoCarriesOnFromThere) {
    EXPECT_EQ(answer("ANGLE K 100.0"), "A");
    EXPECT_EQ(answer("ANGLE"), "100.0");
    EXPECT_EQ(answer("MSTATE"), "0");

    ask("GO 120.0");
    clock.advance(1.0);
    EXPECT_EQ(answer("ANGLE K 140.0"), "A");  // now 20 degrees past the target
    clock.advance(2.0);
    EXPECT_EQ(answer("ANGLE"), "130.0");
    clock.advance(2.0);
    EXPECT_EQ(answer("ANGLE"), "120.0");
    EXPECT_EQ(answer("MSTATE"), "0");

    EXPECT_NE(answer("ANGLE K")[0], 'A');
    EXPECT_NE(answer("ANGLE X 10")[0], 'A');
}

TEST_F(DomeModelTest, AngleIsShownWithOneDecimalAndWrapsWhenItRoundsTo360) {
    ask("ANGLE K 359.96");
    EXPECT_EQ(answer("ANGLE"), "0.0");
    ask("ANGLE K 12.34");
    EXPECT_EQ(answer("ANGLE"), "12.3");
}

TEST_F(DomeModelTest, ShutterTakesItsTravelTimeEachWay) {
    EXPECT_EQ(answer("SHUTTER"), "1");
    EXPECT_EQ(answer("OPEN"), "A");
    EXPECT_EQ(answer("SHUTTER"), "2");
    clock.advance(19.9);
    EXPECT_EQ(answer("SHUTTER"), "2");
    clock.advance(0.1);
    EXPECT_EQ(answer("SHUTTER"), "0");
    EXPECT_EQ(answer("OPEN"), "A");  // already open: nothing to do
    EXPECT_EQ(answer("SHUTTER"), "0");

    EXPECT_EQ(answer("CLOSE"), "A");
    EXPECT_EQ(answer("SHUTTER"), "3");
    clock.advance(5.0);
    EXPECT_EQ(answer("OPEN"), "A");  // turns back from a quarter closed
    clock.advance(4.9);
    EXPECT_EQ(answer("SHUTTER"), "2");
    clock.advance(0.1);
    EXPECT_EQ(answer("SHUTTER"), "0");
}

TEST_F(DomeModelTest, ShutterAndRotationRunTogether) {
    ask("OPEN");
    ask("GO 50.0");
    clock.advance(10.0);
    EXPECT_EQ(answer("SHUTTER"), "2");
    EXPECT_EQ(answer("ANGLE"), "50.0");
    clock.advance(10.0);
    EXPECT_EQ(answer("SHUTTER"), "0");
}

TEST_F(DomeModelTest, StopHaltsRotationAndShutterWhereTheyAre) {
    ask("GO 90.0");
    ask("OPEN");
    clock.advance(4.0);
    EXPECT_EQ(answer("STOP"), "A");
    EXPECT_EQ(answer("MSTATE"), "3");
    clock.advance(30.0);
    EXPECT_EQ(answer("ANGLE"), "20.0");
    EXPECT_EQ(answer("SHUTTER"), "4");  // neither open nor closed
    EXPECT_FALSE(model.moving());

    ask("GO 30.0");  // a new motion ends the stopped state
    EXPECT_EQ(answer("MSTATE"), "1");
    clock.advance(2.0);
    EXPECT_EQ(answer("MSTATE"), "0");
}

TEST_F(DomeModelTest, CalibrationTurnsOneRevolutionThenSetsTheTicks) {
    ask("ANGLE K 30.0");
    EXPECT_EQ(answer("ENCREV"), "0");
    EXPECT_EQ(answer("CALIBRATE"), "A");
    EXPECT_EQ(answer("MSTATE"), "5");
    EXPECT_TRUE(model.calibrating());
    clock.advance(36.0);
    EXPECT_EQ(answer("ANGLE"), "210.0");
    EXPECT_NE(splitTabs(answer("V"))[1], "0");
    clock.advance(35.9);
    EXPECT_EQ(answer("ENCREV"), "0");
    clock.advance(0.1);
    EXPECT_EQ(answer("ENCREV"), "27450");
    EXPECT_EQ(splitTabs(answer("V"))[1], "0");
    EXPECT_EQ(answer("MSTATE"), "0");
    EXPECT_EQ(answer("ANGLE"), "30.0");
    EXPECT_FALSE(model.calibrating());
}

TEST_F(DomeModelTest, StoppedCalibrationSetsNoTicks) {
    ask("CALIBRATE");
    clock.advance(40.0);
    ask("STOP");
    clock.advance(100.0);
    EXPECT_EQ(answer("ENCREV"), "0");
    EXPECT_EQ(splitTabs(answer("V"))[1], "0");
}

TEST_F(DomeModelTest, ReportHoldsAzimuthStatusAndShutterAmongAtLeast13Fields) {
    ask("ANGLE K 100.0");
    ask("GO 123.4");
    ask("OPEN");
    clock.advance(2.0);
    std::string report = answer("V");
    EXPECT_GT(report.size(), 19u);
    std::vector<std::string> fields = splitTabs(report);
    ASSERT_GE(fields.size(), 13u);
    EXPECT_EQ(fields[0], "110.0");
    EXPECT_EQ(fields[1], "1");
    EXPECT_EQ(fields[5], "2");
    clock.advance(60.0);
    fields = splitTabs(answer("V"));
    EXPECT_EQ(fields[0], "123.4");
    EXPECT_EQ(fields[1], "0");
    EXPECT_EQ(fields[5], "0");
    EXPECT_EQ(model.report(), answer("V"));
}

TEST_F(DomeModelTest, AnswersVersionAndModel) {
    EXPECT_EQ(answer("VER"), "2.31");
    EXPECT_EQ(answer("KESTAL"), "Zorvi RDU-2");
}

TEST_F(DomeModelTest, AnythingItDoesNotKnowGetsAReplyNotBeginningWithA) {
    for (const char* command :
         {"FOO", "", "   ", "angle", "ANGLEX", "OPEN 1", "STOP NOW", "BBOND 2", "HOME ? ?", "A"}) {
        std::string reply = answer(command);
        ASSERT_FALSE(reply.empty()) << command;
        EXPECT_NE(reply[0], 'A') << command;
    }
    EXPECT_EQ(answer("  ANGLE  "), "0.0");  // surrounding blanks are no harm
}

// Known verbs in a form they cannot take are refused with "E"; only unknown verbs get "?".
struct FormCase {
    const char* command;
    const char* reply;
};

void PrintTo(const FormCase& c, std::ostream* out) { *out << '"' << c.command << '"'; }

class VerbFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(VerbFormTest, AnswersEachFormAsTheUnitDoes) {
    ManualClock clock;
    DomeModel model(DomeConfig{}, clock);
    EXPECT_EQ(model.handle(GetParam().command), std::string(GetParam().reply) + "\r");
}

INSTANTIATE_TEST_SUITE_P(Cases, VerbFormTest,
                         ::testing::Values(FormCase{"", "?"}, FormCase{"FOO", "?"}, FormCase{"angle", "?"},
                                           FormCase{"ANGLEX", "?"}, FormCase{"FOO 1", "?"}, FormCase{"OPEN 1", "E"},
                                           FormCase{"STOP NOW", "E"}, FormCase{"V X", "E"}, FormCase{"GO", "E"},
                                           FormCase{"GO H P", "E"}, FormCase{"GO 1 2", "E"}, FormCase{"ANGLE K", "E"},
                                           FormCase{"ANGLE K 1 2", "E"}, FormCase{"ANGLE 12", "E"},
                                           FormCase{"HOME ? ?", "E"}, FormCase{"PARK x", "E"}, FormCase{"BBOND 2", "E"},
                                           FormCase{"BBOND 1 1", "E"}, FormCase{"BBOND", "1"}, FormCase{"BBOND 1", "A"},
                                           FormCase{"\tVER  ", "2.31"}, FormCase{"HOME\t?", "1"},
                                           FormCase{"ANGLE  K   5", "A"}, FormCase{"PARK +90", "A"}));

TEST_F(DomeModelTest, ClockSetBackMovesNothingBackwards) {
    ask("GO 90.0");
    clock.advance(4.0);
    EXPECT_EQ(answer("ANGLE"), "20.0");
    clock.set(900.0);
    EXPECT_EQ(answer("ANGLE"), "20.0");
    clock.advance(2.0);
    EXPECT_EQ(answer("ANGLE"), "30.0");
}

TEST_F(DomeModelTest, KeepsTheLastCommandAndACount) {
    ask("VER");
    ask("GO 12.0");
    EXPECT_EQ(model.commandCount(), 2u);
    EXPECT_EQ(model.lastCommand(), "GO 12.0");
    EXPECT_DOUBLE_EQ(model.targetAzimuth(), 12.0);
}

// --- the shutter bond ---

namespace {

DomeConfig withShutter(bool present, bool bonded, bool bondLost = false) {
    DomeConfig config;
    config.shutterUnitPresent = present;
    config.bondedAtStart = bonded;
    config.faults.bondLost = bondLost;
    return config;
}

class NoShutterUnitTest : public DomeModelTest {
protected:
    NoShutterUnitTest() : DomeModelTest(withShutter(false, true)) {}
};

class UnbondedTest : public DomeModelTest {
protected:
    UnbondedTest() : DomeModelTest(withShutter(true, false)) {}
};

class BondLostTest : public DomeModelTest {
protected:
    BondLostTest() : DomeModelTest(withShutter(true, true, true)) {}
};

}  // namespace

TEST_F(NoShutterUnitTest, ReportsCode6AndRefusesShutterOrders) {
    EXPECT_EQ(answer("SHUTTER"), "6");
    EXPECT_EQ(answer("BBOND"), "0");
    EXPECT_NE(answer("BBOND 1")[0], 'A');
    EXPECT_NE(answer("BTFORCE")[0], 'A');
    EXPECT_NE(answer("OPEN")[0], 'A');
    EXPECT_NE(answer("CLOSE")[0], 'A');
    EXPECT_EQ(answer("BAT"), "0 0");
    EXPECT_EQ(splitTabs(answer("V"))[5], "6");
    EXPECT_EQ(answer("GO 10.0"), "A");  // the rotation does not care
}

TEST_F(NoShutterUnitTest, AUnitFittedLaterHasToBeBonded) {
    model.setShutterUnitPresent(true);
    EXPECT_EQ(answer("BBOND"), "0");
    EXPECT_EQ(answer("BBOND 1"), "A");
    EXPECT_EQ(answer("SHUTTER"), "1");
    EXPECT_EQ(answer("OPEN"), "A");
}

TEST_F(UnbondedTest, BondRequestBondsAndThenTheShutterObeys) {
    EXPECT_EQ(answer("BBOND"), "0");
    EXPECT_NE(answer("OPEN")[0], 'A');
    EXPECT_EQ(answer("SHUTTER"), "6");
    EXPECT_EQ(answer("BBOND 1"), "A");
    EXPECT_EQ(answer("BBOND"), "1");
    EXPECT_TRUE(model.bonded());
    EXPECT_EQ(answer("OPEN"), "A");
    EXPECT_EQ(answer("SHUTTER"), "2");
}

TEST_F(BondLostTest, OnlyAForcedBondRestoresALostBond) {
    EXPECT_EQ(answer("BBOND"), "0");
    EXPECT_NE(answer("BBOND 1")[0], 'A');
    EXPECT_EQ(answer("BBOND"), "0");
    EXPECT_TRUE(model.faults().bondLost);
    EXPECT_EQ(answer("BTFORCE"), "A");
    EXPECT_EQ(answer("BBOND"), "1");
    EXPECT_FALSE(model.faults().bondLost);
    EXPECT_EQ(answer("CLOSE"), "A");
}

TEST_F(DomeModelTest, LosingTheBondWhileRunningHidesTheShutterButItStillFinishes) {
    ask("OPEN");
    clock.advance(5.0);
    model.loseBond();
    EXPECT_EQ(answer("BBOND"), "0");
    EXPECT_EQ(answer("SHUTTER"), "6");
    EXPECT_NE(answer("CLOSE")[0], 'A');
    EXPECT_NE(answer("BBOND 1")[0], 'A');
    clock.advance(20.0);
    model.allowBond();
    EXPECT_EQ(answer("BBOND 1"), "A");
    EXPECT_EQ(answer("SHUTTER"), "0");
}

// --- battery reply forms ---

struct BatteryCase {
    BatteryForm form;
    const char* reply;
};

class BatteryFormTest : public ::testing::TestWithParam<BatteryCase> {};

TEST_P(BatteryFormTest, AnswersBatInTheChosenForm) {
    DomeConfig config;
    config.batteryLevel = 72;
    config.batteryMillivolts = 11834.6;
    ManualClock clock;
    DomeModel model(config, clock);
    model.setBatteryForm(GetParam().form);
    EXPECT_EQ(model.handle("BAT"), std::string(GetParam().reply) + "\r");
}

INSTANTIATE_TEST_SUITE_P(Forms, BatteryFormTest,
                         ::testing::Values(BatteryCase{BatteryForm::Normal, "72 11835"},
                                           BatteryCase{BatteryForm::LevelOnly, "72"},
                                           BatteryCase{BatteryForm::Empty, ""}, BatteryCase{BatteryForm::Text, "ERR"}));

// --- reply faults ---

TEST_F(DomeModelTest, SilentForNCommandsNeitherAnswersNorActs) {
    model.setSilent(2);
    EXPECT_EQ(ask("GO 90.0"), "");
    EXPECT_EQ(ask("OPEN"), "");
    clock.advance(10.0);
    EXPECT_EQ(answer("MSTATE"), "0");
    EXPECT_EQ(answer("SHUTTER"), "1");
    EXPECT_EQ(model.faults().silent, 0);
}

TEST_F(DomeModelTest, SilentUntilClearedStaysSilent) {
    model.setSilent(untilCleared);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ask("VER"), "");
    }
    model.setSilent(0);
    EXPECT_EQ(ask("VER"), "2.31\r");
}

TEST_F(DomeModelTest, GarbageRepliesAreNoiseButTheCommandActs) {
    model.setGarbage(1);
    std::string reply = ask("GO 90.0");
    ASSERT_GE(reply.size(), 2u);
    EXPECT_EQ(reply.back(), '\r');
    EXPECT_EQ(reply.find('\r'), reply.size() - 1);
    EXPECT_NE(reply[0], 'A');
    EXPECT_FALSE(reply[0] >= '0' && reply[0] <= '9');
    EXPECT_EQ(answer("MSTATE"), "1");  // that one was the only garbage
}

TEST_F(DomeModelTest, LongRepliesPassNineteenCharactersAndKeepTheirStart) {
    model.setLongReplies(untilCleared);
    std::string accept = answer("GO 90.0");
    EXPECT_GT(accept.size(), 19u);
    EXPECT_EQ(accept[0], 'A');
    std::string angle = answer("ANGLE");
    EXPECT_GT(angle.size(), 19u);
    EXPECT_EQ(angle.rfind("0.0 ", 0), 0u);
    std::string report = answer("V");
    EXPECT_EQ(report.rfind(model.report(), 0), 0u);
}

TEST_F(DomeModelTest, PartialRepliesStopHalfWayWithoutCR) {
    model.setPartial(untilCleared);
    EXPECT_EQ(ask("KESTAL"), "Zorvi ");
    EXPECT_EQ(ask("VER"), "2.");
    EXPECT_EQ(ask("GO 90.0"), "A");
    EXPECT_TRUE(model.moving());
    model.setPartial(0);
    EXPECT_EQ(ask("VER"), "2.31\r");
}

TEST_F(DomeModelTest, LateRepliesCarryTheirDelayAndTheSameBytes) {
    model.setLateSeconds(6.0);
    Reply reply = model.respond("VER");
    EXPECT_EQ(reply.bytes, "2.31\r");
    EXPECT_DOUBLE_EQ(reply.delaySeconds, 6.0);
    EXPECT_EQ(ask("VER"), "2.31\r");
    model.setLateSeconds(0.0);
    EXPECT_DOUBLE_EQ(model.respond("VER").delaySeconds, 0.0);
}

TEST_F(DomeModelTest, FaultsSetAtStartActFromTheFirstCommand) {
    DomeConfig config;
    config.faults.garbage = untilCleared;
    config.faults.batteryForm = BatteryForm::Text;
    DomeModel noisy(config, clock);
    EXPECT_EQ(noisy.handle("BAT"), std::string(garbageText) + "\r");
    noisy.clearReplyFaults();
    EXPECT_EQ(noisy.handle("BAT"), "ERR\r");
}

TEST_F(DomeModelTest, ARefusedStopLeavesTheMotionGoingUntilTheCountIsUsedUp) {
    model.setRefuseStop(1);
    ask("GO 90.0");
    ask("OPEN");
    clock.advance(2.0);
    EXPECT_EQ(answer("STOP"), "E");
    clock.advance(2.0);
    EXPECT_EQ(answer("ANGLE"), "20.0");
    EXPECT_EQ(answer("MSTATE"), "1");
    EXPECT_EQ(answer("SHUTTER"), "2");
    EXPECT_EQ(answer("STOP"), "A");
    EXPECT_EQ(answer("MSTATE"), "3");
    model.setRefuseStop(untilCleared);
    model.clearReplyFaults();
    EXPECT_EQ(model.faults().refuseStop, 0);
}

TEST_F(DomeModelTest, AStallStopsTheRotationWhereItIsAndReportsIdleNotStopped) {
    ask("GO 90.0");
    clock.advance(4.0);
    model.stallNow();
    clock.advance(30.0);
    EXPECT_EQ(answer("ANGLE"), "20.0");
    EXPECT_EQ(answer("MSTATE"), "0");
    std::vector<std::string> fields = splitTabs(answer("V"));
    EXPECT_EQ(fields[1], "0");
    EXPECT_EQ(fields[2], "90.0");  // the target it never reached
    EXPECT_EQ(fields[10], "0");
}

struct StallCase {
    const char* command;
    double stallAfter;
    const char* angle;  // 30 s later
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.command << " stalling after " << c.stallAfter; }

class StallAfterTest : public ::testing::TestWithParam<StallCase> {};

TEST_P(StallAfterTest, EveryRotationSlipsOnceItHasTurnedThatLong) {
    const StallCase& c = GetParam();
    DomeConfig config;
    config.faults.stallAfterSeconds = c.stallAfter;
    ManualClock clock;
    DomeModel model(config, clock);
    ASSERT_EQ(model.handle(c.command), "A\r");
    clock.advance(30.0);
    EXPECT_EQ(model.handle("ANGLE"), std::string(c.angle) + "\r");
    EXPECT_EQ(model.handle("MSTATE"), "0\r");
    EXPECT_EQ(model.handle("ENCREV"), "0\r");  // a slipped calibration learns nothing
}

INSTANTIATE_TEST_SUITE_P(Cases, StallAfterTest,
                         ::testing::Values(StallCase{"GO 90.0", 4.0, "20.0"},      // slips part-way
                                           StallCase{"GO 10.0", 4.0, "10.0"},      // arrives before it would slip
                                           StallCase{"GO 350.0", 0.0, "0.0"},      // does not move at all
                                           StallCase{"GO P", 10.0, "50.0"},        // parking too
                                           StallCase{"CALIBRATE", 3.0, "15.0"}));  // and the calibration turn

TEST_F(DomeModelTest, StallAfterSetWhileTurningCountsFromTheMotionsStart) {
    ask("GO 90.0");
    clock.advance(2.0);
    model.setStallAfter(3.0);
    clock.advance(10.0);
    EXPECT_EQ(answer("ANGLE"), "15.0");
    model.setStallAfter(std::nullopt);
    ask("GO 90.0");
    clock.advance(20.0);
    EXPECT_EQ(answer("ANGLE"), "90.0");
    EXPECT_FALSE(model.faults().stallAfterSeconds);
}
