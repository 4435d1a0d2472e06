// Completion polls: the goto window with its wrap rules, the motion, home and park queries, the
// shutter tests with their log lines, and the calibration guard as it is seen across operations.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/src/controller/connectedcontroller.h"

namespace {

using Strings = std::vector<std::string>;

// The shortest text that reads back as exactly `value`.
std::string exact(double value) { return fmt::format("{}", value); }

// An extended state report whose status number and shutter code are given.
std::string stateReport(int status, int shutter) {
    // Thirteen tab-separated fields with the status second and the shutter sixth: stateReport(5,
    // 1) is 123.4, 5, three zeros, 1, seven zeros and a CR. The count matters, as the calibration
    // tests below send reports of two or three fields that must not be applied.
    return "123.4\t" + std::to_string(status) + "\t0\t0\t0\t" + std::to_string(shutter) + "\t0\t0\t0\t0\t0\t0\t0\r";
}

bool isStampedLine(const std::string& line, const std::string& text) {
    // Matches a stamp such as "[Thu Jan  1 00:00:00 2026] ", in which a one-digit day is padded
    // with a blank.
    static const std::string stamp =
        R"(\[(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] [0-9]{4}\] )";
    // The whole line has to match, so a trailing line feed fails it. Brackets and colons in the
    // text are escaped so that "[CZorviDome::getDomeAz]" is not read as a character class; other
    // pattern characters in the text keep their meaning.
    return std::regex_match(line, std::regex(stamp + std::regex_replace(text, std::regex(R"([\[\]:])"), R"(\$&)")));
}

class CompletionTest : public ConnectedControllerTest {
protected:
    // Make the next azimuth read also poll the shutter.
    void pollDue() { clock.advance(3.5); }
};

// ---- goto window ----

struct Window {
    const char* name;
    double target;
    double azimuth;  // ignored when not delivered: the poll then judges against 0.0
    bool delivered;
    bool inside;
};

class GotoWindow : public CompletionTest, public ::testing::WithParamInterface<Window> {};

// The rows run twice, here against the window function alone and below through the whole poll, so
// the two cannot drift apart unnoticed. 2.0 is the tolerance under which the poll gives the same
// answers.
TEST_P(GotoWindow, CheckBoundaries) {
    const Window& w = GetParam();
    EXPECT_EQ(CZorviDome::checkBoundaries(w.target, w.delivered ? w.azimuth : 0.0, 2.0), w.inside);
}

TEST_P(GotoWindow, StoppedDomeIsJudgedAgainstTheTarget) {
    const Window& w = GetParam();
    probe.targetAz() = w.target;
    port.reply("0\r");
    if (w.delivered)
        port.reply(exact(w.azimuth) + "\r");
    else
        port.silence();

    // Starts as the opposite of what is expected, so a poll that leaves the flag alone is caught.
    // Several tests below do the same.
    bool complete = !w.inside;
    // Standing still outside the window is a failure, not a goto in progress.
    EXPECT_EQ(dome.isGoToComplete(complete), w.inside ? CZorviDome::Ok : CZorviDome::TestFailed);
    EXPECT_EQ(complete, w.inside);
    EXPECT_EQ(port.writes(), (Strings{"MSTATE\r", "ANGLE\r"}));
    if (w.delivered) {
        EXPECT_EQ(probe.currentAz(), w.azimuth);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GotoWindow,
    ::testing::Values(
        // Plain window: one degree below the rounded azimuth up to two above it.
        Window{"OneBelow", 98.5, 100.0, true, true}, Window{"TwoBelow", 98.0, 100.0, true, false},
        Window{"Same", 100.0, 100.0, true, true}, Window{"TwoAbove", 102.0, 100.0, true, true},
        Window{"ThreeAbove", 102.1, 100.0, true, false}, Window{"Target12At10", 12.0, 10.0, true, true},
        Window{"Target12_2At10", 12.2, 10.0, true, false}, Window{"Target10At11_5", 10.0, 11.5, true, false},
        // Near zero: a target just below 360 is carried over.
        Window{"Target359_5At0_4", 359.5, 0.4, true, true}, Window{"Target357_5At0_2", 357.5, 0.2, true, true},
        Window{"Target356_5At0_4", 356.5, 0.4, true, false}, Window{"Target3At0_4", 3.0, 0.4, true, true},
        Window{"Target3_2At0_4", 3.2, 0.4, true, false}, Window{"Target0At1_5", 0.0, 1.5, true, false},
        Window{"TargetMinus1AtMinus0_5", -1.0, -0.5, true, true},
        // Near 360: a target just above 0 is carried over.
        Window{"Target0At358_6", 0.0, 358.6, true, true}, Window{"Target1At358_6", 1.0, 358.6, true, true},
        Window{"Target1_5At358_6", 1.5, 358.6, true, false}, Window{"Target2At359_2", 2.0, 359.2, true, true},
        Window{"Target2_5At359_2", 2.5, 359.2, true, false}, Window{"Target359At359_2", 359.0, 359.2, true, true},
        Window{"Target358At359_2", 358.0, 359.2, true, false},
        // Azimuth not delivered: judged against 0.0.
        Window{"NoAzimuthTargetMinus1", -1.0, 0, false, true}, Window{"NoAzimuthTargetMinus0_5", -0.5, 0, false, true},
        Window{"NoAzimuthTarget0", 0.0, 0, false, true}, Window{"NoAzimuthTarget0_5", 0.5, 0, false, true},
        Window{"NoAzimuthTarget2", 2.0, 0, false, true}, Window{"NoAzimuthTarget357_2", 357.2, 0, false, true},
        Window{"NoAzimuthTarget359", 359.0, 0, false, true}, Window{"NoAzimuthTarget360", 360.0, 0, false, true},
        Window{"NoAzimuthTargetMinus2", -2.0, 0, false, false}, Window{"NoAzimuthTarget2_5", 2.5, 0, false, false},
        Window{"NoAzimuthTarget357", 357.0, 0, false, false}, Window{"NoAzimuthTarget180", 180.0, 0, false, false}),
    [](const ::testing::TestParamInfo<Window>& info) { return std::string(info.param.name); });

TEST(CheckBoundariesTolerance, WidensTheWindowButNotTheCarryOverNearZero) {
    // With a tolerance of 5 around 10.0, 5.5 is in, 5.0 itself is out, and the upper side ends
    // between 14.5 and 15.5.
    EXPECT_TRUE(CZorviDome::checkBoundaries(14.5, 10.0, 5.0));
    EXPECT_FALSE(CZorviDome::checkBoundaries(15.5, 10.0, 5.0));
    EXPECT_TRUE(CZorviDome::checkBoundaries(5.5, 10.0, 5.0));
    EXPECT_FALSE(CZorviDome::checkBoundaries(5.0, 10.0, 5.0));
    EXPECT_FALSE(CZorviDome::checkBoundaries(12.0, 10.0, 1.0));
    // The carry-over adds a fixed 2.0 whatever the tolerance.
    EXPECT_TRUE(CZorviDome::checkBoundaries(358.0, 0.0, 1.0));
}

TEST_F(CompletionTest, GotoStillReadsTheAzimuthWhileMoving) {
    probe.targetAz() = 10.0;
    // The dome is far off its target, yet while it moves that is only "not complete" and the
    // result stays 0. The azimuth is still stored, so the current position follows the turn.
    port.reply("1\r").reply("250.5\r");
    bool complete = true;
    EXPECT_EQ(dome.isGoToComplete(complete), 0);
    EXPECT_FALSE(complete);
    EXPECT_EQ(port.writes(), (Strings{"MSTATE\r", "ANGLE\r"}));
    EXPECT_EQ(probe.currentAz(), 250.5);
}

TEST_F(CompletionTest, GotoIgnoresAFailingShutterPollInItsAzimuthRead) {
    probe.targetAz() = 90.0;
    pollDue();
    // Motion, azimuth, then no answer to the bond query. The shutter part of the azimuth read
    // fails, but the 90.3 already read decides the goto.
    port.reply("0\r").reply("90.3\r").silence();
    bool complete = false;
    EXPECT_EQ(dome.isGoToComplete(complete), 0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(port.writes(), (Strings{"MSTATE\r", "ANGLE\r", "BBOND\r"}));
}

TEST_F(CompletionTest, GotoPassesAMotionQueryFailureOnAndReadsNoAzimuth) {
    port.silence();
    bool complete = true;
    // 3 is the code the motion query gives on a silent port; the goto poll returns it unchanged
    // and does not touch the flag.
    EXPECT_EQ(dome.isGoToComplete(complete), 3);
    EXPECT_TRUE(complete);
    EXPECT_EQ(port.writes(), Strings{"MSTATE\r"});
}

// ---- plain queries ----

struct MotionCode {
    const char* reply;
    bool moving;
};

class MotionCodes : public CompletionTest, public ::testing::WithParamInterface<MotionCode> {};

TEST_P(MotionCodes, OnlyZeroAndThreeMeanStopped) {
    port.reply(std::string(GetParam().reply) + "\r");
    bool moving = !GetParam().moving;
    EXPECT_EQ(dome.isDomeMoving(moving), 0);
    EXPECT_EQ(moving, GetParam().moving);
}

// The reply is read as a leading whole number: " 3" and "3.9" give 3, while "idle" and an empty
// line give 0, and so all four count as stopped. "30" is not 3 and means moving.
INSTANTIATE_TEST_SUITE_P(Replies, MotionCodes,
                         ::testing::Values(MotionCode{"0", false}, MotionCode{"3", false}, MotionCode{"1", true},
                                           MotionCode{"2", true}, MotionCode{"4", true}, MotionCode{"-1", true},
                                           MotionCode{"30", true}, MotionCode{" 3", false}, MotionCode{"3.9", false},
                                           MotionCode{"idle", false}, MotionCode{"", false}));

// isCalibratingComplete is left out here, as it clears its flag even without a connection; a test
// near the end of the file covers that.
TEST_F(CompletionTest, PlainQueriesAnswerNotConnectedWithoutAnExchange) {
    probe.connected() = false;
    bool flag = true;
    EXPECT_EQ(dome.isDomeMoving(flag), 1);
    EXPECT_EQ(dome.isDomeAtHome(flag), 1);
    EXPECT_EQ(dome.isDomeAtPark(flag), 1);
    EXPECT_EQ(dome.isGoToComplete(flag), 1);
    EXPECT_EQ(dome.isOpenComplete(flag), 1);
    EXPECT_EQ(dome.isCloseComplete(flag), 1);
    EXPECT_EQ(dome.isParkComplete(flag), 1);
    EXPECT_EQ(dome.isUnparkComplete(flag), 1);
    EXPECT_EQ(dome.isFindHomeComplete(flag), 1);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(port.calls().empty());
}

TEST_F(CompletionTest, MotionQueryFailureLeavesTheFlagUntouched) {
    bool moving = true;
    port.silence();
    EXPECT_EQ(dome.isDomeMoving(moving), 3);
    port.failOn(FakeSerial::Op::Write, 8);
    EXPECT_EQ(dome.isDomeMoving(moving), 8);
    EXPECT_TRUE(moving);
}

struct PositionQuery {
    const char* name;
    int (CZorviDome::*query)(bool&);
    const char* wire;
};

class AtPosition : public CompletionTest, public ::testing::WithParamInterface<PositionQuery> {};

TEST_P(AtPosition, AnyNonzeroNumberMeansThere) {
    const PositionQuery& q = GetParam();
    // Four rounds on one script. "-2 deg" reads as -2 and counts as there; "yes" holds no number,
    // reads as 0 and counts as not there.
    port.reply("1\r").reply("0\r").reply("-2 deg\r").reply("yes\r");
    const bool expected[] = {true, false, true, false};
    for (bool e : expected) {
        bool at = !e;
        EXPECT_EQ((dome.*q.query)(at), 0);
        EXPECT_EQ(at, e);
    }
    EXPECT_EQ(port.writes(), Strings(4, q.wire));
}

// These two queries turn a failure into TestFailed and clear the flag, where isDomeMoving passes
// the port's code on and leaves the flag as it was. The polls built on both therefore fail in two
// different ways.
TEST_P(AtPosition, AFailedExchangeIsATestFailureWithTheFlagCleared) {
    const PositionQuery& q = GetParam();
    bool at = true;
    port.silence();
    EXPECT_EQ((dome.*q.query)(at), CZorviDome::TestFailed);
    EXPECT_FALSE(at);
    at = true;
    port.failOn(FakeSerial::Op::Read, 44);
    port.reply("1\r");
    EXPECT_EQ((dome.*q.query)(at), CZorviDome::TestFailed);
    EXPECT_FALSE(at);
}

INSTANTIATE_TEST_SUITE_P(Queries, AtPosition,
                         ::testing::Values(PositionQuery{"Home", &CZorviDome::isDomeAtHome, "HOME ?\r"},
                                           PositionQuery{"Park", &CZorviDome::isDomeAtPark, "PARK ?\r"}),
                         [](const ::testing::TestParamInfo<PositionQuery>& info) {
                             return std::string(info.param.name);
                         });

// ---- park, unpark, home search ----

TEST_F(CompletionTest, ParkAsksForThePositionOnlyOnceStopped) {
    bool complete = true;
    port.reply("1\r");
    EXPECT_EQ(dome.isParkComplete(complete), 0);
    EXPECT_FALSE(complete);
    EXPECT_EQ(port.writes(), Strings{"MSTATE\r"});

    port.clearCalls();
    // Two replies for each poll, motion first: stopped and not parked, then stopped and parked.
    // Both 0 and 3 count as stopped.
    port.reply("0\r").reply("0\r").reply("3\r").reply("1\r");
    EXPECT_EQ(dome.isParkComplete(complete), 0) << "stopped away from park is not a failure";
    EXPECT_FALSE(complete);
    EXPECT_EQ(dome.isParkComplete(complete), 0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(port.writes(), (Strings{"MSTATE\r", "PARK ?\r", "MSTATE\r", "PARK ?\r"}));
}

// What happens to the flag depends on which query fails: a lost motion answer leaves it as it was,
// a lost position answer clears it.
TEST_F(CompletionTest, ParkFailures) {
    bool complete = true;
    port.silence();
    EXPECT_EQ(dome.isParkComplete(complete), 3);
    EXPECT_TRUE(complete);
    port.reply("0\r").silence();
    EXPECT_EQ(dome.isParkComplete(complete), CZorviDome::TestFailed);
    EXPECT_FALSE(complete);
}

TEST_F(CompletionTest, UnparkIsCompleteWithoutAnExchange) {
    bool complete = false;
    EXPECT_EQ(dome.isUnparkComplete(complete), 0);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(port.calls().empty());
}

// Stopped away from home is a failure here, whereas the park poll returns 0 when it finds the dome
// stopped away from park. Of the three outcomes only this one writes a log line.
TEST_F(CompletionTest, HomeSearchCompletesAtHomeAndFailsAwayFromItWithALogLine) {
    bool complete = true;
    port.reply("2\r");
    EXPECT_EQ(dome.isFindHomeComplete(complete), 0);
    EXPECT_FALSE(complete);

    port.reply("0\r").reply("1\r");
    EXPECT_EQ(dome.isFindHomeComplete(complete), 0);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(log.lines.empty());

    port.reply("3\r").reply("0\r");
    EXPECT_EQ(dome.isFindHomeComplete(complete), CZorviDome::TestFailed);
    EXPECT_FALSE(complete);
    EXPECT_EQ(port.writes(), (Strings{"MSTATE\r", "MSTATE\r", "HOME ?\r", "MSTATE\r", "HOME ?\r"}));
    const char* message = "[CZorviDome::isFindHomeComplete] Not moving and not at home !!!\n";
    EXPECT_EQ(log.lines, Strings{message}) << "no timestamp, line feed kept";
    EXPECT_STREQ(probe.logLine(), message);
}

// Two ways to have no log line, logging switched off and no logger set. Neither may change the
// result or the cleared flag, and a null logger must not be called.
TEST_F(CompletionTest, HomeSearchFailureWithoutLoggingWritesNothing) {
    bool complete = true;
    probe.logEnabled() = false;
    port.reply("0\r").reply("0\r");
    EXPECT_EQ(dome.isFindHomeComplete(complete), CZorviDome::TestFailed);
    EXPECT_FALSE(complete);

    probe.logEnabled() = true;
    dome.setLogger(nullptr);
    complete = true;
    port.reply("0\r").reply("0\r");
    EXPECT_EQ(dome.isFindHomeComplete(complete), CZorviDome::TestFailed);
    EXPECT_FALSE(complete);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(CompletionTest, HomeSearchPassesQueryFailuresOnWithTheFlagUntouched) {
    bool complete = true;
    port.silence();
    EXPECT_EQ(dome.isFindHomeComplete(complete), 3);
    // Unlike the park poll, a lost position answer leaves this flag alone. No line is logged
    // either, since nothing has shown that the dome is away from home.
    port.reply("0\r").silence();
    EXPECT_EQ(dome.isFindHomeComplete(complete), CZorviDome::TestFailed);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(log.lines.empty());
}

// ---- shutter ----

struct ShutterCase {
    const char* reply;
    // The number the reply is read as, also where the reply is no number: "jammed" gives 0 and so
    // counts as open.
    int state;
};

class ShutterCompletion : public CompletionTest, public ::testing::WithParamInterface<ShutterCase> {};

// The two tests disagree on states that are neither 0 nor 1. For state 2 the open test leaves the
// shutter marked not opened with an elevation of 0.0, and the close test then marks it opened with
// 90.0. Neither reports completion.
TEST_P(ShutterCompletion, OpenCountsOnlyStateZeroAndCloseOnlyStateOne) {
    const int state = GetParam().state;
    // Logging is off so that the previous state stays at -1, which the last check relies on.
    probe.logEnabled() = false;
    port.reply("1\r").reply(std::string(GetParam().reply) + "\r");
    bool complete = state != 0;
    EXPECT_EQ(dome.isOpenComplete(complete), 0);
    EXPECT_EQ(complete, state == 0);
    EXPECT_EQ(probe.shutterState(), state);
    EXPECT_EQ(probe.shutterOpened(), state == 0);
    EXPECT_EQ(probe.currentEl(), state == 0 ? 90.0 : 0.0);
    EXPECT_EQ(port.writes(), (Strings{"BBOND\r", "SHUTTER\r"}));

    port.reply("1\r").reply(std::string(GetParam().reply) + "\r");
    complete = state != 1;
    EXPECT_EQ(dome.isCloseComplete(complete), 0);
    EXPECT_EQ(complete, state == 1);
    EXPECT_EQ(probe.shutterOpened(), state != 1) << "every state but closed counts as open here";
    EXPECT_EQ(probe.currentEl(), state == 1 ? 0.0 : 90.0);
    EXPECT_EQ(probe.previousShutterState(), -1) << "no log line, no change";
}

INSTANTIATE_TEST_SUITE_P(States, ShutterCompletion,
                         ::testing::Values(ShutterCase{"0", 0}, ShutterCase{"1", 1}, ShutterCase{"2", 2},
                                           ShutterCase{"3", 3}, ShutterCase{"6", 6}, ShutterCase{"jammed", 0}));

// Three ways to miss the state: the unit says it is not bonded, it is bonded but the state never
// arrives, and the bond query itself gets no answer. All end in TestFailed with the flag
// untouched.
TEST_F(CompletionTest, ShutterTestsFailWhenTheStateCannotBeRead) {
    bool complete = true;
    port.reply("0\r");  // not bonded: no "SHUTTER\r"
    EXPECT_EQ(dome.isOpenComplete(complete), CZorviDome::TestFailed);
    port.reply("1\r").silence();
    EXPECT_EQ(dome.isCloseComplete(complete), CZorviDome::TestFailed);
    port.silence();
    EXPECT_EQ(dome.isOpenComplete(complete), CZorviDome::TestFailed);
    EXPECT_TRUE(complete);
    EXPECT_EQ(port.writes(), (Strings{"BBOND\r", "BBOND\r", "SHUTTER\r", "BBOND\r"}));
}

TEST_F(CompletionTest, OpenedLineIsWrittenOnlyOnTheChange) {
    bool complete = false;
    // Two polls with the same state. The previous state starts at -1, so the first is a change and
    // logs; the second finds 0 before and after.
    port.reply("1\r").reply("0\r").reply("1\r").reply("0\r");
    EXPECT_EQ(dome.isOpenComplete(complete), 0);
    EXPECT_EQ(dome.isOpenComplete(complete), 0);
    EXPECT_TRUE(complete);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(isStampedLine(log.lines[0], "Shutter Opened")) << log.lines[0];
    EXPECT_EQ(probe.previousShutterState(), 0);
}

TEST_F(CompletionTest, ClosedLineIsWrittenOnlyOnTheChange) {
    probe.previousShutterState() = 1;
    bool complete = false;
    port.reply("1\r").reply("1\r");
    EXPECT_EQ(dome.isCloseComplete(complete), 0);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(log.lines.empty()) << "already closed before";

    probe.previousShutterState() = 0;
    port.reply("1\r").reply("1\r").reply("1\r").reply("1\r");
    EXPECT_EQ(dome.isCloseComplete(complete), 0);
    EXPECT_EQ(dome.isCloseComplete(complete), 0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(isStampedLine(log.lines[0], "Shutter Closed")) << log.lines[0];
    EXPECT_EQ(probe.previousShutterState(), 1);
}

// If the previous state moved without a line being written, a later poll would no longer see the
// change and could not log it. So it stays at -1 in both halves, while completion is still judged.
TEST_F(CompletionTest, ShutterLinesNeedLoggingAndALoggerAndOnlyThenMoveThePreviousState) {
    bool complete = false;
    probe.logEnabled() = false;
    port.reply("1\r").reply("0\r");
    EXPECT_EQ(dome.isOpenComplete(complete), 0);
    EXPECT_EQ(probe.previousShutterState(), -1);

    probe.logEnabled() = true;
    dome.setLogger(nullptr);
    port.reply("1\r").reply("1\r");
    EXPECT_EQ(dome.isCloseComplete(complete), 0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(probe.previousShutterState(), -1);
    EXPECT_TRUE(log.lines.empty());
}

// One shared previous state ties the azimuth poll, the shutter tests and the report together.
TEST_F(CompletionTest, ShutterLinesAcrossAzimuthPollShutterTestsAndReport) {
    double az = 0;
    bool complete = false;

    port.reply("1\r").reply("0\r");
    EXPECT_EQ(dome.isOpenComplete(complete), 0);  // -1 -> 0: "Shutter Opened"

    // An azimuth read asks for the shutter only when its poll is due, hence the clock step before
    // each getDomeAz and the three replies after it: azimuth, bond, state.
    pollDue();
    port.reply("10\r").reply("1\r").reply("0\r");
    EXPECT_EQ(dome.getDomeAz(az), 0);  // still 0: nothing

    port.reply(stateReport(5, 1));
    EXPECT_EQ(dome.getExtendedState(), 0);  // previous 0, state 1: the report logs nothing
    // Had the report moved the previous state to 1, the close test below would see no change and
    // its line would be missing.
    EXPECT_EQ(probe.previousShutterState(), 0);

    port.reply("1\r").reply("1\r");
    EXPECT_EQ(dome.isCloseComplete(complete), 0);  // 0 -> 1: "Shutter Closed"

    pollDue();
    port.reply("11\r").reply("1\r").reply("1\r");
    EXPECT_EQ(dome.getDomeAz(az), 0);  // still 1: nothing

    port.reply(stateReport(5, 0));
    EXPECT_EQ(dome.getExtendedState(), 0);  // previous becomes 1, state 0
    EXPECT_EQ(probe.previousShutterState(), 1);

    pollDue();
    port.reply("12\r").reply("1\r").reply("0\r");
    EXPECT_EQ(dome.getDomeAz(az), 0);  // 1 -> 0 seen by the poll: its own "Shutter Opened"

    port.reply("1\r").reply("0\r");
    EXPECT_EQ(dome.isOpenComplete(complete), 0);  // already 0: nothing
    EXPECT_TRUE(complete);

    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_TRUE(isStampedLine(log.lines[0], "Shutter Opened")) << log.lines[0];
    EXPECT_TRUE(isStampedLine(log.lines[1], "Shutter Closed")) << log.lines[1];
    EXPECT_TRUE(isStampedLine(log.lines[2], "[CZorviDome::getDomeAz] Shutter Opened")) << log.lines[2];
    EXPECT_EQ(port.scriptLeft(), 0u);
}

// ---- calibration ----

TEST_F(CompletionTest, CalibrationDoneWhenAnAppliedReportSaysStatusZero) {
    bool complete = true;
    port.reply(stateReport(5, 1)).reply(stateReport(0, 1));
    EXPECT_EQ(dome.isCalibratingComplete(complete), 0);
    EXPECT_FALSE(complete);
    EXPECT_EQ(dome.isCalibratingComplete(complete), 0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(port.writes(), (Strings{"V\r", "V\r"}));
}

TEST_F(CompletionTest, CalibrationAnswerRestsOnTheLastAppliedReportWhenOneArrivesCut) {
    bool complete = true;
    // Three fields only. Its zeros would look like a finished calibration if the cut report were
    // taken.
    port.reply("0\t0\t0\r");
    EXPECT_EQ(dome.isCalibratingComplete(complete), 0);
    EXPECT_FALSE(complete) << "nothing applied yet: not reported finished";

    // The whole report sets the status to 0. The cut one after it would say 5, but is dropped, so
    // the second poll still answers complete.
    port.reply(stateReport(0, 1)).reply("5\t5\r");
    EXPECT_EQ(dome.isCalibratingComplete(complete), 0);
    EXPECT_EQ(dome.isCalibratingComplete(complete), 0);
    EXPECT_TRUE(complete);
}

TEST_F(CompletionTest, CalibrationPollClearsItsFlagFirstOnEveryPath) {
    bool complete = true;
    port.silence();
    EXPECT_EQ(dome.isCalibratingComplete(complete), 3);
    EXPECT_FALSE(complete);

    complete = true;
    // A lone CR is an answer without content. Unlike a cut report, which gives 0, it fails the
    // poll.
    port.reply("\r");
    EXPECT_EQ(dome.isCalibratingComplete(complete), CZorviDome::TestFailed);
    EXPECT_FALSE(complete);

    complete = true;
    probe.connected() = false;
    port.clearCalls();
    EXPECT_EQ(dome.isCalibratingComplete(complete), 1);
    EXPECT_FALSE(complete);
    EXPECT_TRUE(port.calls().empty());
}

// From an accepted calibrate until the abort, guarded reads are skipped, and the polls built on
// them judge what they already have.
TEST_F(CompletionTest, CalibrationGuardFromCalibrateUntilAbort) {
    probe.currentAz() = 77.0;
    probe.shutterState() = 1;
    // Makes the shutter poll due as well, so the guard has both reads to hold back. The clock does
    // not move again, so the poll is still due after the abort.
    pollDue();
    port.reply("A\r");
    ASSERT_EQ(dome.calibrate(), 0);
    ASSERT_TRUE(probe.calibrating());
    port.clearCalls();

    double az = -1, home = -1, park = -1, volts = -1;
    int state = -5, level = -5;
    char firmware[20] = "keep", model[20] = "keep";
    // Each skipped call returns 0, the same as a successful one, and leaves its outputs alone; a
    // caller cannot tell the two apart by the result.
    EXPECT_EQ(dome.getDomeAz(az), 0);
    EXPECT_EQ(dome.getShutterState(state), 0);
    EXPECT_EQ(dome.getFirmwareVersion(firmware, sizeof firmware), 0);
    EXPECT_EQ(dome.getModel(model, sizeof model), 0);
    EXPECT_EQ(dome.getDomeHomeAz(home), 0);
    EXPECT_EQ(dome.getDomeParkAz(park), 0);
    EXPECT_EQ(dome.getBatteryLevels(volts, level), 0);
    EXPECT_EQ(dome.parkDome(), 0);
    EXPECT_EQ(dome.goHome(), 0);
    EXPECT_EQ(dome.openShutter(), 0);
    EXPECT_EQ(dome.closeShutter(), 0);
    EXPECT_EQ(dome.calibrate(), 0);
    EXPECT_EQ(dome.getCurrentAz(), 77.0);
    EXPECT_TRUE(port.calls().empty());
    EXPECT_EQ(az, -1);
    EXPECT_EQ(state, -5);
    EXPECT_STREQ(firmware, "keep");
    EXPECT_STREQ(model, "keep");
    EXPECT_EQ(home, -1);
    EXPECT_EQ(park, -1);
    EXPECT_EQ(volts, -1);
    EXPECT_EQ(level, -5);
    EXPECT_TRUE(log.lines.empty());

    // A goto still goes out, but its poll cannot read the azimuth and judges against 0.0.
    bool complete = true;
    port.reply("A\r").reply("0\r").reply("0\r");
    EXPECT_EQ(dome.gotoAzimuth(77.0), 0);
    // The stored azimuth is 77.0 and would match the target, but the poll compares the target with
    // 0.0 and fails. A target of 1.0 lies within 2 degrees of 0.0 and completes.
    EXPECT_EQ(dome.isGoToComplete(complete), CZorviDome::TestFailed);
    EXPECT_FALSE(complete);
    probe.targetAz() = 1.0;
    EXPECT_EQ(dome.isGoToComplete(complete), 0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(port.writes(), (Strings{"GO 77.0\r", "MSTATE\r", "MSTATE\r"}));

    // The report runs, finishes the calibration, and the guard stays set.
    port.reply(stateReport(0, 0));
    EXPECT_EQ(dome.isCalibratingComplete(complete), 0);
    EXPECT_TRUE(complete);
    // Completion alone does not end the guard; in this test the abort below does.
    EXPECT_TRUE(probe.calibrating());

    // The shutter tests judge the state the report left, without asking the unit.
    port.clearCalls();
    EXPECT_EQ(dome.isOpenComplete(complete), 0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(dome.isCloseComplete(complete), 0);
    EXPECT_FALSE(complete);
    EXPECT_EQ(dome.getDomeAz(az), 0);
    EXPECT_TRUE(port.calls().empty());

    port.reply("A\r");
    EXPECT_EQ(dome.abortCurrentCommand(), 0);
    EXPECT_FALSE(probe.calibrating());
    port.reply("80.5\r").reply("1\r").reply("0\r");
    EXPECT_EQ(dome.getDomeAz(az), 0);
    EXPECT_EQ(az, 80.5);
    // The azimuth read reaches the unit again and brings the overdue shutter poll with it.
    EXPECT_EQ(port.writes(), (Strings{"STOP\r", "ANGLE\r", "BBOND\r", "SHUTTER\r"}));
}

}  // namespace
