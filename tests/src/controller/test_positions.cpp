// Stored positions, the encoder count and the shutter battery: what is sent, what is stored,
// and what the cached accessors hand back when the unit cannot be asked.

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <string>
#include <vector>

#include "tests/src/controller/connectedcontroller.h"
#include "tests/support/commalocale.h"

namespace {

using Strings = std::vector<std::string>;

class PositionsTest : public ConnectedControllerTest {};

// The home and park positions behave alike; only the command word and the field differ.
struct Position {
    // `read` asks the unit and returns a result code, with the azimuth in its out parameter, while
    // `cached` returns the azimuth itself and has no way to report a failure. `field` gives access
    // to the stored value behind both.
    const char* name;
    int (CZorviDome::*read)(double&);
    int (CZorviDome::*set)(double);
    double (CZorviDome::*cached)();
    double& (CZorviDomeProbe::*field)();
    const char* word;
};

class StoredPosition : public PositionsTest, public ::testing::WithParamInterface<Position> {
protected:
    // The outer parentheses are required, because a call binds tighter than the pointer-to-member
    // operator.
    double& stored() { return (probe.*GetParam().field)(); }
    std::string cmd(const std::string& tail) { return std::string(GetParam().word) + tail; }
};

// A reply without a number is no error: the result is 0 and the stored 271.5 is overwritten with
// 0.0, so a caller cannot tell it from a true azimuth of 0.
TEST_P(StoredPosition, ReadStoresTheReplyInTheOutParameterAndTheRecord) {
    const Position& p = GetParam();
    port.reply("271.5\r").reply("unknown\r");
    double az = -1;
    EXPECT_EQ((dome.*p.read)(az), 0);
    EXPECT_EQ(az, 271.5);
    EXPECT_EQ(stored(), 271.5);
    EXPECT_EQ((dome.*p.read)(az), 0);
    EXPECT_EQ(az, 0.0) << "a reply without a number reads as 0";
    EXPECT_EQ(stored(), 0.0);
    // Parentheses and not braces: this builds two equal entries, one for each read.
    EXPECT_EQ(port.writes(), Strings(2, cmd("\r")));
}

// The -1 shows that the out parameter is written only after a completed read.
TEST_P(StoredPosition, ReadFailuresAndTheGuardLeaveEverythingAsItWas) {
    const Position& p = GetParam();
    double az = -1;
    port.silence();
    EXPECT_EQ((dome.*p.read)(az), 3);
    port.failOn(FakeSerial::Op::Read, 61);
    port.reply("10\r");
    EXPECT_EQ((dome.*p.read)(az), 61);

    port.clearCalls();
    probe.calibrating() = true;
    // A read skipped by the guard returns 0 and leaves `az` alone, so a caller has to give the
    // variable a sensible value beforehand.
    EXPECT_EQ((dome.*p.read)(az), 0);
    probe.calibrating() = false;
    probe.connected() = false;
    EXPECT_EQ((dome.*p.read)(az), 1);
    EXPECT_TRUE(port.calls().empty());
    EXPECT_EQ(az, -1);
    // 180.0 is the value both positions start from in this setup.
    EXPECT_EQ(stored(), 180.0);
}

// As with goto, the value is stored once a reply has arrived and before it is judged: refused,
// 90.0 is stored, but with no reply 45.0 is not. Both calls return 3. The stored value keeps the
// caller's full precision, 123.45, while 123.5 is sent.
TEST_P(StoredPosition, SetSendsOneDecimalAndStoresOnceTheExchangeCompleted) {
    const Position& p = GetParam();
    probe.calibrating() = true;  // setting is never skipped
    port.reply("A\r").reply("N\r").silence();
    EXPECT_EQ((dome.*p.set)(123.45), 0);
    EXPECT_EQ(stored(), 123.45);
    EXPECT_EQ((dome.*p.set)(90.0), 3) << "rejected";
    EXPECT_EQ(stored(), 90.0) << "stored although rejected";
    EXPECT_EQ((dome.*p.set)(45.0), 3) << "silent";
    EXPECT_EQ(stored(), 90.0) << "kept when no reply came";
    EXPECT_EQ(port.writes(), (Strings{cmd(" 123.5\r"), cmd(" 90.0\r"), cmd(" 45.0\r")}));

    port.failOn(FakeSerial::Op::Write, 19);
    // A failed write behaves like silence for the record, but it returns the port's own code, 19.
    EXPECT_EQ((dome.*p.set)(46.0), 19);
    EXPECT_EQ(stored(), 90.0);

    probe.connected() = false;
    port.clearCalls();
    EXPECT_EQ((dome.*p.set)(47.0), 1);
    EXPECT_EQ(stored(), 90.0);
    EXPECT_TRUE(port.calls().empty());
}

TEST_P(StoredPosition, SetCutsAnOverlongCommandAtNineteenCharacters) {
    const Position& p = GetParam();
    port.reply("A\r");
    EXPECT_EQ((dome.*p.set)(1e15), 0);
    // "HOME " or "PARK " and the first fourteen characters of 1000000000000000.0; no CR.
    EXPECT_EQ(port.writes(), Strings{cmd(" 10000000000000")});
}

// Covers both directions: 12.25 must be sent with a point, and 200.25 must not be cut to 200 when
// it is read. Both results are held in locals so that the locale is restored before the first
// expectation.
TEST_P(StoredPosition, SetUsesAPointUnderADecimalCommaLocale) {
    const Position& p = GetParam();
    if (!setCommaLocale()) GTEST_SKIP() << "no German locale installed (de_DE.UTF-8, German_Germany.1252)";
    port.reply("A\r").reply("200.25\r");
    double az = 0;
    const int setResult = (dome.*p.set)(12.25);
    const int readResult = (dome.*p.read)(az);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(setResult, 0);
    EXPECT_EQ(readResult, 0);
    EXPECT_EQ(az, 200.25);
    EXPECT_EQ(port.writes(), (Strings{cmd(" 12.2\r"), cmd("\r")}));
}

// The accessor returns only a number, so a failed or skipped refresh looks the same as a fresh
// value. The steps follow one stored value through offline, refreshed, silent, calibrating and
// offline again, which is why their order matters.
TEST_P(StoredPosition, AccessorRefreshesOnlyWhileConnectedAndNotCalibrating) {
    const Position& p = GetParam();
    probe.connected() = false;
    EXPECT_EQ((dome.*p.cached)(), 180.0);
    EXPECT_TRUE(port.calls().empty());

    probe.connected() = true;
    port.reply("271.5\r");
    EXPECT_EQ((dome.*p.cached)(), 271.5);
    port.silence();
    EXPECT_EQ((dome.*p.cached)(), 271.5) << "a failed refresh keeps the stored value";

    probe.calibrating() = true;
    port.clearCalls();
    EXPECT_EQ((dome.*p.cached)(), 271.5);
    EXPECT_TRUE(port.calls().empty());

    probe.calibrating() = false;
    probe.connected() = false;
    EXPECT_EQ((dome.*p.cached)(), 271.5) << "the last value survives the link going down";
    EXPECT_TRUE(port.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(HomeAndPark, StoredPosition,
                         ::testing::Values(Position{"Home", &CZorviDome::getDomeHomeAz, &CZorviDome::setHomeAz,
                                                    &CZorviDome::getHomeAz, &CZorviDomeProbe::homeAz, "HOME"},
                                           Position{"Park", &CZorviDome::getDomeParkAz, &CZorviDome::setParkAz,
                                                    &CZorviDome::getParkAz, &CZorviDomeProbe::parkAz, "PARK"}),
                         [](const ::testing::TestParamInfo<Position>& info) { return std::string(info.param.name); });

// ---- encoder ----

TEST_F(PositionsTest, TickCountIsReadAndStoredEvenWhileCalibrating) {
    // The encoder query is not guarded, unlike the position reads.
    probe.calibrating() = true;
    port.reply("12345\r").reply("none\r");
    int ticks = -1;
    EXPECT_EQ(dome.getDomeStepPerRev(ticks), 0);
    EXPECT_EQ(ticks, 12345);
    EXPECT_EQ(probe.ticksPerRev(), 12345);
    // The accessor sends a query of its own, hence the second ENCREV, and "none" replaces the
    // stored 12345 with 0.
    EXPECT_EQ(dome.getNbTicksPerRev(), 0) << "a reply without a digit stores 0";
    EXPECT_EQ(port.writes(), (Strings{"ENCREV\r", "ENCREV\r"}));
}

// The direct read reports the failure, while the accessor hides it and returns the old 777. The
// out parameter keeps its -1 throughout.
TEST_F(PositionsTest, TickCountFailuresKeepTheStoredCount) {
    probe.ticksPerRev() = 777;
    int ticks = -1;
    port.silence();
    EXPECT_EQ(dome.getDomeStepPerRev(ticks), 3);
    port.silence();
    EXPECT_EQ(dome.getNbTicksPerRev(), 777);
    probe.connected() = false;
    port.clearCalls();
    EXPECT_EQ(dome.getDomeStepPerRev(ticks), 1);
    EXPECT_EQ(dome.getNbTicksPerRev(), 777);
    EXPECT_EQ(ticks, -1);
    EXPECT_TRUE(port.calls().empty());
}

// ---- battery ----

struct Battery {
    // `voltsIn` is what the caller's variable holds on entry. It is part of the case because the
    // reply does not always overwrite it.
    const char* name;
    const char* reply;
    double voltsIn;
    int result;
    double volts;
    int level;
};

class BatteryReply : public PositionsTest, public ::testing::WithParamInterface<Battery> {};

TEST_P(BatteryReply, ReadsLevelThenMillivolts) {
    const Battery& b = GetParam();
    port.reply(std::string(b.reply) + "\r");
    double volts = b.voltsIn;
    // An unlikely level, so a row that expects -7 shows that the parameter was not written.
    int level = -7;
    EXPECT_EQ(dome.getBatteryLevels(volts, level), b.result);
    EXPECT_DOUBLE_EQ(volts, b.volts);
    EXPECT_EQ(level, b.level);
    EXPECT_EQ(port.writes(), Strings{"BAT\r"});
}

// The second number is in millivolts and is divided by 1000, so 12600 gives 12.6. The division
// also applies when the reply has no second number: 5000 on entry becomes 5.0, so a caller should
// pass 0 to get 0 in that case. An empty or blank reply succeeds the same way and leaves the level
// alone. Text where the level should be gives 4, and then neither value changes.
INSTANTIATE_TEST_SUITE_P(
    Forms, BatteryReply,
    ::testing::Values(Battery{"LevelAndMillivolts", "85 12600", 0, 0, 12.6, 85},
                      Battery{"FractionalMillivolts", "85 12345.5", 0, 0, 12.3455, 85},
                      Battery{"TabAndLeadingSpace", "  -5\t12000", 0, 0, 12.0, -5},
                      Battery{"NoSpaceNeeded", "85+12600", 0, 0, 12.6, 85},
                      Battery{"Exponent", "85 1.26e4", 0, 0, 12.6, 85},
                      Battery{"LevelAloneZeroOnEntry", "85", 0, 0, 0.0, 85},
                      Battery{"LevelAloneKeepsTheEntryVoltageDivided", "85", 5000, 0, 5.0, 85},
                      Battery{"LevelAndText", "85 volts", 12000, 0, 12.0, 85}, Battery{"Empty", "", 7000, 0, 7.0, -7},
                      Battery{"WhiteSpaceOnly", "   ", 7000, 0, 7.0, -7},
                      Battery{"Letter", "x85 12600", 7000, 4, 7000, -7},
                      Battery{"SignWithoutDigit", "- 85", 7000, 4, 7000, -7},
                      Battery{"LevelAboveIntRangeSaturates", "99999999999 12000", 0, 0, 12.0, INT_MAX},
                      Battery{"LevelBelowIntRangeSaturates", "-99999999999 12000", 0, 0, 12.0, INT_MIN}),
    [](const ::testing::TestParamInfo<Battery>& info) { return std::string(info.param.name); });

// Here the voltage stays at exactly 3.0: skipped, silent, failed and disconnected calls all return
// before the division, unlike an empty reply. The skipped call returns 0, so the old values come
// back with a success code.
TEST_F(PositionsTest, BatteryIsSkippedWhileCalibratingAndFailuresLeaveTheValues) {
    double volts = 3.0;
    int level = 4;
    probe.calibrating() = true;
    EXPECT_EQ(dome.getBatteryLevels(volts, level), 0);
    EXPECT_TRUE(port.calls().empty());

    probe.calibrating() = false;
    port.silence();
    EXPECT_EQ(dome.getBatteryLevels(volts, level), 3);
    port.failOn(FakeSerial::Op::Write, 21);
    EXPECT_EQ(dome.getBatteryLevels(volts, level), 21);

    probe.connected() = false;
    port.clearCalls();
    EXPECT_EQ(dome.getBatteryLevels(volts, level), 1);
    EXPECT_TRUE(port.calls().empty());
    EXPECT_EQ(volts, 3.0);
    EXPECT_EQ(level, 4);
}

}  // namespace
