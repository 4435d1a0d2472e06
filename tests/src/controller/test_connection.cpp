// Connecting to the drive unit, the shutter bond and state, azimuth with its shutter poll,
// elevation, and the cached getters.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/src/controller/connectedcontroller.h"

namespace {

using Op = FakeSerial::Op;
using Lines = std::vector<std::string>;

// Shared fixture for the connection tests. The accessors of `probe` return references, so a test
// can set controller state directly and then check what a call on `dome` did to it, while `port`
// holds the scripted answers and records the calls made.
class Controller : public ConnectedControllerTest {
protected:
    // These tests link for themselves, through Connect or link().
    Controller() { probe.connected() = false; }

    // Links without the handshake, for the operations that only need `connected`.
    void link() { probe.connected() = true; }

    // A log line with its "[timestamp]" removed; the timestamp has its own tests.
    static std::string unstamped(const std::string& line) {
        // The stamp takes 26 characters: '[' at index 0, 24 characters of time, ']' at index 25.
        // The blank after the bracket is kept, so expected lines begin with a space. A line
        // without a stamp comes back marked, which makes the comparison fail visibly instead of
        // cutting off real text.
        if (line.size() < 26 || line[0] != '[' || line[25] != ']') return "<no timestamp> " + line;
        return line.substr(26);
    }
    Lines unstampedLines() const {
        Lines out;
        for (const auto& l : log.lines) out.push_back(unstamped(l));
        return out;
    }
};

// ---------------------------------------------------------------------------------------------
// Connect and Disconnect

TEST_F(Controller, ConnectOpensThePortWithTheLineSettings) {
    // Answering VER is enough for Connect to return 0; the later handshake commands get no reply
    // here.
    port.reply("1.31\r");
    ASSERT_EQ(dome.Connect("/dev/ttyUSB3"), 0);
    EXPECT_EQ(port.calls().front().op, Op::Open);
    EXPECT_EQ(port.portName, "/dev/ttyUSB3");
    EXPECT_EQ(port.baudRate, 115200u);
    EXPECT_EQ(port.parityUsed, SerXInterface::ParityNone);
    EXPECT_EQ(port.settings, "-DTR_CONTROL 1");
    EXPECT_TRUE(probe.connected());
}

TEST_F(Controller, ConnectToAPortThatWillNotOpen) {
    // The port's own code 5 is not passed on: Connect translates it to PortUnavailable.
    port.openResult = 5;
    EXPECT_EQ(dome.Connect("/dev/none"), CZorviDome::PortUnavailable);
    EXPECT_FALSE(probe.connected());
    EXPECT_EQ(port.calls().size(), 1u) << "nothing but the open attempt";
}

TEST_F(Controller, ConnectFailsWhenTheUnitDoesNotAnswerVer) {
    port.silence();
    EXPECT_EQ(dome.Connect("/dev/ttyS0"), CZorviDome::TestFailed);
    EXPECT_FALSE(probe.connected());
    EXPECT_EQ(port.writes(), Lines{"VER\r"});
    // The close follows the failed read directly: no purge of its own.
    EXPECT_EQ(port.ops(), (std::vector<Op>{Op::Open, Op::Purge, Op::Write, Op::Flush, Op::Read, Op::Close}));
    EXPECT_FALSE(port.isOpen);
}

// A port error during the read ends the same way as silence: Connect returns TestFailed instead of
// the port's code, and the close is the last call on the port.
TEST_F(Controller, ConnectFailsOnAPortErrorDuringVer) {
    port.reply("1.0\r");
    port.failOn(Op::Read, 17, 2);
    EXPECT_EQ(dome.Connect("/dev/ttyS0"), CZorviDome::TestFailed);
    EXPECT_FALSE(probe.connected());
    EXPECT_EQ(port.ops().back(), Op::Close);
}

TEST_F(Controller, ConnectWithShutterPollDueSendsTheWholeHandshake) {
    // 3.5 s is past the 3 s poll interval, so the first azimuth read brings a shutter read with
    // it.
    clock.advance(3.5);
    // The answers are used up in command order: VER, bond request, bond query and shutter code,
    // then ANGLE with its poll (45.5, 1, 1), then a second ANGLE (46.5). The poll has just been
    // made, so that second read sends ANGLE alone.
    port.reply("1.31\r").reply("A\r").reply("1\r").reply("1\r").reply("45.5\r").reply("1\r").reply("1\r").reply(
        "46.5\r");
    ASSERT_EQ(dome.Connect("/dev/ttyS0"), 0);
    EXPECT_EQ(port.writes(),
              (Lines{"VER\r", "BBOND 1\r", "BBOND\r", "SHUTTER\r", "ANGLE\r", "BBOND\r", "SHUTTER\r", "ANGLE\r"}));
    EXPECT_EQ(probe.currentAz(), 46.5);
    // The target follows the second azimuth, 46.5, not the 45.5 read first.
    EXPECT_EQ(probe.targetAz(), 46.5);
    EXPECT_TRUE(probe.shutterUnitPresent());
}

TEST_F(Controller, ConnectSoonAfterConstructionMakesNoShutterPoll) {
    // At 2.9 s the poll is not yet due, so both ANGLE reads go out alone. The one BBOND and
    // SHUTTER pair belongs to the handshake's own shutter read.
    clock.advance(2.9);
    port.reply("1.31\r").reply("A\r").reply("1\r").reply("0\r").reply("10\r").reply("20\r");
    ASSERT_EQ(dome.Connect("/dev/ttyS0"), 0);
    EXPECT_EQ(port.writes(), (Lines{"VER\r", "BBOND 1\r", "BBOND\r", "SHUTTER\r", "ANGLE\r", "ANGLE\r"}));
    EXPECT_EQ(probe.currentAz(), 20.0);
    EXPECT_EQ(probe.targetAz(), 20.0);
}

TEST_F(Controller, ConnectWithUnbondedShutterStillSucceeds) {
    // An empty answer to VER passes the handshake too.
    port.reply("\r").reply("A\r").reply("0\r").reply("10\r").reply("20\r");
    ASSERT_EQ(dome.Connect("/dev/ttyS0"), 0);
    EXPECT_EQ(port.writes(), (Lines{"VER\r", "BBOND 1\r", "BBOND\r", "ANGLE\r", "ANGLE\r"}));
    // The bond query answered 0, and a lone shutter read with that answer leaves this flag false
    // (see UnbondedShutterIsNotAsked), so here it is Connect that sets it.
    EXPECT_TRUE(probe.shutterUnitPresent());
}

// Past VER, failed exchanges do not undo the connection: Connect still returns 0, and the earlier
// azimuth and target stay as they were.
TEST_F(Controller, ConnectSurvivesASilentUnitAfterVer) {
    port.reply("1.31\r");
    probe.currentAz() = 77.0;
    probe.targetAz() = 88.0;
    ASSERT_EQ(dome.Connect("/dev/ttyS0"), 0);
    EXPECT_TRUE(probe.connected());
    EXPECT_EQ(probe.currentAz(), 77.0);
    EXPECT_EQ(probe.targetAz(), 88.0) << "the target is taken only from an azimuth that arrived";
}

// While calibrating, the version, shutter and azimuth reads return 0 without using the port, so
// VER is not sent and the handshake passes. The bond request has no such check and still goes out.
TEST_F(Controller, ConnectDuringACalibrationSendsOnlyTheBondRequest) {
    probe.calibrating() = true;
    probe.currentAz() = 77.0;
    probe.targetAz() = 88.0;
    clock.advance(10.0);
    port.reply("A\r");
    ASSERT_EQ(dome.Connect("/dev/ttyS0"), 0);
    EXPECT_EQ(port.writes(), Lines{"BBOND 1\r"});
    EXPECT_EQ(probe.currentAz(), 77.0);
    // The skipped azimuth read reports success but delivers no value, so the target stays 88 and
    // does not become the cached 77.
    EXPECT_EQ(probe.targetAz(), 88.0);
}

// Disconnect discards pending data before it closes the port, and resets just the connected flag
// among the fields checked here. Even a running calibration stays marked as running.
TEST_F(Controller, DisconnectPurgesAndClosesOnceAndKeepsTheShutterKnowledge) {
    link();
    probe.shutterState() = 1;
    probe.previousShutterState() = 0;
    probe.shutterOpened() = true;
    probe.shutterUnitPresent() = true;
    probe.calibrating() = true;

    dome.Disconnect();
    EXPECT_EQ(port.ops(), (std::vector<Op>{Op::Purge, Op::Close}));
    EXPECT_FALSE(probe.connected());
    dome.Disconnect();
    EXPECT_EQ(port.calls().size(), 2u) << "a second Disconnect leaves the port alone";

    EXPECT_EQ(probe.shutterState(), 1);
    EXPECT_EQ(probe.previousShutterState(), 0);
    EXPECT_TRUE(probe.shutterOpened());
    EXPECT_TRUE(probe.shutterUnitPresent());
    EXPECT_TRUE(probe.calibrating());
}

// Calls that need the unit return 1 and leave their output arguments alone, which is why each
// output starts with a recognisable value. The getCurrent functions have no error code to return
// and hand back the cached value instead.
TEST_F(Controller, DisconnectedControllerNeverTouchesThePort) {
    probe.currentAz() = 12.0;
    probe.currentEl() = 90.0;
    probe.shutterState() = 1;
    char text[20] = "untouched";
    bool flag = true;
    int state = 42;
    double value = -1.0;

    EXPECT_EQ(dome.getFirmwareVersion(text, sizeof text), 1);
    EXPECT_EQ(dome.getModel(text, sizeof text), 1);
    EXPECT_EQ(dome.isConnectedToShutter(flag), 1);
    EXPECT_EQ(dome.connectToShutter(), 1);
    EXPECT_EQ(dome.btForce(), 1);
    EXPECT_EQ(dome.getShutterState(state), 1);
    EXPECT_EQ(dome.getDomeAz(value), 1);
    EXPECT_EQ(dome.getDomeEl(value), 1);
    EXPECT_EQ(dome.getCurrentAz(), 12.0);
    EXPECT_EQ(dome.getCurrentEl(), 90.0);
    EXPECT_EQ(dome.getCurrentShutterState(), 1);

    EXPECT_TRUE(port.calls().empty());
    EXPECT_STREQ(text, "untouched");
    EXPECT_TRUE(flag);
    EXPECT_EQ(state, 42);
    EXPECT_EQ(value, -1.0);
}

// ---------------------------------------------------------------------------------------------
// Firmware version and model

struct VersionCase {
    const char* reply;
    // Buffer size passed to the call, counting the terminating zero.
    int size;
    const char* text;
};

class FirmwareVersion : public Controller, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(FirmwareVersion, IsTheReplysNumberWithTwoDecimals) {
    link();
    port.reply(GetParam().reply);
    char text[20];
    // The '#' filling makes a missing terminator show up in the string comparison.
    std::memset(text, '#', sizeof text);
    ASSERT_EQ(dome.getFirmwareVersion(text, GetParam().size), 0);
    EXPECT_STREQ(text, GetParam().text);
    EXPECT_EQ(port.writes(), Lines{"VER\r"});
}

// The number is read from the start of the reply and rounded: " 1.317 beta" skips the blank and
// gives 1.32, while "V2.5" starts with no number and gives 0.00. With size 4 the text "12.34" is
// cut to three characters plus the terminator.
INSTANTIATE_TEST_SUITE_P(Replies, FirmwareVersion,
                         ::testing::Values(VersionCase{"2.5\r", 20, "2.50"}, VersionCase{"V2.5\r", 20, "0.00"},
                                           VersionCase{"\r", 20, "0.00"}, VersionCase{" 1.317 beta\r", 20, "1.32"},
                                           VersionCase{"12.34\r", 4, "12."}));

TEST_F(Controller, ModelIsCopiedAndZeroPadded) {
    link();
    port.reply("Zorvi RDU-2\r");
    char text[24];
    std::memset(text, '#', sizeof text);
    ASSERT_EQ(dome.getModel(text, 20), 0);
    EXPECT_STREQ(text, "Zorvi RDU-2");
    // The name has 11 characters, so indexes 11 to 19 of the 20 bytes offered must be zero. Index
    // 20 lies beyond the size passed and must keep its '#'.
    for (int i = 11; i < 20; ++i) EXPECT_EQ(text[i], '\0');
    EXPECT_EQ(text[20], '#');
    EXPECT_EQ(port.writes(), Lines{"KESTAL\r"});
}

TEST_F(Controller, VersionAndModelFailuresLeaveTheTextAlone) {
    link();
    char text[20] = "before";
    // One silence for each of the two exchanges; an unanswered command gives 3.
    port.silence().silence();
    EXPECT_EQ(dome.getFirmwareVersion(text, sizeof text), 3);
    EXPECT_EQ(dome.getModel(text, sizeof text), 3);
    EXPECT_STREQ(text, "before");

    port.clearCalls();
    // During a calibration both calls return 0 yet write nothing, so a result of 0 does not prove
    // that the text was filled in.
    probe.calibrating() = true;
    EXPECT_EQ(dome.getFirmwareVersion(text, sizeof text), 0);
    EXPECT_EQ(dome.getModel(text, sizeof text), 0);
    EXPECT_STREQ(text, "before");
    EXPECT_TRUE(port.calls().empty());
}

// ---------------------------------------------------------------------------------------------
// Shutter bond

TEST_F(Controller, BondQueryReadsTheReplyAsAnInteger) {
    link();
    bool bonded = false;
    // Any number other than 0 counts as bonded: "-3 x" reads as -3 and gives true. That true also
    // sets up the last query, where silence must leave false behind.
    port.reply("1\r").reply("0\r").reply("-3 x\r").silence();
    EXPECT_EQ(dome.isConnectedToShutter(bonded), 0);
    EXPECT_TRUE(bonded);
    EXPECT_EQ(dome.isConnectedToShutter(bonded), 0);
    EXPECT_FALSE(bonded);
    EXPECT_EQ(dome.isConnectedToShutter(bonded), 0);
    EXPECT_TRUE(bonded);
    EXPECT_EQ(dome.isConnectedToShutter(bonded), 3);
    EXPECT_FALSE(bonded) << "cleared before the exchange";
    EXPECT_EQ(port.writes(), (Lines{"BBOND\r", "BBOND\r", "BBOND\r", "BBOND\r"}));
}

TEST_F(Controller, BondCommandsPassTheExchangeResultOn) {
    link();
    // The content of the reply does not matter: "whatever" and an empty line both give 0, and only
    // the silence turns into an error, 3.
    port.reply("whatever\r").silence().reply("\r");
    EXPECT_EQ(dome.connectToShutter(), 0);
    EXPECT_EQ(dome.btForce(), 3);
    EXPECT_EQ(dome.btForce(), 0);
    EXPECT_EQ(port.writes(), (Lines{"BBOND 1\r", "BTFORCE\r", "BTFORCE\r"}));
}

// ---------------------------------------------------------------------------------------------
// Shutter state

struct ShutterCase {
    const char* reply;
    // The flag needs a starting value because codes 2 and 3 leave it unchanged.
    bool openedBefore;
    int state;
    bool openedAfter;
};

class ShutterRead : public Controller, public ::testing::WithParamInterface<ShutterCase> {};

TEST_P(ShutterRead, SetsStateAndOpenFlagByTheCode) {
    const ShutterCase& c = GetParam();
    link();
    probe.shutterOpened() = c.openedBefore;
    // A shutter read takes two exchanges: the bond query must answer non-zero before SHUTTER is
    // sent.
    port.reply("1\r").reply(c.reply);
    int state = -99;
    ASSERT_EQ(dome.getShutterState(state), 0);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(probe.shutterOpened(), c.openedAfter);
    EXPECT_TRUE(probe.shutterUnitPresent());
    EXPECT_EQ(port.writes(), (Lines{"BBOND\r", "SHUTTER\r"}));
}

// Code 0 sets the open flag and codes 1, 5 and 6 clear it. Those rows start from the opposite
// value so that the change can be seen, while 2 and 3 are tried from both values to show that
// neither is forced.
INSTANTIATE_TEST_SUITE_P(Codes, ShutterRead,
                         ::testing::Values(ShutterCase{"0\r", false, 0, true}, ShutterCase{"1\r", true, 1, false},
                                           // In motion: the open flag stays as it was.
                                           ShutterCase{"2\r", true, 2, true}, ShutterCase{"2\r", false, 2, false},
                                           ShutterCase{"3\r", true, 3, true}, ShutterCase{"3\r", false, 3, false},
                                           ShutterCase{"5\r", true, 5, false}, ShutterCase{"6\r", true, 6, false},
                                           // No number reads as 0, which is open.
                                           ShutterCase{"?\r", false, 0, true}));

TEST_F(Controller, UnbondedShutterIsNotAsked) {
    link();
    probe.shutterOpened() = true;
    // The second answer is there in case SHUTTER were sent; the list of writes shows that it was
    // not.
    port.reply("0\r").reply("1\r");
    int state = 42;
    // The result 1 is the same code a disconnected controller gives, so it does not tell the two
    // cases apart.
    EXPECT_EQ(dome.getShutterState(state), 1);
    EXPECT_EQ(port.writes(), Lines{"BBOND\r"});
    EXPECT_EQ(state, 42);
    EXPECT_TRUE(probe.shutterOpened());
    EXPECT_FALSE(probe.shutterUnitPresent());
}

// The read can fail at either step. The first silence hits BBOND; in the second round the bond is
// confirmed and the silence hits SHUTTER. In both cases the caller's value and the flags stay as
// they were.
TEST_F(Controller, FailedShutterReadChangesNothing) {
    link();
    int state = 42;
    port.silence();
    EXPECT_EQ(dome.getShutterState(state), 3);
    port.reply("1\r").silence();
    EXPECT_EQ(dome.getShutterState(state), 3);
    EXPECT_EQ(state, 42);
    EXPECT_FALSE(probe.shutterUnitPresent());
    EXPECT_FALSE(probe.shutterOpened());
}

TEST_F(Controller, ShutterReadIsSkippedDuringACalibration) {
    link();
    probe.calibrating() = true;
    probe.shutterState() = 1;
    int state = 42;
    // Success is reported although `state` was not written; the last known state has to come from
    // getCurrentShutterState, which returns the cached 1.
    EXPECT_EQ(dome.getShutterState(state), 0);
    EXPECT_EQ(state, 42);
    EXPECT_EQ(dome.getCurrentShutterState(), 1);
    EXPECT_TRUE(port.calls().empty());
}

TEST_F(Controller, CurrentShutterStateRefreshesWhileConnected) {
    link();
    port.reply("1\r").reply("3\r");
    // While connected this getter makes a full shutter read, bond query included, and a completed
    // read also marks the shutter unit as present.
    EXPECT_EQ(dome.getCurrentShutterState(), 3);
    EXPECT_EQ(probe.shutterState(), 3);
    EXPECT_TRUE(dome.hasShutterUnit());
}

// ---------------------------------------------------------------------------------------------
// Azimuth and the periodic shutter poll

class AzimuthPoll : public Controller {
protected:
    AzimuthPoll() {
        link();
        dome.setDebugLog(false);
        // Switching the log off writes a line of its own, so the list is emptied afterwards to let
        // tests count from zero.
        log.lines.clear();
    }

    // One getDomeAz on a port of its own, so that answers to questions that were not asked do
    // not linger in the script; the unit reports 90 degrees and, if asked, a bonded shutter in
    // `shutter`. Returns the commands sent.
    Lines pollOnce(const char* shutter = "1\r") {
        FakeSerial single;
        single.reply("90.0\r").reply("1\r").reply(shutter);
        dome.setSerial(&single);
        double az = 0.0;
        // The ASSERT macros cannot be used in a function that returns a value. With EXPECT the
        // code also runs on after a failure and puts the shared port back.
        EXPECT_EQ(dome.getDomeAz(az), 0);
        EXPECT_EQ(az, 90.0);
        // `single` is destroyed on return, so the controller must point at `port` again before
        // that.
        dome.setSerial(&port);
        return single.writes();
    }
};

TEST_F(AzimuthPoll, ShutterRidesAlongOnlyAfterMoreThanThreeSeconds) {
    std::vector<Lines> seen;
    // The polls fall at 1 to 5 s. The one at 4 s is the first past the limit and restarts the
    // interval, so at 5 s only 1 s has gone by.
    for (int second = 1; second <= 5; ++second) {
        clock.advance(1.0);
        seen.push_back(pollOnce());
    }
    const Lines angleOnly{"ANGLE\r"};
    const Lines withShutter{"ANGLE\r", "BBOND\r", "SHUTTER\r"};
    EXPECT_EQ(seen[0], angleOnly);
    EXPECT_EQ(seen[1], angleOnly);
    EXPECT_EQ(seen[2], angleOnly) << "exactly 3.0 s is not more than 3 s";
    EXPECT_EQ(seen[3], withShutter);
    EXPECT_EQ(seen[4], angleOnly);
}

TEST_F(AzimuthPoll, OneMicrosecondPastThreeSecondsIsDue) {
    const TimeOfDay start = probe.lastShutterPoll();
    clock.set(start.seconds + 3, start.microseconds);
    // One command is ANGLE alone; three are ANGLE, BBOND and SHUTTER.
    EXPECT_EQ(pollOnce().size(), 1u);
    clock.advanceMicros(1);
    EXPECT_EQ(pollOnce().size(), 3u);
    EXPECT_EQ(probe.lastShutterPoll().seconds, start.seconds + 3);
    EXPECT_EQ(probe.lastShutterPoll().microseconds, start.microseconds + 1);
}

TEST_F(AzimuthPoll, ClockSetBackDelaysThePoll) {
    clock.advance(3.5);
    ASSERT_EQ(pollOnce().size(), 3u);
    const TimeOfDay last = probe.lastShutterPoll();

    // The time of the last poll is kept as a clock reading, not as a countdown. With the clock 100
    // s behind it the difference is negative, and no poll is due until the clock has passed that
    // reading by more than 3 s.
    clock.set(last.seconds - 100, last.microseconds);
    EXPECT_EQ(pollOnce().size(), 1u);
    clock.set(last.seconds + 3, last.microseconds);
    EXPECT_EQ(pollOnce().size(), 1u) << "103 s since the clock went back, but only 3 s past the last poll";
    clock.set(last.seconds + 3, last.microseconds + 1);
    EXPECT_EQ(pollOnce().size(), 3u);
}

TEST_F(AzimuthPoll, FailedShutterReadIsRetriedOnlyAfterAnotherThreeSeconds) {
    clock.advance(4.0);
    port.reply("12.5\r").silence();
    double az = 0.0;
    // The azimuth is stored and handed out before the shutter poll runs, so the caller gets 12.5
    // together with the poll's error 3.
    EXPECT_EQ(dome.getDomeAz(az), 3);
    EXPECT_EQ(port.writes(), (Lines{"ANGLE\r", "BBOND\r"}));
    EXPECT_EQ(az, 12.5);
    EXPECT_EQ(probe.currentAz(), 12.5);

    clock.advance(2.0);
    // The failed attempt restarted the interval. Had it not, 6 s would have passed since the start
    // and the shutter would be asked again here.
    EXPECT_EQ(pollOnce().size(), 1u);
}

TEST_F(AzimuthPoll, ShutterLinesFollowTheChangesOfState) {
    probe.logEnabled() = true;
    probe.previousShutterState() = 1;
    // Starting from 1, the first "0" logs Opened and the second is no change. The "2" logs nothing
    // but is remembered, so the final "1" differs from it and logs Closed.
    for (const char* state : {"0\r", "0\r", "2\r", "1\r"}) {
        clock.advance(3.5);
        pollOnce(state);
        if (std::string(state) == "2\r") {
            EXPECT_EQ(probe.previousShutterState(), 2);
        }
    }
    EXPECT_EQ(unstampedLines(),
              (Lines{" [CZorviDome::getDomeAz] Shutter Opened", " [CZorviDome::getDomeAz] Shutter Closed"}));
    EXPECT_EQ(probe.previousShutterState(), 1);
}

TEST_F(AzimuthPoll, FirstPollOfAFreshControllerCountsAsAChange) {
    // The previous state is left at its initial value, which differs from 1, so a shutter that was
    // closed all along still gets its line.
    probe.logEnabled() = true;
    clock.advance(3.5);
    pollOnce("1\r");
    EXPECT_EQ(unstampedLines(), Lines{" [CZorviDome::getDomeAz] Shutter Closed"});
}

TEST_F(AzimuthPoll, WithLoggingOffTheStateIsStillTracked) {
    clock.advance(3.5);
    pollOnce("0\r");
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(probe.previousShutterState(), 0);
    EXPECT_EQ(probe.shutterState(), 0);
}

// A change to one of these codes is remembered without being logged, so the last one, 6, ends up
// as the previous state.
TEST_F(AzimuthPoll, InMotionCodesWriteNoLine) {
    probe.logEnabled() = true;
    for (const char* state : {"2\r", "3\r", "6\r"}) {
        clock.advance(3.5);
        pollOnce(state);
    }
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(probe.previousShutterState(), 6);
}

TEST_F(Controller, AzimuthReadFailuresAndOddReplies) {
    link();
    probe.currentAz() = 33.0;
    double az = -1.0;
    port.silence();
    EXPECT_EQ(dome.getDomeAz(az), 3);
    EXPECT_EQ(az, -1.0);
    EXPECT_EQ(probe.currentAz(), 33.0);

    // A reply that is no number reads as 0 and counts as success, so it overwrites the cached 33.
    port.reply("north\r");
    EXPECT_EQ(dome.getDomeAz(az), 0);
    EXPECT_EQ(az, 0.0);
    EXPECT_EQ(probe.currentAz(), 0.0);
}

TEST_F(Controller, AzimuthIsSkippedDuringACalibration) {
    link();
    probe.calibrating() = true;
    probe.currentAz() = 33.0;
    // Ten seconds would also make the shutter poll due; the calibration holds back both the
    // azimuth read and the poll.
    clock.advance(10.0);
    double az = -1.0;
    EXPECT_EQ(dome.getDomeAz(az), 0);
    EXPECT_EQ(az, -1.0);
    EXPECT_EQ(dome.getCurrentAz(), 33.0);
    EXPECT_TRUE(port.calls().empty());
}

TEST_F(Controller, CurrentAzimuthRefreshesWhileConnected) {
    link();
    port.reply("271.5\r");
    EXPECT_EQ(dome.getCurrentAz(), 271.5);
    EXPECT_EQ(port.writes(), Lines{"ANGLE\r"});
    dome.Disconnect();
    // Disconnect itself purges and closes, so its calls are cleared to show that the cached getter
    // adds none.
    port.clearCalls();
    EXPECT_EQ(dome.getCurrentAz(), 271.5);
    EXPECT_TRUE(port.calls().empty());
}

// ---------------------------------------------------------------------------------------------
// Elevation

struct ElevationCase {
    bool opened;
    bool present;
    double el;
};

class Elevation : public Controller, public ::testing::WithParamInterface<ElevationCase> {};

// Elevation is derived from two flags, open and present; it is not asked from the unit. The call
// first tries a shutter read to refresh them.
TEST_P(Elevation, IsNinetyOnlyWithAnOpenShutterThatIsThere) {
    link();
    probe.shutterOpened() = GetParam().opened;
    probe.shutterUnitPresent() = GetParam().present;
    port.reply("0\r");  // not bonded: the flags stay as arranged
    double el = -1.0;
    // The unbonded shutter read gives 1 on its own, but getDomeEl does not pass that on: it
    // returns 0 and computes from the flags it has.
    ASSERT_EQ(dome.getDomeEl(el), 0);
    EXPECT_EQ(el, GetParam().el);
    EXPECT_EQ(probe.currentEl(), GetParam().el);
    EXPECT_EQ(port.writes(), Lines{"BBOND\r"});
}

INSTANTIATE_TEST_SUITE_P(Flags, Elevation,
                         ::testing::Values(ElevationCase{true, true, 90.0}, ElevationCase{true, false, 0.0},
                                           ElevationCase{false, true, 0.0}, ElevationCase{false, false, 0.0}));

TEST_F(Controller, ElevationFollowsAFreshShutterRead) {
    link();
    // Each elevation call consumes a bond answer and a shutter code: code 0 opens and gives 90,
    // then code 1 closes and gives 0.
    port.reply("1\r").reply("0\r");
    EXPECT_EQ(dome.getCurrentEl(), 90.0);
    port.reply("1\r").reply("1\r");
    EXPECT_EQ(dome.getCurrentEl(), 0.0);
    EXPECT_EQ(port.writes(), (Lines{"BBOND\r", "SHUTTER\r", "BBOND\r", "SHUTTER\r"}));
}

TEST_F(Controller, ElevationDuringACalibrationUsesTheKnownFlags) {
    link();
    probe.calibrating() = true;
    probe.shutterOpened() = true;
    probe.shutterUnitPresent() = true;
    double el = 0.0;
    // The shutter read is skipped but, unlike the azimuth, the elevation is still written, from
    // the flags already known.
    EXPECT_EQ(dome.getDomeEl(el), 0);
    EXPECT_EQ(el, 90.0);
    EXPECT_TRUE(port.calls().empty());
}

}  // namespace
