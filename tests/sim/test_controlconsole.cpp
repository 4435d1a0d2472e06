#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controlconsole.h"
#include "domemodel.h"
#include "simarguments.h"

using namespace zorvisim;

namespace {

class ControlConsoleTest : public ::testing::Test {
protected:
    bool run(const std::string& line) {
        std::string message;
        bool ok = console.execute(line, message);
        EXPECT_FALSE(ok && line.find_first_not_of(' ') != std::string::npos && message.empty()) << line;
        return ok;
    }

    ManualClock clock;
    DomeModel model{DomeConfig{}, clock};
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

TEST_F(ControlConsoleTest, RejectsWhatItCannotTakeAndChangesNothing) {
    for (const char* line : {"silent", "silent -2", "silent lots", "garbage 1 2", "late -1", "late soon",
                             "battery flat", "shutter-unit maybe", "unbond now", "reboot"}) {
        EXPECT_FALSE(run(line)) << line;
    }
    Faults faults = model.faults();
    EXPECT_EQ(faults.silent, 0);
    EXPECT_EQ(faults.garbage, 0);
    EXPECT_DOUBLE_EQ(faults.lateSeconds, 0.0);
    EXPECT_EQ(faults.batteryForm, BatteryForm::Normal);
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
}

TEST(SimArgumentsTest, RefusesUnknownOptionsMissingAndBadValues) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},  {"--speed"},         {"--speed", "fast"},        {"--speed", "0"},  {"--time-scale", "-1"},
        {"--pace=1"}, {"--garbage", "-3"}, {"--battery-level", "101"}, {"--ticks", "2.5"}};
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
                             "--late", "--lose-bond", "--battery-form", "unbond", "vanish"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
}
