// Whole runs of zorvictl in this process, through the same entry point as the program, with the
// simulator on a pseudo-terminal and the output captured.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "polltiming.h"
#include "zorvictlapp.h"

namespace {

std::string contents(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

struct RunOutput {
    int status = -1;
    std::string out;
    std::string err;
};

// The command line as a user gives it, with the built plug-in and a settings file of the test's
// own; the wire trace goes to `err` with the rest.
RunOutput runCommandLine(std::vector<std::string> arguments, const StopRequest& stop) {
    const std::string config = ::testing::TempDir() + "zorvictl-app-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
    std::remove(config.c_str());
    arguments.insert(arguments.begin(), {"--plugin", ZORVI_PLUGIN_PATH, "--config", config, "--trace"});
    ParseResult parsed = ArgumentParser().parse(arguments);
    RunOutput result;
    if (parsed.outcome != ParseResult::Outcome::Run) {
        ADD_FAILURE() << "refused: " << parsed.error;
        return result;
    }
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    result.status = runZorvictl(parsed.options, stop, out, err);
    result.out = contents(out);
    result.err = contents(err);
    return result;
}

struct StoppedCommand {
    const char* label;
    std::vector<std::string> arguments;
    std::string neverSent;   // on the wire, as the trace shows it; empty when the link sends it too
    std::string neverShown;  // in the output
};

// Ctrl-C while the link was under way: the link completes, the command is dropped, the link
// is closed again.
class StopDuringTheLink : public ::testing::TestWithParam<StoppedCommand> {};

TEST_P(StopDuringTheLink, SendsNothingOfTheCommandAndUnlinks) {
    ManualStop stop;
    stop.request();
    RunOutput run = runCommandLine(GetParam().arguments, stop);
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.out.find("linked\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("unlinked\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("interrupted before"), std::string::npos) << run.err;
    if (!GetParam().neverSent.empty()) {
        EXPECT_EQ(run.err.find(GetParam().neverSent), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.out.find(GetParam().neverShown), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StopDuringTheLink,
    ::testing::Values(StoppedCommand{"goto", {"goto", "90"}, "> GO ", "arrived"},
                      StoppedCommand{"sync", {"sync", "200"}, "> ANGLE K", "synced"},
                      StoppedCommand{"abort", {"abort"}, "> STOP", "stopped"},
                      StoppedCommand{"status", {"status"}, "", "elevation"},
                      StoppedCommand{"calibrate", {"calibrate"}, "> CALIBRATE", "calibrating the encoder"},
                      StoppedCommand{"demo", {"demo"}, "> GO ", "== info"}),
    [](const ::testing::TestParamInfo<StoppedCommand>& info) { return std::string(info.param.label); });

}  // namespace
