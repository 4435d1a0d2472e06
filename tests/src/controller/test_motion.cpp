// Motion commands: the acceptance rule, the calibration guard, what each command puts on the
// wire and which fields it touches on success, rejection and a failed exchange.

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/src/controller/connectedcontroller.h"
#include "tests/support/commalocale.h"

namespace {

using Strings = std::vector<std::string>;

class MotionTest : public ConnectedControllerTest {};

// One motion command under the acceptance rule.
struct Command {
    // `wire` is the exact text expected on the port, CR included. `guarded` marks the commands
    // that are skipped, with result 0, while a calibration runs.
    const char* name;
    std::function<int(CZorviDome&)> run;
    const char* wire;
    bool guarded;
};

// The table is built on the first call, so it is ready whenever the parameter ranges below ask for
// its size and does not depend on the order in which globals are initialised. Tests refer to its
// entries by index.
const std::vector<Command>& acceptedCommands() {
    static const std::vector<Command> all = {
        {"gotoAzimuth", [](CZorviDome& d) { return d.gotoAzimuth(90.0); }, "GO 90.0\r", false},
        {"parkDome", [](CZorviDome& d) { return d.parkDome(); }, "GO P\r", true},
        {"goHome", [](CZorviDome& d) { return d.goHome(); }, "GO H\r", true},
        {"syncDome", [](CZorviDome& d) { return d.syncDome(100.0, 45.0); }, "ANGLE K 100.0\r", false},
        {"openShutter", [](CZorviDome& d) { return d.openShutter(); }, "OPEN\r", true},
        {"closeShutter", [](CZorviDome& d) { return d.closeShutter(); }, "CLOSE\r", true},
        {"calibrate", [](CZorviDome& d) { return d.calibrate(); }, "CALIBRATE\r", true},
    };
    return all;
}

// How the unit answers, and the result the command must give for it.
struct Answer {
    // `script` prepares the fake port for a single exchange and has to run before the command
    // does.
    const char* name;
    std::function<void(FakeSerial&)> script;
    int expected;
};

// Only the first character counts: a capital "A" accepts whatever follows it, even 25 characters,
// and anything else gives 3, a leading space included. Silence gives 3 as well, so that code alone
// does not tell a refusal from a missing reply. Port errors pass through unchanged, and in the
// last row the error wins although an "A" was on its way.
const std::vector<Answer>& answers() {
    static const std::vector<Answer> all = {
        {"A", [](FakeSerial& p) { p.reply("A\r"); }, 0},
        {"AnythingAfterA", [](FakeSerial& p) { p.reply("ACK 12\r"); }, 0},
        {"OverlongStartingWithA", [](FakeSerial& p) { p.reply("A234567890123456789012345\r"); }, 0},
        {"LowerCaseA", [](FakeSerial& p) { p.reply("a\r"); }, 3},
        {"OtherLetter", [](FakeSerial& p) { p.reply("N\r"); }, 3},
        {"LeadingSpace", [](FakeSerial& p) { p.reply(" A\r"); }, 3},
        {"Empty", [](FakeSerial& p) { p.reply("\r"); }, 3},
        {"Silent", [](FakeSerial& p) { p.silence(); }, 3},
        {"WriteError", [](FakeSerial& p) { p.failOn(FakeSerial::Op::Write, 17); }, 17},
        {"ReadError", [](FakeSerial& p) { p.reply("A\r").failOn(FakeSerial::Op::Read, 23); }, 23},
    };
    return all;
}

// The parameters are indexes into the two tables, which gives 7 commands times 10 answers, 70
// cases. Each case gets its own controller, which matters for `calibrate`: once accepted it sets
// the guard, and a second run on the same object would send nothing.
class AcceptanceRule : public ::testing::TestWithParam<std::tuple<size_t, size_t>>, protected ConnectedController {};

TEST_P(AcceptanceRule, ResultFollowsTheFirstCharacterOfTheReply) {
    const Command& cmd = acceptedCommands()[std::get<0>(GetParam())];
    const Answer& answer = answers()[std::get<1>(GetParam())];
    answer.script(port);

    EXPECT_EQ(cmd.run(dome), answer.expected);
    // Exactly one attempt, whatever the outcome: nothing is retried.
    ASSERT_EQ(port.count(FakeSerial::Op::Write), 1);
    // The purge has to come before the write. Otherwise bytes left from an earlier exchange could
    // be read as the answer to this command.
    EXPECT_EQ(port.calls().front().op, FakeSerial::Op::Purge);
    // The full call list is searched because it also holds the text of a write that failed, which
    // `writes()` leaves out. The write-error rows need this.
    for (const auto& c : port.calls())
        if (c.op == FakeSerial::Op::Write) {
            EXPECT_EQ(c.data, cmd.wire);
        }
}

INSTANTIATE_TEST_SUITE_P(Commands, AcceptanceRule,
                         ::testing::Combine(::testing::Range<size_t>(0, acceptedCommands().size()),
                                            ::testing::Range<size_t>(0, answers().size())),
                         [](const ::testing::TestParamInfo<AcceptanceRule::ParamType>& info) {
                             // Yields names such as "goHome_Silent". The test framework accepts
                             // only letters, digits and underscores here and needs each name to be
                             // unique, so the names in both tables must keep to that.
                             return std::string(acceptedCommands()[std::get<0>(info.param)].name) + "_" +
                                    answers()[std::get<1>(info.param)].name;
                         });

// Goto stores a target and sync declares a current azimuth, so the two seeds show that the
// connection check comes before either assignment. The guard must stay clear as well, although
// `calibrate` is among the commands run.
TEST_F(MotionTest, EveryCommandAnswersNotConnectedWithoutTouchingThePortOrTheRecord) {
    probe.connected() = false;
    probe.targetAz() = 12.0;
    probe.currentAz() = 34.0;
    for (const Command& cmd : acceptedCommands()) {
        EXPECT_EQ(cmd.run(dome), 1) << cmd.name;
    }
    EXPECT_EQ(dome.abortCurrentCommand(), 1);
    EXPECT_TRUE(port.calls().empty());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(probe.targetAz(), 12.0);
    EXPECT_EQ(probe.currentAz(), 34.0);
    EXPECT_FALSE(probe.calibrating());
}

// Abort clears the guard only once it is past the connection check. Compare the silent unit
// further down, where the guard is cleared although no reply arrives.
TEST_F(MotionTest, AbortWhileDisconnectedKeepsTheCalibrationGuard) {
    probe.connected() = false;
    probe.calibrating() = true;
    EXPECT_EQ(dome.abortCurrentCommand(), 1);
    EXPECT_TRUE(probe.calibrating());
    EXPECT_TRUE(port.calls().empty());
}

// A skipped command returns 0 just like an accepted one, so the result does not tell a caller
// whether anything was sent. A new controller is made for each command, because replies, log lines
// and stored azimuths would otherwise carry over to the next.
TEST(MotionGuard, GuardedCommandsAreSkippedWhileCalibratingAndTheOthersStillGoOut) {
    for (const Command& cmd : acceptedCommands()) {
        ConnectedController d;
        d.probe.calibrating() = true;
        d.probe.targetAz() = 1.0;
        // Scripted for the guarded commands too, although they must not use it; the unguarded ones
        // need it to return 0.
        d.port.reply("A\r");
        EXPECT_EQ(cmd.run(d.dome), 0) << cmd.name;
        if (cmd.guarded) {
            EXPECT_TRUE(d.port.calls().empty()) << cmd.name;
            EXPECT_TRUE(d.log.lines.empty()) << cmd.name << ": a skipped command writes no log line";
        } else {
            EXPECT_EQ(d.port.writes(), Strings{cmd.wire}) << cmd.name;
        }
        // Neither a skipped command nor an accepted goto or sync ends the calibration guard.
        EXPECT_TRUE(d.probe.calibrating()) << cmd.name;
    }
}

// The target is stored between the exchange and the verdict on the reply, so "N" gives 3 and yet
// moves the target to 90.0.
TEST_F(MotionTest, GotoStoresTheTargetOnceTheExchangeCompletedEvenWhenRejected) {
    port.reply("N\r");
    EXPECT_EQ(dome.gotoAzimuth(90.0), 3);
    EXPECT_EQ(probe.targetAz(), 90.0);

    port.reply("A\r");
    EXPECT_EQ(dome.gotoAzimuth(359.96), 0);
    EXPECT_EQ(probe.targetAz(), 359.96) << "the target is kept as given, not as sent";
    EXPECT_EQ(port.writes(), (Strings{"GO 90.0\r", "GO 360.0\r"}));
}

// Silence returns the same 3 as a rejection, but here the target stays at 45.0. After a 3, the
// stored target is the only one of the two that shows whether the unit replied.
TEST_F(MotionTest, GotoKeepsTheTargetWhenTheExchangeFails) {
    probe.targetAz() = 45.0;
    port.silence();
    EXPECT_EQ(dome.gotoAzimuth(90.0), 3);
    EXPECT_EQ(probe.targetAz(), 45.0);

    port.failOn(FakeSerial::Op::Write, 5);
    EXPECT_EQ(dome.gotoAzimuth(91.0), 5);
    EXPECT_EQ(probe.targetAz(), 45.0);
    // Two gotos, two flushes: one for the silent exchange and one for the failed write.
    EXPECT_EQ(port.count(FakeSerial::Op::Flush), 2) << "the flush runs after a failed write too";
}

struct Formatting {
    double azimuth;
    const char* goWire;
};

class GotoFormatting : public ::testing::TestWithParam<Formatting>, protected ConnectedController {};

// The azimuth is neither wrapped nor refused, so keeping it within a full turn is up to the
// caller.
TEST_P(GotoFormatting, SendsOneDecimalRoundedWithoutWrapOrRangeCheck) {
    port.reply("A\r");
    EXPECT_EQ(dome.gotoAzimuth(GetParam().azimuth), 0);
    EXPECT_EQ(port.writes(), Strings{GetParam().goWire});
}

// Rounding works on the binary value. 123.45 is stored slightly above the half and goes up to
// 123.5, while 725.25 is stored exactly, is a true tie and goes to the even digit, 725.2. Rounding
// may also carry up to a full turn, as 359.96 becomes 360.0 and not 0.0.
INSTANTIATE_TEST_SUITE_P(Azimuths, GotoFormatting,
                         ::testing::Values(Formatting{90.0, "GO 90.0\r"}, Formatting{0.0, "GO 0.0\r"},
                                           Formatting{5.0, "GO 5.0\r"}, Formatting{359.96, "GO 360.0\r"},
                                           Formatting{123.45, "GO 123.5\r"}, Formatting{-12.34, "GO -12.3\r"},
                                           Formatting{725.25, "GO 725.2\r"}, Formatting{-359.99, "GO -360.0\r"},
                                           // 10^15 needs 18 characters: the command is cut at 19 and
                                           // loses its closing CR.
                                           Formatting{1e15, "GO 1000000000000000"}));

// A desktop host switches the process to the user's locale; the wire must not follow it.
class CommaLocale {
public:
    CommaLocale() { installed = setCommaLocale(); }
    // Runs on every way out of the test, including the early return of a skip, so the comma locale
    // cannot reach later tests. It sets "C" whether or not the switch had succeeded.
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
    bool active() const { return installed; }

private:
    bool installed = false;
};

// Both azimuth commands are checked because a comma in either would change the text on the wire.
// 7.25 is an exact tie and is sent as 7.2.
TEST_F(MotionTest, AzimuthCommandsUseAPointUnderADecimalCommaLocale) {
    CommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no German locale installed (de_DE.UTF-8, German_Germany.1252)";
    port.reply("A\r").reply("A\r");
    EXPECT_EQ(dome.gotoAzimuth(123.45), 0);
    EXPECT_EQ(dome.syncDome(7.25, 0.0), 0);
    EXPECT_EQ(port.writes(), (Strings{"GO 123.5\r", "ANGLE K 7.2\r"}));
}

// The reverse order of goto: the current azimuth is set first and stays set when the write fails
// or the unit refuses. A caller must not take the azimuth as confirmed by the unit after an error.
TEST_F(MotionTest, SyncDeclaresTheAzimuthBeforeSendingAndIgnoresTheElevation) {
    port.failOn(FakeSerial::Op::Write, 9);
    EXPECT_EQ(dome.syncDome(100.0, 45.0), 9);
    EXPECT_EQ(probe.currentAz(), 100.0);
    // Index 0 is the purge and index 1 the write. The write failed, so it can be found only in the
    // full call list.
    EXPECT_EQ(port.calls()[1].data, "ANGLE K 100.0\r");

    port.reply("N\r");
    EXPECT_EQ(dome.syncDome(200.0, 10.0), 3);
    EXPECT_EQ(probe.currentAz(), 200.0);
}

// Unpark is the exception to the rule that a command returns 1 without a connection: it takes over
// the stored park azimuth and reports success.
TEST_F(MotionTest, UnparkWhileDisconnectedDeclaresTheParkAzimuthAndSucceeds) {
    probe.connected() = false;
    probe.parkAz() = 271.5;
    EXPECT_EQ(dome.unparkDome(), 0);
    EXPECT_EQ(probe.currentAz(), 271.5);
    EXPECT_TRUE(port.calls().empty());
}

// While calibrating, the park azimuth is not asked for, so only the sync goes out and the single
// scripted silence belongs to it. The record gets the full 271.54, although 271.5 is what was
// sent.
TEST_F(MotionTest, UnparkSyncsToTheParkAzimuthAndIgnoresTheOutcome) {
    probe.parkAz() = 271.54;
    probe.calibrating() = true;  // unpark is never skipped
    port.silence();
    EXPECT_EQ(dome.unparkDome(), 0);
    EXPECT_EQ(probe.currentAz(), 271.54);
    EXPECT_EQ(port.writes(), Strings{"ANGLE K 271.5\r"});

    port.reply("N\r");
    EXPECT_EQ(dome.unparkDome(), 0);
}

// Unpark declares where the unit itself says the park took the dome; the stored park azimuth
// stands in only when the unit cannot be asked.
struct UnparkCase {
    // `parkReply` scripts only the answer to the park query; the test adds the one for the sync.
    // `sent` lists the writes that succeeded, so a failed query is missing from it.
    const char* name;
    std::function<void(FakeSerial&)> parkReply;
    Strings sent;
    double declared;
};

class UnparkDeclares : public ::testing::TestWithParam<UnparkCase>, protected ConnectedController {};

TEST_P(UnparkDeclares, TheUnitsParkAzimuthElseTheStoredOne) {
    const UnparkCase& c = GetParam();
    probe.parkAz() = 180.0;
    // Replies are used in the order of the commands, so the park answer has to be scripted before
    // the "A" that the sync takes.
    c.parkReply(port);
    port.reply("A\r");
    EXPECT_EQ(dome.unparkDome(), 0);
    EXPECT_EQ(port.writes(), c.sent);
    EXPECT_EQ(probe.currentAz(), c.declared);
    // The stored park azimuth follows the unit as well: an answer of 90.0 replaces the 180.0 and
    // will be the fallback next time.
    EXPECT_EQ(probe.parkAz(), c.declared);
}

INSTANTIATE_TEST_SUITE_P(
    ParkRead, UnparkDeclares,
    ::testing::Values(
        UnparkCase{"UnitAnswers", [](FakeSerial& p) { p.reply("90.0\r"); }, {"PARK\r", "ANGLE K 90.0\r"}, 90.0},
        UnparkCase{"UnitSilent", [](FakeSerial& p) { p.silence(); }, {"PARK\r", "ANGLE K 180.0\r"}, 180.0},
        // Noise would read as 0.0; the stored azimuth stands, and is kept.
        UnparkCase{"UnitAnswersNoise", [](FakeSerial& p) { p.reply("#~x\r"); }, {"PARK\r", "ANGLE K 180.0\r"}, 180.0},
        UnparkCase{"UnitAnswersNothing", [](FakeSerial& p) { p.reply("\r"); }, {"PARK\r", "ANGLE K 180.0\r"}, 180.0},
        UnparkCase{"UnitAnswersNumberAndText",
                   [](FakeSerial& p) { p.reply("90.5 deg\r"); },
                   {"PARK\r", "ANGLE K 90.5\r"},
                   90.5},
        UnparkCase{"PortFailsTheRead",
                   [](FakeSerial& p) {
                       // A good answer is scripted and the read then fails, which shows that the
                       // 90.0 is not used once the port has reported an error.
                       p.reply("90.0\r");
                       p.failOn(FakeSerial::Op::Read, 7);
                   },
                   {"PARK\r", "ANGLE K 180.0\r"},
                   180.0},
        // The failed write consumes no scripted reply, so the sync still gets its "A".
        UnparkCase{"PortFailsTheWrite",
                   [](FakeSerial& p) { p.failOn(FakeSerial::Op::Write, 7); },
                   {"ANGLE K 180.0\r"},
                   180.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MotionTest, ShutterCommandsLogBeforeSendingWhateverTheOutcome) {
    // Record how many commands had gone out when each line was written.
    struct OrderLogger : LoggerInterface {
        // Has to be set before the first line is logged, because `writeLine` asks this port for
        // its write count.
        FakeSerial* port;
        std::vector<std::pair<std::string, int>> lines;
        int writeLine(const char* text) override {
            lines.emplace_back(text, port->count(FakeSerial::Op::Write));
            return 0;
        }
    } order;
    order.port = &port;
    dome.setLogger(&order);

    // One silent and one refusing unit, both giving 3, show that the log line does not depend on
    // how the command ends.
    port.silence().reply("N\r");
    EXPECT_EQ(dome.openShutter(), 3);
    EXPECT_EQ(dome.closeShutter(), 3);
    EXPECT_EQ(port.writes(), (Strings{"OPEN\r", "CLOSE\r"}));
    ASSERT_EQ(order.lines.size(), 2u);
    // Weekday, month, day, time and year in square brackets. A one-digit day is padded with a
    // space and not a zero, hence the space in its first character class.
    const std::string stamp =
        R"(\[(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] [0-9]{4}\] )";
    EXPECT_TRUE(std::regex_match(order.lines[0].first, std::regex(stamp + "Opening Shutter"))) << order.lines[0].first;
    EXPECT_TRUE(std::regex_match(order.lines[1].first, std::regex(stamp + "Closing Shutter"))) << order.lines[1].first;
    // No write had gone out when "Opening Shutter" was logged, and only the OPEN had when "Closing
    // Shutter" was. If the line were written after sending, the counts would be 1 and 2.
    EXPECT_EQ(order.lines[0].second, 0);
    EXPECT_EQ(order.lines[1].second, 1);
}

// Either condition alone suppresses the line, and neither holds back the command. The second half
// turns logging on again so that only the null logger is being tested.
TEST_F(MotionTest, ShutterCommandsWriteNoLineWhenLoggingIsOffOrThereIsNoLogger) {
    probe.logEnabled() = false;
    port.reply("A\r").reply("A\r");
    EXPECT_EQ(dome.openShutter(), 0);
    EXPECT_EQ(dome.closeShutter(), 0);
    EXPECT_TRUE(log.lines.empty());

    probe.logEnabled() = true;
    dome.setLogger(nullptr);
    port.reply("A\r");
    EXPECT_EQ(dome.openShutter(), 0);
    EXPECT_EQ(port.writes(), (Strings{"OPEN\r", "CLOSE\r", "OPEN\r"}));
}

// The replies are used up in order: refusal, silence, acceptance. The fourth call finds the guard
// set and returns 0 without sending, so repeating the command during a calibration does not
// restart it.
TEST_F(MotionTest, OnlyAnAcceptedCalibrateSetsTheGuardAndASecondOneSendsNothing) {
    port.reply("N\r").silence().reply("A\r");
    EXPECT_EQ(dome.calibrate(), 3);
    EXPECT_FALSE(probe.calibrating());
    EXPECT_EQ(dome.calibrate(), 3);
    EXPECT_FALSE(probe.calibrating());
    EXPECT_EQ(dome.calibrate(), 0);
    EXPECT_TRUE(probe.calibrating());

    port.clearCalls();
    EXPECT_EQ(dome.calibrate(), 0);
    EXPECT_TRUE(port.calls().empty());
}

// The guard is dropped whatever becomes of the exchange. If it waited for a reply, a unit that
// stays silent would leave park, home and the shutter commands skipped from then on.
TEST_F(MotionTest, AbortClearsTheGuardEvenWhenTheUnitStaysSilent) {
    probe.calibrating() = true;
    port.silence();
    EXPECT_EQ(dome.abortCurrentCommand(), 3);
    EXPECT_FALSE(probe.calibrating());
    EXPECT_EQ(port.writes(), Strings{"STOP\r"});
}

// Stop does not follow the acceptance rule: "N" and an empty line both give 0. The reply is still
// read to its end so that none of it is left for the next command. Silence and port errors do
// count, as the 31 shows.
TEST_F(MotionTest, AbortWaitsForAnyReplyAndDoesNotJudgeIt) {
    port.reply("N\r").reply("\r");
    EXPECT_EQ(dome.abortCurrentCommand(), 0);
    EXPECT_EQ(dome.abortCurrentCommand(), 0);
    EXPECT_EQ(port.unreadBytes(), 0u);

    port.failOn(FakeSerial::Op::Read, 31);
    port.reply("A\r");
    EXPECT_EQ(dome.abortCurrentCommand(), 31);
}

}  // namespace
