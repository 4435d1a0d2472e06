// zorvictl's command line: what runs, and what is refused before anything is loaded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

// Each test hands a list of arguments to a new ArgumentParser and checks the ParseResult, so no
// parse depends on an earlier one. The Refused rows feed one parameterised test, which wants an
// error outcome and a given fragment in the error text. The plain tests cover lines that are
// accepted, the defaults they leave in place, and the string given to the constructor, which can
// switch the trace on without a flag.
struct Refused {
    std::vector<std::string> arguments;
    std::string because;
};

class RefusedCommandLine : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedCommandLine, IsAnErrorThatSaysWhy) {
    ParseResult result = ArgumentParser().parse(GetParam().arguments);
    EXPECT_EQ(result.outcome, ParseResult::Outcome::Error);
    // The fragment may stand anywhere in the error, so the words around it can change without
    // touching the table.
    EXPECT_NE(result.error.find(GetParam().because), std::string::npos) << result.error;
}

// Several rows sit just past a limit: 360.1 and -1 for an azimuth, 86400.5 for the dialog's
// time-out. "nan" needs its own row because number parsers such as strtod accept it. The last two
// rows pair a simulator option with each way of choosing a real unit.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommandLine,
    ::testing::Values(
        Refused{{}, "no command"}, Refused{{"frobnicate"}, "unknown command"}, Refused{{"goto"}, "needs one azimuth"},
        Refused{{"goto", "12,5"}, "not an azimuth"},  // a decimal comma
        Refused{{"goto", "360.1"}, "not an azimuth"}, Refused{{"sync", "-1"}, "not an azimuth"},
        Refused{{"goto", "nan"}, "not an azimuth"}, Refused{{"status", "now"}, "takes no arguments"},
        Refused{{"port", "a", "b"}, "at most one"}, Refused{{"--simulate", "--real", "status"}, "exclude"},
        Refused{{"--port", "/dev/ttyUSB0", "--simulate", "status"}, "exclude"},
        Refused{{"--port"}, "needs a port name"}, Refused{{"--time-scale", "0", "demo"}, "above 0"},
        Refused{{"--timeout", "soon", "demo"}, "number of seconds"}, Refused{{"--frob", "status"}, "unknown option"},
        // A day and a bit: the window's time-out must stay
        // inside what its timer can hold.
        Refused{{"--dialog-timeout", "86400.5", "settings"}, "at most 86400"},
        Refused{{"--dialog-timeout", "99999999999", "settings"}, "at most 86400"},
        Refused{{"--real", "--pace", "status"}, "simulator only"},
        Refused{{"--port", "/dev/ttyUSB0", "--time-scale", "5", "goto", "10"}, "simulator only"}));

TEST(CommandLine, SimulatesUnlessAPortOrTheRealUnitIsAskedFor) {
    ParseResult simulated = ArgumentParser().parse({"goto", "123.4"});
    ASSERT_EQ(simulated.outcome, ParseResult::Outcome::Run);
    EXPECT_EQ(simulated.options.source, UnitSource::Simulated);
    EXPECT_EQ(simulated.options.command, Command::Goto);
    EXPECT_DOUBLE_EQ(simulated.options.azimuth, 123.4);
    // Without --time-scale the simulator still gets a scale, 10.
    EXPECT_DOUBLE_EQ(simulated.options.timeScale, 10.0);

    ParseResult named = ArgumentParser().parse({"--port", "/dev/ttyUSB0", "--trace", "park"});
    ASSERT_EQ(named.outcome, ParseResult::Outcome::Run);
    EXPECT_EQ(named.options.source, UnitSource::NamedPort);
    EXPECT_EQ(named.options.portName, "/dev/ttyUSB0");
    EXPECT_TRUE(named.options.trace);

    // --real carries no port name, so the source is the stored port.
    ParseResult stored = ArgumentParser().parse({"--real", "--timeout", "60", "home"});
    ASSERT_EQ(stored.outcome, ParseResult::Outcome::Run);
    EXPECT_EQ(stored.options.source, UnitSource::StoredPort);
    EXPECT_DOUBLE_EQ(stored.options.timeoutSeconds, 60.0);

    // --help wins even after a command that could run.
    EXPECT_EQ(ArgumentParser().parse({"demo", "--help"}).outcome, ParseResult::Outcome::Help);

    // The limit itself is allowed: 86400 runs, while 86400.5 in the table above is refused.
    ParseResult longest = ArgumentParser().parse({"--dialog-timeout", "86400", "settings"});
    ASSERT_EQ(longest.outcome, ParseResult::Outcome::Run);
    EXPECT_DOUBLE_EQ(longest.options.dialogTimeoutSeconds, 86400.0);
    // These two options are refused beside --real or --port; here no port is named, so they stand.
    EXPECT_EQ(ArgumentParser().parse({"--time-scale", "5", "--pace", "demo"}).outcome, ParseResult::Outcome::Run);
}

// The variable is --trace itself, so the progress line and everything else that gives way to
// the trace gives way to it too.
TEST(CommandLine, WireTraceVariableOfOneIsTheTraceFlag) {
    EXPECT_TRUE(ArgumentParser("1").parse({"status"}).options.trace);
    EXPECT_FALSE(ArgumentParser("0").parse({"status"}).options.trace);
    EXPECT_FALSE(ArgumentParser("").parse({"status"}).options.trace);
    // A null pointer, which getenv gives for an unset variable, must read as no trace.
    EXPECT_FALSE(ArgumentParser(nullptr).parse({"status"}).options.trace);
    // The variable can only add the trace: a "0" does not cancel the flag.
    EXPECT_TRUE(ArgumentParser("0").parse({"--trace", "status"}).options.trace);
}

}  // namespace
