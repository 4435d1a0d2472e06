// The zorvictl program as a separate process, told to stop the way a user, a shell or a dropped
// session tells it (real signals), and with outputs that refuse what it writes (a full device,
// a closed descriptor). The unit is the simulator on a pseudo-terminal served from this process,
// which keeps what it was sent and when.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/faults.h"
#include "sim/ptyserver.h"
#include "tests/support/scratchfolder.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// In a folder of this test run's own: fixed names in the shared temporary folder would meet the
// files of another user's run, or of another build running the same test.
std::string scratchPath(const std::string& what) {
    static const ScratchFolder folder("zorvictl-process");
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        if (c == '/') c = '-';
    return (folder.path() / (name + "-" + what)).string();
}

// The simulated unit, turning in real time sped up five times, on a pseudo-terminal.
class UnitOnPty {
public:
    struct Heard {
        Clock::time_point at;
        std::string command;
    };

    UnitOnPty() {
        zorvisim::PtyOptions options;
        options.onExchange = [this](const std::string& command, const std::string&) {
            std::lock_guard<std::mutex> lock(mutex);
            heard.push_back({Clock::now(), command});
        };
        server = std::make_unique<zorvisim::PtyServer>(model, options);
    }
    ~UnitOnPty() { server->stop(); }

    std::string start() {
        std::string path, error;
        EXPECT_TRUE(server->start(path, error)) << error;
        return path;
    }

    std::vector<Heard> commands() {
        std::lock_guard<std::mutex> lock(mutex);
        return heard;
    }
    // When `command` was first heard, from the `from`th command on; none when it was not.
    std::optional<Clock::time_point> heardAt(const std::string& command, std::size_t from = 0) {
        const std::vector<Heard> all = commands();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].command == command) return all[i].at;
        return std::nullopt;
    }

    // Waits until `command` was heard and then `polls` completion polls after it, and the line has
    // been quiet for a moment since: the program is then in its wait before the next poll.
    bool waitBetweenPolls(const std::string& command, int polls) {
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::vector<Heard> all = commands();
            int seen = -1;
            for (const Heard& h : all) {
                if (h.command == command) seen = 0;
                if (seen >= 0 && h.command == "MSTATE") ++seen;
            }
            if (seen >= polls && Clock::now() - all.back().at > std::chrono::milliseconds(30)) return true;
        }
        return false;
    }

    zorvisim::ScaledClock clock{5.0};
    zorvisim::DomeConfig config;
    zorvisim::DomeModel model{config, clock};

private:
    std::unique_ptr<zorvisim::PtyServer> server;
    std::mutex mutex;
    std::vector<Heard> heard;
};

enum class Stream {
    File,
    Full,
    Closed
};

struct Ended {
    bool exited = false;
    int status = -1;  // the exit status, or the signal that ended it
};

// One zorvictl process with its standard output and error in files (or on /dev/full, or closed).
class ZorvictlProcess {
public:
    ZorvictlProcess(std::vector<std::string> arguments, Stream out = Stream::File, Stream err = Stream::File)
        : outPath(scratchPath("out")), errPath(scratchPath("err")), configPath(scratchPath("config.ini")) {
        std::remove(configPath.c_str());
        arguments.insert(arguments.begin(), {"--plugin", ZORVI_PLUGIN_PATH, "--config", configPath});
        std::vector<char*> argv{const_cast<char*>(ZORVICTL_PROGRAM)};
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            redirect(STDOUT_FILENO, out, outPath);
            redirect(STDERR_FILENO, err, errPath);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~ZorvictlProcess() {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::remove(configPath.c_str());
    }

    void signal(int number) { kill(pid, number); }

    Ended wait(double seconds = 30.0) {
        const Clock::time_point giveUp =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        int raw = 0;
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (Clock::now() > giveUp) {
                ADD_FAILURE() << "zorvictl did not end";
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        reaped = true;
        return WIFEXITED(raw) ? Ended{true, WEXITSTATUS(raw)} : Ended{false, WTERMSIG(raw)};
    }

    std::string out() const { return readFile(outPath); }
    std::string err() const { return readFile(errPath); }

private:
    static void redirect(int fd, Stream stream, const std::string& path) {
        if (stream == Stream::Closed) {
            close(fd);
            return;
        }
        const int file = stream == Stream::Full ? open("/dev/full", O_WRONLY)
                                                : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, fd);
        close(file);
    }

    std::string outPath, errPath, configPath;
    pid_t pid = -1;
    bool reaped = false;
};

class SignalledGoto : public ::testing::Test {
protected:
    void SetUp() override { port = unit.start(); }

    std::unique_ptr<ZorvictlProcess> startGoto() {
        auto process = std::make_unique<ZorvictlProcess>(std::vector<std::string>{"--port", port, "goto", "170"});
        EXPECT_TRUE(unit.waitBetweenPolls("GO 170.0", 2)) << process->err();
        return process;
    }

    // Waits for the goto to end; it must have exited, not been killed by a signal, with `status`.
    // Its standard error, then.
    static std::string expectExitStatus(ZorvictlProcess& zorvictl, int status) {
        const Ended ended = zorvictl.wait();
        std::string err = zorvictl.err();
        EXPECT_TRUE(ended.exited) << "ended by signal " << ended.status << "\n" << err;
        EXPECT_EQ(ended.status, status) << err;
        return err;
    }

    UnitOnPty unit;
    std::string port;
};

TEST_F(SignalledGoto, TwoCtrlCs50MsApartStillStopTheDomeAndTheStopIsConfirmed) {
    auto zorvictl = startGoto();
    zorvictl->signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    zorvictl->signal(SIGINT);
    const std::string err = expectExitStatus(*zorvictl, 130);
    EXPECT_TRUE(unit.heardAt("STOP")) << "no STOP reached the unit";
    EXPECT_FALSE(unit.model.moving());
    EXPECT_THAT(err, HasSubstr("interrupted during goto 170.0; the dome was stopped at azimuth"));
    EXPECT_THAT(err, Not(HasSubstr("WARNING")));
}

// Every stop signal is the same orderly stop, and the wait for the next poll ends at the signal,
// not half a second later: the STOP is on the wire well before the next poll was due.
class OneStopSignal : public SignalledGoto, public ::testing::WithParamInterface<int> {};

TEST_P(OneStopSignal, StopsTheDomeAtOnceAndEndsInterrupted) {
    auto zorvictl = startGoto();
    const Clock::time_point signalled = Clock::now();
    zorvictl->signal(GetParam());
    const std::string err = expectExitStatus(*zorvictl, 130);
    const std::optional<Clock::time_point> stop = unit.heardAt("STOP");
    ASSERT_TRUE(stop) << "no STOP reached the unit\n" << err;
    EXPECT_LT(std::chrono::duration<double>(*stop - signalled).count(), 0.4);
    EXPECT_THAT(err, HasSubstr("the dome was stopped at azimuth"));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, OneStopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP), [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param == SIGINT ? "Sigint" : info.param == SIGTERM ? "Sigterm" : "Sighup");
    });

// A unit that does not stop: one that answers STOP with "E", and one fallen silent, whose STOP
// exchange then runs its whole reply time-out. A second Ctrl-C a second on, in the middle of that,
// ends neither the exchange nor the run before it has said the dome may still be moving.
struct UnstoppableUnit {
    const char* label;
    bool silent;  // else it refuses
    const char* says;
};

class UnstoppedGoto : public SignalledGoto, public ::testing::WithParamInterface<UnstoppableUnit> {};

TEST_P(UnstoppedGoto, GetsTheStopAndTheWarningWhateverTheSignalsSay) {
    auto zorvictl = startGoto();
    if (GetParam().silent)
        unit.model.setSilent(zorvisim::untilCleared);
    else
        unit.model.setRefuseStop(zorvisim::untilCleared);
    zorvictl->signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    zorvictl->signal(SIGINT);
    const std::string err = expectExitStatus(*zorvictl, 5);
    EXPECT_THAT(err, HasSubstr(GetParam().says));
    EXPECT_THAT(err, HasSubstr("THE DOME MAY STILL BE MOVING"));
    unit.model.setSilent(0);
    unit.model.setRefuseStop(0);
}

INSTANTIATE_TEST_SUITE_P(Signals, UnstoppedGoto,
                         ::testing::Values(UnstoppableUnit{"Refusing", false, "the unit refused STOP"},
                                           UnstoppableUnit{"Silent", true, "STOP got no answer"}),
                         [](const ::testing::TestParamInfo<UnstoppableUnit>& info) {
                             return std::string(info.param.label);
                         });

// Line noise in every reply is no reading, whatever the format.
TEST_F(SignalledGoto, StatusOverANoisyLineFailsAndShowsNoAzimuth) {
    unit.model.setGarbage(zorvisim::untilCleared);
    ZorvictlProcess zorvictl({"--format=json", "--port", port, "status"});
    const Ended ended = zorvictl.wait();
    EXPECT_TRUE(ended.exited);
    EXPECT_NE(ended.status, 0);
    EXPECT_THAT(zorvictl.out(), Not(HasSubstr("\"kind\":\"status\"")));
    EXPECT_THAT(zorvictl.out(), Not(HasSubstr("\"azimuth\":0.0")));
    EXPECT_THAT(zorvictl.out(), HasSubstr("{\"kind\":\"error\""));
}

// Output that cannot be written ends the run, nonzero, saying so where it still can; a motion
// under way then is stopped (or never started).
struct RefusedOutput {
    const char* label;
    std::vector<std::string> arguments;
    Stream out;
    Stream err;
    const char* says;  // on whichever stream still works
    bool saidOnOut;    // else on err
};

class OutputRefused : public ::testing::TestWithParam<RefusedOutput> {};

TEST_P(OutputRefused, EndsTheRunNonzeroAndLeavesNoMotionGoing) {
    const RefusedOutput& c = GetParam();
    ZorvictlProcess zorvictl(c.arguments, c.out, c.err);
    const Ended ended = zorvictl.wait();
    const std::string said = c.saidOnOut ? zorvictl.out() : zorvictl.err();
    EXPECT_TRUE(ended.exited) << "ended by signal " << ended.status;
    EXPECT_EQ(ended.status, 6) << said;
    EXPECT_THAT(said, HasSubstr(c.says));
    // The trace is on stderr where that works: a motion sent is a motion stopped.
    const std::string err = zorvictl.err();
    for (const char* start : {"> GO ", "> OPEN"}) {
        if (const std::size_t at = err.find(start); at != std::string::npos) {
            EXPECT_NE(err.find("> STOP", at), std::string::npos) << err;
        }
    }
}

// A goto of 90 degrees takes 1.8 s at this speed: several polls, each with its progress line.
std::vector<std::string> withSimulator(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--simulate", "--time-scale", "10", "--trace"});
    return arguments;
}

std::vector<RefusedOutput> refusedOutputs() {
    const std::vector<std::pair<const char*, std::vector<std::string>>> commands{
        {"JsonStatus", withSimulator({"--format=json", "status"})},
        {"Info", withSimulator({"info"})},
        {"Goto", withSimulator({"goto", "90"})},
        {"JsonGoto", withSimulator({"--format=json", "goto", "90"})},
        {"Port", {"port"}},
        {"Version", {"--version"}},
        {"Help", {"--help"}},
    };
    std::vector<RefusedOutput> cases;
    for (const auto& [label, arguments] : commands) {
        cases.push_back({label, arguments, Stream::Full, Stream::File, "cannot write standard output", false});
        cases.push_back({label, arguments, Stream::Closed, Stream::File, "standard output is closed", false});
    }
    cases.push_back({"LogFileFull", withSimulator({"--log", "/dev/full", "open"}), Stream::File, Stream::File,
                     "cannot write the event log /dev/full: No space left on device", false});
    cases.push_back({"StderrFullJsonStatus", withSimulator({"--format=json", "status"}), Stream::File, Stream::Full,
                     "cannot write standard error", true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputRefused, ::testing::ValuesIn(refusedOutputs()),
                         [](const ::testing::TestParamInfo<RefusedOutput>& info) {
                             const char* stream = info.param.out == Stream::Full     ? "ToDevFull"
                                                  : info.param.out == Stream::Closed ? "ToClosedStdout"
                                                                                     : "";
                             return std::string(info.param.label) + stream;
                         });

}  // namespace
