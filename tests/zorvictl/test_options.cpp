// zorvictl's command line: what runs, and what is refused before anything is loaded.

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "zorvictl/commands.h"
#include "zorvictl/options.h"

namespace {

// Checks what the argument parser makes of whole command lines; no command is run. Refusals are
// tables of argument lists, each paired with a fragment the error must contain. Lines that should
// be accepted go through a helper that records a failure when they are not and hands back the
// parsed options. Azimuths get a table of their own, from typed text to the value that is sent.
// The last test walks the program's own command and option tables, so a new row is checked without
// a new case here.
struct Refused {
    std::vector<std::string> arguments;
    std::string because;
};

class RefusedCommandLine : public ::testing::TestWithParam<Refused> {};

// The outcome alone would also pass for a line refused for another reason, so the text is checked
// too. The match is on a fragment: wording around it may change, the fragment may not.
TEST_P(RefusedCommandLine, IsAnErrorThatSaysWhy) {
    ParseResult result = ArgumentParser().parse(GetParam().arguments);
    EXPECT_EQ(result.outcome, ParseResult::Outcome::Error);
    EXPECT_NE(result.error.find(GetParam().because), std::string::npos) << result.error;
}

// Several rows sit just past a limit whose accepted side is tested further down: 360.1 here
// against 360, 86400.5 against 86400. "nan" has a row because it compares false with every bound,
// so a check that only rejects values below or above the range would let it through.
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
    EXPECT_EQ(simulated.options.command, findCommand("goto"));
    EXPECT_DOUBLE_EQ(simulated.options.azimuth, 123.4);
    // With no --time-scale given, the simulator runs at ten times real speed.
    EXPECT_DOUBLE_EQ(simulated.options.timeScale, 10.0);

    ParseResult named = ArgumentParser().parse({"--port", "/dev/ttyUSB0", "--trace", "park"});
    ASSERT_EQ(named.outcome, ParseResult::Outcome::Run);
    EXPECT_EQ(named.options.source, UnitSource::NamedPort);
    EXPECT_EQ(named.options.portName, "/dev/ttyUSB0");
    EXPECT_TRUE(named.options.trace);

    // --real carries no port name, so the source is the stored port, where --port gives a named
    // one.
    ParseResult stored = ArgumentParser().parse({"--real", "--timeout", "60", "home"});
    ASSERT_EQ(stored.outcome, ParseResult::Outcome::Run);
    EXPECT_EQ(stored.options.source, UnitSource::StoredPort);
    EXPECT_DOUBLE_EQ(stored.options.timeoutSeconds, 60.0);

    // Help wins even behind a complete command that would otherwise run.
    EXPECT_EQ(ArgumentParser().parse({"demo", "--help"}).outcome, ParseResult::Outcome::Help);

    // The limit itself is accepted; half a second more is refused in the table above.
    ParseResult longest = ArgumentParser().parse({"--dialog-timeout", "86400", "settings"});
    ASSERT_EQ(longest.outcome, ParseResult::Outcome::Run);
    EXPECT_DOUBLE_EQ(longest.options.dialogTimeoutSeconds, 86400.0);
    // Both options are for the simulator only, and they pass here because no real unit was chosen.
    EXPECT_EQ(ArgumentParser().parse({"--time-scale", "5", "--pace", "demo"}).outcome, ParseResult::Outcome::Run);
}

// The variable is --trace itself, so the progress line and everything else that gives way to
// the trace gives way to it too.
TEST(CommandLine, WireTraceVariableOfOneIsTheTraceFlag) {
    // The constructor takes the variable's text. Of the values tried only "1" turns the trace on;
    // "0", an empty text and a null pointer leave it off.
    EXPECT_TRUE(ArgumentParser("1").parse({"status"}).options.trace);
    EXPECT_FALSE(ArgumentParser("0").parse({"status"}).options.trace);
    EXPECT_FALSE(ArgumentParser("").parse({"status"}).options.trace);
    EXPECT_FALSE(ArgumentParser(nullptr).parse({"status"}).options.trace);
    // The variable cannot switch the trace off: the flag counts even when the variable says "0".
    EXPECT_TRUE(ArgumentParser("0").parse({"--trace", "status"}).options.trace);
}

}  // namespace

namespace {

// An ASSERT needs a function that returns void, so this one uses EXPECT: after a refusal the test
// goes on with whatever options the result holds, and further failures may follow from the first.
Options runOptions(const std::vector<std::string>& arguments) {
    ParseResult result = ArgumentParser().parse(arguments);
    EXPECT_EQ(result.outcome, ParseResult::Outcome::Run) << result.error;
    return result.options;
}

TEST(CommandLine, AValueMayBeJoinedWithAnEqualsSignAndTwoDashesEndTheOptions) {
    Options joined = runOptions({"--timeout=12.5", "--format=json", "--config=/tmp/a=b.ini", "status"});
    EXPECT_DOUBLE_EQ(joined.timeoutSeconds, 12.5);
    EXPECT_EQ(joined.format, OutputFormat::Json);
    EXPECT_EQ(joined.configPath, "/tmp/a=b.ini") << "only the first '=' splits";

    // After "--" even what looks like an option is the command's argument.
    EXPECT_EQ(ArgumentParser().parse({"--", "--help"}).error, "unknown command '--help'");
    // An option before "--" stays in force, and "--" itself is not passed on: goto still sees
    // exactly one argument, "10".
    Options ended = runOptions({"--trace", "--", "goto", "10"});
    EXPECT_TRUE(ended.trace);
    EXPECT_DOUBLE_EQ(ended.azimuth, 10.0);
    EXPECT_EQ(runOptions({"--format", "kv", "status"}).format, OutputFormat::Kv);
    EXPECT_EQ(runOptions({"status"}).format, OutputFormat::Text);
}

// The flag is tried behind a command and, for -h, with no command at all, which must not end as
// "no command".
TEST(CommandLine, VersionAndHelpAnswerWhereverTheyStand) {
    for (const char* flag : {"--version", "-V"})
        EXPECT_EQ(ArgumentParser().parse({"status", flag}).outcome, ParseResult::Outcome::Version) << flag;
    EXPECT_EQ(ArgumentParser().parse({"-h"}).outcome, ParseResult::Outcome::Help);
    // The version text is pinned here, so a new version number means changing this line too.
    EXPECT_EQ(ArgumentParser::version(), "zorvictl 1.31");
}

TEST(CommandLine, MoreRefusals) {
    // An empty joined value is still a value: "--timeout=" fails as a number and quotes the empty
    // text, while "--timeout" at the end fails for having none. "1e2" is refused although C number
    // parsing would read it as 100, and "++1" although a single plus is accepted, as "+90" shows
    // below.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--trace=1", "status"}, "--trace takes no value"},
        {{"--timeout=", "status"}, "'' is not a number of seconds"},
        {{"--timeout"}, "--timeout needs a number of seconds"},
        {{"--format=xml", "status"}, "none of text, kv, json"},
        {{"--port=", "status"}, "--port needs a port name"},
        {{"--port", std::string(1000, 'p'), "status"}, "1000 characters long"},
        {{"port", ""}, "port: the port name is empty"},
        {{"port", std::string(1200, 'x')}, "keeps at most 999"},
        {{"-x", "status"}, "unknown option -x"},
        {{"--frob=3", "status"}, "unknown option --frob"},
        {{"goto", "1e2"}, "not an azimuth"},
        {{"goto", "++1"}, "not an azimuth"},
    };
    for (const auto& [arguments, because] : cases) {
        ParseResult result = ArgumentParser().parse(arguments);
        EXPECT_EQ(result.outcome, ParseResult::Outcome::Error) << because;
        EXPECT_NE(result.error.find(because), std::string::npos) << result.error;
    }
    // 999 characters is the longest name the port command takes; the 1200 above are refused.
    EXPECT_EQ(runOptions({"port", std::string(999, 'x')}).portArgument.size(), 999u);
}

struct WireAzimuth {
    const char* typed;
    double sent;
};

class AzimuthOnTheWire : public ::testing::TestWithParam<WireAzimuth> {};

// The unit takes 0.0 to 359.9 with one decimal: what the user types is rounded to that first,
// then wrapped, so neither "-0.0" nor "360.0" ever goes out.
TEST_P(AzimuthOnTheWire, IsRoundedToOneDecimalThenWrappedIntoTheCircle) {
    // Both commands that take an azimuth must treat it alike, so every case runs through each.
    for (const char* command : {"goto", "sync"}) {
        Options options = runOptions({command, GetParam().typed});
        EXPECT_DOUBLE_EQ(options.azimuth, GetParam().sent) << command << " " << GetParam().typed;
        // EXPECT_DOUBLE_EQ holds 0.0 and -0.0 to be equal, so a negative zero shows only in the
        // sign bit.
        EXPECT_FALSE(std::signbit(options.azimuth)) << command << " " << GetParam().typed;
    }
}

// "359.95" rounds to 360.0 and then wraps to 0.0, while "359.94" rounds to 359.9 and stays.
// Wrapping first would leave 359.95 as it is, and rounding would then produce the 360.0 that must
// not go out.
INSTANTIATE_TEST_SUITE_P(Cases, AzimuthOnTheWire,
                         ::testing::Values(WireAzimuth{"-0", 0.0}, WireAzimuth{"-0.0", 0.0}, WireAzimuth{"360", 0.0},
                                           WireAzimuth{"359.95", 0.0}, WireAzimuth{"359.99", 0.0},
                                           WireAzimuth{"359.94", 359.9}, WireAzimuth{"0.04", 0.0},
                                           WireAzimuth{"0.05", 0.1}, WireAzimuth{"+90", 90.0},
                                           WireAzimuth{"123.45", 123.5}));

// The table is the one place a command is described: every row parses, is refused with a stray
// argument as its form says, has a handler and shows in --help.
TEST(CommandTable, EveryRowParsesIsListedAndHasAHandler) {
    const std::string usage = ArgumentParser::usage();
    for (const CommandSpec& spec : commandTable()) {
        EXPECT_NE(spec.run, nullptr) << spec.name;
        // The two spaces before and the one after tie the match to a listed entry, so a mention
        // inside other text or a longer form does not count.
        EXPECT_NE(usage.find(std::string("  ") + spec.usage + " "), std::string::npos) << spec.name;
        std::vector<std::string> arguments{spec.name};
        if (spec.argument == ArgumentForm::Azimuth) arguments.push_back("10");
        // The address is compared, so the parser must hand out the table's own row and not a copy
        // of it.
        EXPECT_EQ(runOptions(arguments).command, &spec);
        // One argument more than the form takes: none, the one azimuth, the one port name.
        arguments.resize(spec.argument == ArgumentForm::OptionalPortName ? 3 : arguments.size() + 1, "20");
        // A row without arguments has grown from one entry to two, an azimuth row from two to
        // three. A port row goes from one straight to three, since a single extra entry would be
        // its valid port name.
        EXPECT_EQ(ArgumentParser().parse(arguments).outcome, ParseResult::Outcome::Error) << spec.name;
    }
    for (const OptionSpec& spec : optionTable()) EXPECT_NE(usage.find(spec.name), std::string::npos) << spec.name;
}

}  // namespace
