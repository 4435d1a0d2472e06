// The INDI driver under the real INDI programs: zorvi-sim on a pseudo-terminal (or TCP), indiserver
// running indi_zorvi_dome on a loopback port picked here, and indi_setprop, indi_getprop and
// indi_eval as the clients, as a user's scripts or Ekos would reach the dome.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "indiharness.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* Device = "Zorvi Dome";

std::string prop(const std::string& name) { return std::string(Device) + "." + name; }
// An indi_eval operand: "Zorvi Dome.NAME", quoted.
std::string operand(const std::string& name) { return "\"" + prop(name) + "\""; }

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

#ifdef ZORVI_INDI_MISSING
class IndiDome : public ::testing::Test {
protected:
    void SetUp() override { GTEST_SKIP() << ZORVI_INDI_MISSING; }
};
TEST_F(IndiDome, NeedsLibindiAndTheIndiPrograms) {}
#else

class IndiDome : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorvi-indi-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }

    void TearDown() override {
        chained_.reset();
        listener_.reset();
        server_.reset();
        sim_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void startSim(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), ZORVI_SIM_PROGRAM);
        ChildProcess::Options options;
        options.arguments = arguments;
        options.pipeStdin = true;
        options.pipeStdout = true;
        options.logFile = dir_ + "/sim.log";
        sim_ = std::make_unique<ChildProcess>(options);
        ASSERT_TRUE(sim_->started());
        unitPort_ = sim_->readLine(5000);
        ASSERT_FALSE(unitPort_.empty()) << "zorvi-sim printed no device path";
    }

    void control(const std::string& line) { ASSERT_TRUE(sim_->writeLine(line)) << line; }

    void startServer() {
        port_ = freeLoopbackPort();
        ChildProcess::Options options;
        // Every server gets a local socket of its own: the default one is shared machine-wide.
        options.arguments = {INDISERVER_PROGRAM, "-p", std::to_string(port_), "-u", dir_ + "/indi.sock",
                             ZORVI_INDI_DRIVER};
        options.environment = {{"XDG_CONFIG_HOME", dir_ + "/config"}, {"HOME", dir_}, {"ZORVI_WIRE_TRACE", ""}};
        options.logFile = dir_ + "/indiserver.log";
        server_ = std::make_unique<ChildProcess>(options);
        ASSERT_TRUE(server_->started());
        ASSERT_TRUE(waitForListener(port_, 5000)) << "indiserver does not listen on " << port_;
        // The driver defines its properties once the server has started it.
        ASSERT_TRUE(waitFor(operand("CONNECTION._STATE") + ">=0", 5));
        listener_ = std::make_unique<MessageListener>(port_);
        ASSERT_TRUE(listener_->connected());
    }

    void startAndConnect(const std::vector<std::string>& simArguments) {
        startSim(simArguments);
        startServer();
        connect(unitPort_);
    }

    void connect(const std::string& port) {
        ASSERT_TRUE(setprop("DEVICE_PORT.PORT=" + port));
        ASSERT_TRUE(setprop("CONNECTION.CONNECT=On"));
        ASSERT_TRUE(waitFor(operand("CONNECTION._STATE") + "==1 && " + operand("CONNECTION.CONNECT") + "==1", 10))
            << "no link to " << port << "; " << lastMessages();
    }

    bool setprop(const std::string& spec, int port = 0) {
        return runProgram({INDI_SETPROP_PROGRAM, "-p", std::to_string(port ? port : port_), prop(spec)}, 10).status ==
               0;
    }

    std::string getprop(const std::string& name, int port = 0) {
        std::string value =
            runProgram({INDI_GETPROP_PROGRAM, "-1", "-p", std::to_string(port ? port : port_), prop(name)}, 10).output;
        while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
        return value;
    }

    bool waitFor(const std::string& expression, int timeoutSeconds, int port = 0) {
        return runProgram({INDI_EVAL_PROGRAM, "-p", std::to_string(port ? port : port_), "-w", "-t",
                           std::to_string(timeoutSeconds), expression},
                          timeoutSeconds + 5)
                   .status == 0;
    }

    double azimuth(int port = 0) {
        const std::string text = getprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION", port);
        return text.empty() ? -1.0 : std::atof(text.c_str());
    }

    std::string settingsFile() {
        std::ifstream in(dir_ + "/config/zorvidome/ZorviDome.ini");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string lastMessages() {
        std::string text = "messages:";
        if (listener_)
            for (const std::string& message : listener_->messages()) text += "\n  " + message;
        return text;
    }

    std::string dir_;
    std::string unitPort_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> sim_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> chained_;
    std::unique_ptr<MessageListener> listener_;
};

TEST_F(IndiDome, ConnectsAndShowsTheUnitsAzimuthShutterAndStoredPositions) {
    startAndConnect({"--start", "42", "--home", "15", "--park", "200"});
    EXPECT_NEAR(azimuth(), 42.0, 0.05);
    EXPECT_EQ(getprop("DOME_SHUTTER.SHUTTER_CLOSE"), "On");
    // Nothing stored yet: the unit's own home and park azimuths are shown.
    EXPECT_NEAR(std::atof(getprop("ZORVI_AZIMUTHS.HOME_AZ").c_str()), 15.0, 0.05);
    EXPECT_NEAR(std::atof(getprop("ZORVI_AZIMUTHS.PARK_AZ").c_str()), 200.0, 0.05);
    // The port went to the plug-in's settings, where zorvictl finds it too.
    EXPECT_NE(settingsFile().find("PortName=" + unitPort_), std::string::npos) << settingsFile();
}

TEST_F(IndiDome, ALinkThatFailsIsAnAlertNamingTheHostCode) {
    startServer();
    // A port the settings file refuses is no port at all: the plug-in would keep the old one.
    ASSERT_TRUE(setprop("DEVICE_PORT.PORT=/dev/" + std::string(1200, 'x')));
    EXPECT_TRUE(waitFor(operand("DEVICE_PORT._STATE") + "==3", 5));
    EXPECT_NE(listener_->waitForMessage("not stored", 3000), "") << lastMessages();

    ASSERT_TRUE(setprop("DEVICE_PORT.PORT=" + dir_ + "/no-such-port"));
    ASSERT_TRUE(setprop("CONNECTION.CONNECT=On"));
    EXPECT_TRUE(waitFor(operand("CONNECTION._STATE") + "==3", 5));
    EXPECT_EQ(getprop("CONNECTION.DISCONNECT"), "On");
    EXPECT_NE(listener_->waitForMessage("host code 200", 3000), "") << lastMessages();
}

struct GotoCase {
    const char* name;
    double start;
    double target;
    const char* timeScale;
};

class IndiDomeGoto : public IndiDome, public ::testing::WithParamInterface<GotoCase> {};

TEST_P(IndiDomeGoto, IsBusyThenOkAtTheTargetTurningTheShortWay) {
    const GotoCase& c = GetParam();
    startAndConnect({"--start", std::to_string(c.start), "--time-scale", c.timeScale});
    const double start = c.start;
    const auto begun = Clock::now();
    ASSERT_TRUE(setprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=" + std::to_string(c.target)));
    std::vector<double> seen;
    std::string state = getprop("ABS_DOME_POSITION._STATE");
    EXPECT_EQ(state, "Busy");
    while (state == "Busy" && seconds(begun) < 30) {
        seen.push_back(azimuth());
        state = getprop("ABS_DOME_POSITION._STATE");
    }
    const double took = seconds(begun);
    EXPECT_EQ(state, "Ok") << lastMessages();
    EXPECT_NEAR(azimuth(), c.target, 0.5);
    EXPECT_GE(seen.size(), 2u) << "the motion was not watched";
    // Every azimuth on the way lies between start and target the short way round.
    const double span = std::fmod(c.target - start + 540.0, 360.0) - 180.0;
    for (double az : seen) {
        const double along = std::fmod(az - start + 540.0, 360.0) - 180.0;
        EXPECT_GE(along * (span < 0 ? -1 : 1), -0.5) << "azimuth " << az;
        EXPECT_LE(std::fabs(along), std::fabs(span) + 0.5) << "azimuth " << az;
    }
    EXPECT_NE(listener_->waitForMessage("Arrived at azimuth", 2000), "");
    std::cout << "goto " << start << " -> " << c.target << " at time scale " << c.timeScale << ": "
              << "indi_setprop to Ok in " << took << " s\n";
    RecordProperty("seconds_to_ok", std::to_string(took));
}

INSTANTIATE_TEST_SUITE_P(Turns, IndiDomeGoto,
                         ::testing::Values(GotoCase{"East", 0.0, 90.0, "10"},
                                           GotoCase{"AcrossNorth", 350.0, 10.0, "2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndiDome, OpensAndClosesTheShutter) {
    startAndConnect({"--time-scale", "10"});
    ASSERT_TRUE(setprop("DOME_SHUTTER.SHUTTER_OPEN=On"));
    EXPECT_EQ(getprop("DOME_SHUTTER._STATE"), "Busy");
    EXPECT_TRUE(waitFor(operand("DOME_SHUTTER._STATE") + "==1 && " + operand("DOME_SHUTTER.SHUTTER_OPEN") + "==1", 10));
    ASSERT_TRUE(setprop("DOME_SHUTTER.SHUTTER_CLOSE=On"));
    EXPECT_EQ(getprop("DOME_SHUTTER._STATE"), "Busy");
    EXPECT_TRUE(
        waitFor(operand("DOME_SHUTTER._STATE") + "==1 && " + operand("DOME_SHUTTER.SHUTTER_CLOSE") + "==1", 10));
}

TEST_F(IndiDome, ParksClosingTheShutterAndUnparksOpeningIt) {
    startAndConnect({"--time-scale", "10", "--shutter-open", "--park", "120"});
    ASSERT_TRUE(setprop("DOME_PARK.PARK=On"));
    EXPECT_EQ(getprop("DOME_PARK._STATE"), "Busy");
    ASSERT_TRUE(waitFor(operand("DOME_PARK._STATE") + "==1 && " + operand("DOME_PARK.PARK") + "==1", 20))
        << lastMessages();
    EXPECT_NEAR(azimuth(), 120.0, 1.0);
    EXPECT_TRUE(
        waitFor(operand("DOME_SHUTTER._STATE") + "==1 && " + operand("DOME_SHUTTER.SHUTTER_CLOSE") + "==1", 10));

    ASSERT_TRUE(setprop("DOME_PARK.UNPARK=On"));
    ASSERT_TRUE(waitFor(operand("DOME_PARK._STATE") + "==1 && " + operand("DOME_PARK.UNPARK") + "==1", 10));
    EXPECT_TRUE(waitFor(operand("DOME_SHUTTER._STATE") + "==1 && " + operand("DOME_SHUTTER.SHUTTER_OPEN") + "==1", 10));
}

TEST_F(IndiDome, FindsHome) {
    startAndConnect({"--time-scale", "10", "--start", "100", "--home", "30"});
    ASSERT_TRUE(setprop("DOME_HOME.FIND_HOME=On"));
    EXPECT_EQ(getprop("DOME_HOME._STATE"), "Busy");
    EXPECT_TRUE(waitFor(operand("DOME_HOME._STATE") + "==1", 15)) << lastMessages();
    EXPECT_NEAR(azimuth(), 30.0, 1.0);
}

TEST_F(IndiDome, SyncDeclaresTheAzimuth) {
    startAndConnect({"--start", "10"});
    ASSERT_TRUE(setprop("DOME_SYNC.DOME_SYNC_VALUE=200"));
    EXPECT_TRUE(waitFor("abs(" + operand("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION") + "-200)<0.1", 5));
    EXPECT_EQ(getprop("DOME_SYNC._STATE"), "Ok");
}

TEST_F(IndiDome, AbortStopsAGotoWhereItIs) {
    startAndConnect({"--time-scale", "2"});
    ASSERT_TRUE(setprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=180"));
    ASSERT_TRUE(waitFor(operand("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION") + ">5", 5));
    ASSERT_TRUE(setprop("DOME_ABORT_MOTION.ABORT=On"));
    EXPECT_TRUE(waitFor(operand("ABS_DOME_POSITION._STATE") + "!=2", 3));
    EXPECT_NE(getprop("ABS_DOME_POSITION._STATE"), "Ok");
    const double stopped = azimuth();
    EXPECT_GT(stopped, 5.0);
    EXPECT_LT(stopped, 90.0);
    usleep(1500000);
    EXPECT_NEAR(azimuth(), stopped, 0.2) << "the dome still turns";
}

TEST_F(IndiDome, TheMotionButtonsTurnTheDomeUntilStopped) {
    startAndConnect({"--time-scale", "2", "--start", "300"});
    ASSERT_TRUE(setprop("DOME_MOTION.DOME_CCW=On"));
    EXPECT_EQ(getprop("DOME_MOTION._STATE"), "Busy") << lastMessages();
    ASSERT_TRUE(waitFor(operand("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION") + "<290", 5));
    ASSERT_TRUE(setprop("DOME_MOTION.DOME_CCW=Off"));
    EXPECT_TRUE(waitFor(operand("DOME_MOTION._STATE") + "!=2", 3)) << lastMessages();
    const double stopped = azimuth();
    EXPECT_LT(stopped, 290.0);
    EXPECT_GT(stopped, 200.0);
    usleep(1000000);
    EXPECT_NEAR(azimuth(), stopped, 0.2) << "the dome still turns";
}

TEST_F(IndiDome, ASilentUnitIsAnAlertWithinTheReplyTimeOutAndTheDriverRecovers) {
    startAndConnect({"--time-scale", "1"});
    ASSERT_TRUE(setprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=170"));
    ASSERT_EQ(getprop("ABS_DOME_POSITION._STATE"), "Busy");
    control("silent on");
    const auto silenced = Clock::now();
    ASSERT_TRUE(waitFor(operand("ABS_DOME_POSITION._STATE") + "==3", 12));
    const double took = seconds(silenced);
    // The 5 s reply time-out, one poll and the clients' own start-up; not one time-out per exchange.
    EXPECT_LT(took, 7.5);
    EXPECT_GT(took, 4.0);
    const std::string message = listener_->waitForMessage("Goto 170.0 failed", 2000);
    EXPECT_NE(message.find("5 s reply time-out"), std::string::npos) << lastMessages();
    EXPECT_EQ(getprop("CONNECTION.CONNECT"), "On");

    control("silent off");
    ASSERT_NE(listener_->waitForMessage("The unit answers again", 12000), "") << lastMessages();
    ASSERT_TRUE(setprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=20"));
    EXPECT_TRUE(waitFor(operand("ABS_DOME_POSITION._STATE") + "==1", 30)) << lastMessages();
    EXPECT_NEAR(azimuth(), 20.0, 0.5);
}

TEST_F(IndiDome, AVanishingPortIsAnAlertAndADisconnectAndANewLinkWorks) {
    startAndConnect({"--time-scale", "2"});
    ASSERT_TRUE(setprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=120"));
    control("vanish");
    EXPECT_TRUE(waitFor(operand("CONNECTION._STATE") + "==3 && " + operand("CONNECTION.DISCONNECT") + "==1", 7));
    EXPECT_NE(listener_->waitForMessage("went away", 2000), "") << lastMessages();

    sim_.reset();
    startSim({"--start", "33"});
    connect(unitPort_);
    EXPECT_NEAR(azimuth(), 33.0, 0.05);
}

TEST_F(IndiDome, ARefusedCommandIsAnAlertNamingTheHostCodeNeverOk) {
    startAndConnect({"--no-shutter"});
    ASSERT_TRUE(setprop("DOME_SHUTTER.SHUTTER_OPEN=On"));
    EXPECT_TRUE(waitFor(operand("DOME_SHUTTER._STATE") + "==3", 5));
    EXPECT_NE(listener_->waitForMessage("host code 206: a command failed", 3000), "") << lastMessages();
    usleep(1200000);
    EXPECT_EQ(getprop("DOME_SHUTTER._STATE"), "Alert") << "the idle poll covered the Alert";
}

TEST_F(IndiDome, HomeParkAndEventLogAreStoredWithThePluginsSettingsAndReachTheUnit) {
    startAndConnect({"--time-scale", "10"});
    ASSERT_TRUE(setprop("ZORVI_AZIMUTHS.HOME_AZ=40;PARK_AZ=250"));
    EXPECT_TRUE(waitFor(operand("ZORVI_AZIMUTHS._STATE") + "==1", 5)) << lastMessages();
    ASSERT_TRUE(setprop("ZORVI_EVENT_LOG.EVENT_LOG_ON=On"));
    EXPECT_TRUE(waitFor(operand("ZORVI_EVENT_LOG._STATE") + "==1", 5));
    const std::string stored = settingsFile();
    EXPECT_NE(stored.find("HomeAzimuth=40"), std::string::npos) << stored;
    EXPECT_NE(stored.find("ParkAzimuth=250"), std::string::npos) << stored;
    EXPECT_NE(stored.find("LogEvents=1"), std::string::npos) << stored;

    // The unit took the park azimuth, and the plug-in's event log reaches the client.
    ASSERT_TRUE(setprop("DOME_PARK.PARK=On"));
    ASSERT_TRUE(waitFor(operand("DOME_PARK._STATE") + "==1", 20)) << lastMessages();
    EXPECT_NEAR(azimuth(), 250.0, 1.0);
    EXPECT_NE(listener_->waitForMessage("Shutter Closed", 3000), "") << lastMessages();
}

TEST_F(IndiDome, StoredAzimuthsAreGivenToAUnitThatHoldsOthers) {
    startSim({"--home", "0", "--park", "180"});
    startServer();
    // Stored while no unit was linked.
    ASSERT_TRUE(setprop("ZORVI_AZIMUTHS.HOME_AZ=12;PARK_AZ=300"));
    ASSERT_TRUE(waitFor(operand("ZORVI_AZIMUTHS._STATE") + "==1", 5));
    connect(unitPort_);
    EXPECT_NE(listener_->waitForMessage("sending the stored 12.0 and 300.0", 3000), "") << lastMessages();
    EXPECT_EQ(getprop("ZORVI_AZIMUTHS._STATE"), "Ok");
}

TEST_F(IndiDome, AChainedServerDrivesTheDomeRemotely) {
    startAndConnect({"--time-scale", "10"});
    const int remote = freeLoopbackPort();
    ChildProcess::Options options;
    options.arguments = {INDISERVER_PROGRAM,     "-p",
                         std::to_string(remote), "-u",
                         dir_ + "/chained.sock", std::string(Device) + "@localhost:" + std::to_string(port_)};
    options.logFile = dir_ + "/chained.log";
    chained_ = std::make_unique<ChildProcess>(options);
    ASSERT_TRUE(waitForListener(remote, 5000));
    ASSERT_TRUE(waitFor(operand("CONNECTION.CONNECT") + "==1", 5, remote));
    ASSERT_TRUE(setprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=90", remote));
    EXPECT_TRUE(waitFor(operand("ABS_DOME_POSITION._STATE") + "==1", 15, remote));
    EXPECT_NEAR(azimuth(remote), 90.0, 0.5);
    EXPECT_NEAR(azimuth(), 90.0, 0.5);
}

// The same driver, the unit behind a network serial server.
TEST_F(IndiDome, DrivesAUnitOverTcpAndLinksAgainAfterADroppedConnection) {
    const ClientRun help = runProgram({ZORVI_SIM_PROGRAM, "--help"}, 5);
    if (help.output.find("--listen") == std::string::npos)
        GTEST_SKIP() << "zorvi-sim --listen and the serial service's tcp:// ports have not landed yet";
    startSim({"--listen", "127.0.0.1:0", "--time-scale", "10"});
    ASSERT_EQ(unitPort_.rfind("tcp://127.0.0.1:", 0), 0u) << unitPort_;
    startServer();
    connect(unitPort_);
    ASSERT_TRUE(setprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=90"));
    EXPECT_TRUE(waitFor(operand("ABS_DOME_POSITION._STATE") + "==1", 15)) << lastMessages();
    EXPECT_NEAR(azimuth(), 90.0, 0.5);
    ASSERT_TRUE(setprop("DOME_SHUTTER.SHUTTER_OPEN=On"));
    EXPECT_TRUE(waitFor(operand("DOME_SHUTTER._STATE") + "==1 && " + operand("DOME_SHUTTER.SHUTTER_OPEN") + "==1", 10));

    ASSERT_TRUE(setprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=300"));
    ASSERT_EQ(getprop("ABS_DOME_POSITION._STATE"), "Busy");
    control("drop");
    const auto dropped = Clock::now();
    EXPECT_TRUE(waitFor(operand("CONNECTION._STATE") + "==3 && " + operand("CONNECTION.DISCONNECT") + "==1", 8));
    const double noticed = seconds(dropped);
    EXPECT_LT(noticed, 6.0) << "not within the 5 s reply time-out";
    std::cout << "dropped connection reported after " << noticed << " s\n";
    EXPECT_NE(listener_->waitForMessage("Goto 300.0 failed", 2000), "") << lastMessages();

    connect(unitPort_);
    ASSERT_TRUE(setprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=300"));
    EXPECT_TRUE(waitFor(operand("ABS_DOME_POSITION._STATE") + "==1", 15)) << lastMessages();
    EXPECT_NEAR(azimuth(), 300.0, 0.5);
}

#endif

}  // namespace
