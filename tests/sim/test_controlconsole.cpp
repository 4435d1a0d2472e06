#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/controlconsole.h"
#include "sim/domemodel.h"
#include "sim/simarguments.h"
#include "tests/sim/unitonclock.h"

using namespace zorvisim;

namespace {

class ControlConsoleTest : public ::testing::Test, protected UnitOnClock {
protected:
    bool run(const std::string& line) {
        std::string message;
        bool ok = console.execute(line, message);
        EXPECT_FALSE(ok && line.find_first_not_of(' ') != std::string::npos && message.empty()) << line;
        return ok;
    }

    ControlConsole console{model};
};

}  // namespace

TEST_F(ControlConsoleTest, CountKnobsTakeANumberOnOrOff) {
    EXPECT_TRUE(run("silent 3"));
    EXPECT_EQ(model.faults().silent, 3);
    EXPECT_TRUE(run("garbage on"));
    EXPECT_EQ(model.faults().garbage, untilCleared);
    EXPECT_TRUE(run("long 1"));
    EXPECT_EQ(model.faults().longReplies, 1);
    EXPECT_TRUE(run("partial on"));
    EXPECT_TRUE(run("partial off"));
    EXPECT_EQ(model.faults().partial, 0);
    EXPECT_TRUE(run("late 6.0"));
    EXPECT_DOUBLE_EQ(model.faults().lateSeconds, 6.0);
    EXPECT_TRUE(run("clear"));
    Faults cleared = model.faults();
    EXPECT_EQ(cleared.silent, 0);
    EXPECT_EQ(cleared.garbage, 0);
    EXPECT_EQ(cleared.longReplies, 0);
    EXPECT_DOUBLE_EQ(cleared.lateSeconds, 0.0);
}

TEST_F(ControlConsoleTest, ShutterAndBatteryKnobs) {
    EXPECT_TRUE(run("unbond"));
    EXPECT_FALSE(model.bonded());
    EXPECT_EQ(model.handle("BBOND 1")[0], 'E');
    EXPECT_TRUE(run("allow-bond"));
    EXPECT_EQ(model.handle("BBOND 1"), "A\r");
    EXPECT_TRUE(run("shutter-unit off"));
    EXPECT_EQ(model.handle("SHUTTER"), "6\r");
    EXPECT_TRUE(run("battery level"));
    EXPECT_EQ(model.faults().batteryForm, BatteryForm::LevelOnly);
    EXPECT_TRUE(run("late off"));
    EXPECT_TRUE(run("status"));
}

TEST_F(ControlConsoleTest, MotionKnobsRefuseStopsAndStall) {
    EXPECT_TRUE(run("refuse-stop 2"));
    EXPECT_EQ(model.faults().refuseStop, 2);
    EXPECT_TRUE(run("stall 2.5"));
    EXPECT_EQ(model.faults().stallAfterSeconds, 2.5);
    EXPECT_TRUE(run("stall off"));
    EXPECT_FALSE(model.faults().stallAfterSeconds);
    model.handle("GO 90.0");
    clock.advance(2.0);
    EXPECT_TRUE(run("stall"));
    clock.advance(2.0);
    EXPECT_EQ(model.handle("ANGLE"), "10.0\r");
    EXPECT_EQ(model.handle("MSTATE"), "0\r");
    std::string message;
    console.execute("status", message);
    EXPECT_NE(message.find("refuse-stop next 2 stall off"), std::string::npos) << message;
}

TEST_F(ControlConsoleTest, RejectsWhatItCannotTakeAndChangesNothing) {
    for (const char* line : {"silent", "silent -2", "silent lots", "garbage 1 2", "late -1", "late soon",
                             "battery flat", "shutter-unit maybe", "unbond now", "reboot", "refuse-stop",
                             "refuse-stop x", "stall -1", "stall soon", "stall 1 2"}) {
        EXPECT_FALSE(run(line)) << line;
    }
    Faults faults = model.faults();
    EXPECT_EQ(faults.silent, 0);
    EXPECT_EQ(faults.garbage, 0);
    EXPECT_DOUBLE_EQ(faults.lateSeconds, 0.0);
    EXPECT_EQ(faults.batteryForm, BatteryForm::Normal);
    EXPECT_EQ(faults.refuseStop, 0);
    EXPECT_FALSE(faults.stallAfterSeconds);
    EXPECT_TRUE(model.bonded());
    EXPECT_TRUE(run(""));  // an empty line is no error
}

TEST(SimArgumentsTest, SetsTheUnitAndItsFaults) {
    SimOptions options;
    std::string error;
    ASSERT_TRUE(parseSimArguments({"--time-scale", "10", "--no-shutter", "--speed=2.5", "--home", "90", "--ticks",
                                   "1000", "--silent", "on", "--late", "6.0", "--battery-form", "text", "--pace",
                                   "--model", "Test unit"},
                                  options, error))
        << error;
    EXPECT_DOUBLE_EQ(options.timeScale, 10.0);
    EXPECT_FALSE(options.config.shutterUnitPresent);
    EXPECT_DOUBLE_EQ(options.config.rotationSpeed, 2.5);
    EXPECT_DOUBLE_EQ(options.config.homeAzimuth, 90.0);
    EXPECT_EQ(options.config.ticksPerRevolution, 1000);
    EXPECT_EQ(options.config.faults.silent, untilCleared);
    EXPECT_DOUBLE_EQ(options.config.faults.lateSeconds, 6.0);
    EXPECT_EQ(options.config.faults.batteryForm, BatteryForm::Text);
    EXPECT_TRUE(options.pace);
    EXPECT_EQ(options.config.model, "Test unit");
    EXPECT_FALSE(options.help);
    EXPECT_FALSE(options.listen);
}

TEST(SimArgumentsTest, TakesTheMotionFaultsAndAListenAddress) {
    SimOptions options;
    std::string error;
    ASSERT_TRUE(parseSimArguments({"--stall", "3.5", "--refuse-stop=on", "--listen", "[::1]:4001"}, options, error))
        << error;
    EXPECT_EQ(options.config.faults.stallAfterSeconds, 3.5);
    EXPECT_EQ(options.config.faults.refuseStop, untilCleared);
    ASSERT_TRUE(options.listen);
    EXPECT_EQ(options.listen->host, "::1");
    EXPECT_EQ(options.listen->port, 4001);
}

TEST(SimArgumentsTest, RefusesUnknownOptionsMissingAndBadValues) {
    const std::vector<std::vector<std::string>> bad = {{"--bogus"},
                                                       {"--speed"},
                                                       {"--speed", "fast"},
                                                       {"--speed", "0"},
                                                       {"--time-scale", "-1"},
                                                       {"--pace=1"},
                                                       {"--garbage", "-3"},
                                                       {"--battery-level", "101"},
                                                       {"--ticks", "2.5"},
                                                       {"--stall", "-1"},
                                                       {"--refuse-stop", "x"},
                                                       {"--listen", "4001"},
                                                       {"--listen", ":4001"}};
    for (const auto& arguments : bad) {
        SimOptions options;
        std::string error;
        EXPECT_FALSE(parseSimArguments(arguments, options, error)) << arguments[0];
        EXPECT_FALSE(error.empty()) << arguments[0];
    }
}

TEST(SimArgumentsTest, UsageNamesEveryKnob) {
    std::string usage = simUsage();
    for (const char* word : {"--time-scale", "--no-shutter", "--pace", "--silent", "--garbage", "--long", "--partial",
                             "--late", "--lose-bond", "--battery-form", "--stall", "--refuse-stop", "--listen",
                             "unbond", "vanish", "reappear", "drop", "stall", "refuse-stop"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
}
