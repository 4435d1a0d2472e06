// The INDI driver under the real INDI programs: zorvi-sim on a pseudo-terminal (or TCP), indiserver
// running indi_zorvi_dome on a loopback port picked here, and indi_setprop, indi_getprop and
// indi_eval as the clients, as a user's scripts or Ekos would reach the dome.
#include <gtest/gtest.h>

#include <signal.h>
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

#include "tests/indi/indiharness.h"
#include "tests/support/chattypty.h"
#include "tests/support/scratchfolder.h"

namespace {

#ifdef ZORVI_INDI_MISSING
class IndiDome : public ::testing::Test {
protected:
    void SetUp() override { GTEST_SKIP() << ZORVI_INDI_MISSING; }
};
TEST_F(IndiDome, NeedsLibindiAndTheIndiPrograms) {}
#else

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* Device = "Zorvi Dome";

// How long a wait for what must happen anyway (a program starting, a motion ending, a request
// taken) may last on a slow, loaded machine under the sanitizers. Nothing proven here depends on
// it being short: the bounds a test proves are measured from the listener's arrival times.
constexpr int Patience = 30;
constexpr int PatienceMs = Patience * 1000;

std::string prop(const std::string& name) { return std::string(Device) + "." + name; }
// An indi_eval operand: "Zorvi Dome.NAME", quoted.
std::string operand(const std::string& name) { return "\"" + prop(name) + "\""; }

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }
double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Waits until the program listens on 127.0.0.1:port; false as soon as it has ended (the port was
// taken after we picked it) or after waitMs.
bool waitForServer(ChildProcess& server, int port, int waitMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    while (Clock::now() < end) {
        if (!server.running()) return false;
        if (waitForListener(port, 100)) return server.running();
    }
    return false;
}

// An INDI server on a loopback port picked here. Between our pick and the server's bind another
// program may take the port; the server then ends at once and another port is tried.
std::unique_ptr<ChildProcess> startIndiServer(ChildProcess::Options options, const std::vector<std::string>& drivers,
                                              int& port) {
    const std::vector<std::string> base = options.arguments;
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = freeLoopbackPort();
        options.arguments = base;
        options.arguments.insert(options.arguments.end(), {"-p", std::to_string(port)});
        options.arguments.insert(options.arguments.end(), drivers.begin(), drivers.end());
        auto server = std::make_unique<ChildProcess>(options);
        if (server->started() && waitForServer(*server, port, PatienceMs)) return server;
    }
    return nullptr;
}

class IndiDome : public ::testing::Test {
protected:
    // The programs end before their folder goes with the fixture.
    void TearDown() override {
        chained.reset();
        listener.reset();
        server.reset();
        sim.reset();
    }

    void startSim(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), ZORVI_SIM_PROGRAM);
        ChildProcess::Options options;
        options.arguments = arguments;
        options.pipeStdin = true;
        options.pipeStdout = true;
        options.logFile = dir + "/sim.log";
        sim = std::make_unique<ChildProcess>(options);
        ASSERT_TRUE(sim->started());
        unitPort = sim->readLine(PatienceMs);
        ASSERT_FALSE(unitPort.empty()) << "zorvi-sim printed no device path";
    }

    void control(const std::string& line) { ASSERT_TRUE(sim->writeLine(line)) << line; }

    void startServer() {
        ChildProcess::Options options;
        // Every server gets a local socket of its own: the default one is shared machine-wide.
        options.arguments = {INDISERVER_PROGRAM, "-u", dir + "/indi.sock"};
        options.environment = {{"XDG_CONFIG_HOME", dir + "/config"}, {"HOME", dir}, {"ZORVI_WIRE_TRACE", ""}};
        options.logFile = dir + "/indiserver.log";
        server = startIndiServer(options, {driverProgram}, serverPort);
        ASSERT_TRUE(server) << "indiserver does not listen";
        // The driver defines its properties once the server has started it.
        ASSERT_TRUE(waitFor(operand("CONNECTION._STATE") + ">=0", Patience));
        listener = std::make_unique<MessageListener>(serverPort);
        ASSERT_TRUE(listener->connected());
    }

    void startAndConnect(const std::vector<std::string>& simArguments) {
        startSim(simArguments);
        startServer();
        connect(unitPort);
    }

    void connect(const std::string& port) {
        ASSERT_TRUE(setprop("DEVICE_PORT.PORT=" + port));
        ASSERT_TRUE(setprop("CONNECTION.CONNECT=On"));
        ASSERT_TRUE(waitFor(operand("CONNECTION._STATE") + "==1 && " + operand("CONNECTION.CONNECT") + "==1", Patience))
            << "no link to " << port << "; " << lastMessages();
    }

    // The clients wait 2 s for the driver by default; the driver answers nobody while an exchange
    // with a silent unit waits out its 5 s reply time-out, and a loaded machine is slower still.
    bool setprop(const std::string& spec, int port = 0) {
        return runProgram({INDI_SETPROP_PROGRAM, "-t", std::to_string(Patience), "-p",
                           std::to_string(port ? port : serverPort), prop(spec)},
                          Patience + 5)
                   .status == 0;
    }

    std::string getprop(const std::string& name, int port = 0) {
        std::string value = runProgram({INDI_GETPROP_PROGRAM, "-1", "-t", std::to_string(Patience), "-p",
                                        std::to_string(port ? port : serverPort), prop(name)},
                                       Patience + 5)
                                .output;
        while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
        return value;
    }

    bool waitFor(const std::string& expression, int timeoutSeconds, int port = 0) {
        return runProgram({INDI_EVAL_PROGRAM, "-p", std::to_string(port ? port : serverPort), "-w", "-t",
                           std::to_string(timeoutSeconds), expression},
                          timeoutSeconds + 5)
                   .status == 0;
    }

    double azimuth(int port = 0) {
        const std::string text = getprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION", port);
        return text.empty() ? -1.0 : std::atof(text.c_str());
    }

    std::string settingsFile() { return fileText(dir + "/config/zorvidome/ZorviDome.ini"); }
    // What the simulator heard and answered, for a simulator started with --verbose.
    std::string simLog() { return fileText(dir + "/sim.log"); }

    static std::string fileText(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Sets `spec` and waits until the listener has seen `property` go Busy: the request was taken.
    // A client run after indi_setprop may be answered before the driver has read the request, and a
    // short motion may be over before it asks, so only the listener sees every Busy.
    bool setpropGoesBusy(const std::string& spec, const std::string& property, long* busy = nullptr) {
        const std::size_t from = listener->mark();
        if (!setprop(spec)) return false;
        const long at = listener->waitForState(property, "Busy", from, PatienceMs);
        if (busy != nullptr) *busy = at;
        return at >= 0;
    }

    std::string lastMessages() {
        std::string text = "messages:";
        if (listener)
            for (const std::string& message : listener->messages()) text += "\n  " + message;
        return text;
    }

    // In /tmp whatever TMPDIR says: the server's socket is made in it, and a socket's path is
    // short.
    ScratchFolder scratch{"zorvi-indi", "/tmp"};
    std::string dir = scratch.path().string();
    std::string driverProgram = ZORVI_INDI_DRIVER;
    std::string unitPort;
    int serverPort = 0;
    std::unique_ptr<ChildProcess> sim;
    std::unique_ptr<ChildProcess> server;
    std::unique_ptr<ChildProcess> chained;
    std::unique_ptr<MessageListener> listener;
};

TEST_F(IndiDome, ConnectsAndShowsTheUnitsAzimuthShutterAndStoredPositions) {
    startAndConnect({"--start", "42", "--home", "15", "--park", "200"});
    EXPECT_NEAR(azimuth(), 42.0, 0.05);
    EXPECT_EQ(getprop("DOME_SHUTTER.SHUTTER_CLOSE"), "On");
    // Nothing stored yet: the unit's own home and park azimuths are shown.
    EXPECT_NEAR(std::atof(getprop("ZORVI_AZIMUTHS.HOME_AZ").c_str()), 15.0, 0.05);
    EXPECT_NEAR(std::atof(getprop("ZORVI_AZIMUTHS.PARK_AZ").c_str()), 200.0, 0.05);
    // The port went to the plug-in's settings, where zorvictl finds it too.
    EXPECT_NE(settingsFile().find("PortName=" + unitPort), std::string::npos) << settingsFile();
}

TEST_F(IndiDome, ALinkThatFailsIsAnAlertNamingTheHostCode) {
    startServer();
    // A port the settings file refuses is no port at all: the plug-in would keep the old one.
    ASSERT_TRUE(setprop("DEVICE_PORT.PORT=/dev/" + std::string(1200, 'x')));
    EXPECT_TRUE(waitFor(operand("DEVICE_PORT._STATE") + "==3", Patience));
    EXPECT_NE(listener->waitForMessage("not stored", PatienceMs), "") << lastMessages();

    ASSERT_TRUE(setprop("DEVICE_PORT.PORT=" + dir + "/no-such-port"));
    ASSERT_TRUE(setprop("CONNECTION.CONNECT=On"));
    EXPECT_TRUE(waitFor(operand("CONNECTION._STATE") + "==3", Patience));
    EXPECT_EQ(getprop("CONNECTION.DISCONNECT"), "On");
    EXPECT_NE(listener->waitForMessage("host code 200", PatienceMs), "") << lastMessages();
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
    long busy = -1;
    ASSERT_TRUE(setpropGoesBusy("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=" + std::to_string(c.target),
                                "ABS_DOME_POSITION", &busy))
        << lastMessages();
    std::vector<double> seen;
    long ended = -1;
    while ((ended = listener->waitForStateOtherThan("ABS_DOME_POSITION", "Busy", busy + 1, 0)) < 0 &&
           seconds(begun) < 2 * Patience)
        seen.push_back(azimuth());
    ASSERT_GE(ended, 0) << "still Busy; " << lastMessages();
    const double took = secondsBetween(begun, listener->update(ended).at);
    EXPECT_EQ(listener->update(ended).state, "Ok") << lastMessages();
    EXPECT_NEAR(azimuth(), c.target, 0.5);
    EXPECT_GE(seen.size(), 2u) << "the motion was not watched";
    // Every azimuth on the way lies between start and target the short way round.
    const double span = std::fmod(c.target - start + 540.0, 360.0) - 180.0;
    for (double az : seen) {
        const double along = std::fmod(az - start + 540.0, 360.0) - 180.0;
        EXPECT_GE(along * (span < 0 ? -1 : 1), -0.5) << "azimuth " << az;
        EXPECT_LE(std::fabs(along), std::fabs(span) + 0.5) << "azimuth " << az;
    }
    EXPECT_NE(listener->waitForMessage("Arrived at azimuth", PatienceMs), "");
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
    ASSERT_TRUE(setpropGoesBusy("DOME_SHUTTER.SHUTTER_OPEN=On", "DOME_SHUTTER")) << lastMessages();
    EXPECT_TRUE(
        waitFor(operand("DOME_SHUTTER._STATE") + "==1 && " + operand("DOME_SHUTTER.SHUTTER_OPEN") + "==1", Patience));
    ASSERT_TRUE(setpropGoesBusy("DOME_SHUTTER.SHUTTER_CLOSE=On", "DOME_SHUTTER")) << lastMessages();
    EXPECT_TRUE(
        waitFor(operand("DOME_SHUTTER._STATE") + "==1 && " + operand("DOME_SHUTTER.SHUTTER_CLOSE") + "==1", Patience));
}

TEST_F(IndiDome, ParksClosingTheShutterAndUnparksOpeningIt) {
    startAndConnect({"--time-scale", "10", "--shutter-open", "--park", "120"});
    ASSERT_TRUE(setpropGoesBusy("DOME_PARK.PARK=On", "DOME_PARK")) << lastMessages();
    ASSERT_TRUE(waitFor(operand("DOME_PARK._STATE") + "==1 && " + operand("DOME_PARK.PARK") + "==1", Patience))
        << lastMessages();
    EXPECT_NEAR(azimuth(), 120.0, 1.0);
    EXPECT_TRUE(
        waitFor(operand("DOME_SHUTTER._STATE") + "==1 && " + operand("DOME_SHUTTER.SHUTTER_CLOSE") + "==1", Patience));

    ASSERT_TRUE(setprop("DOME_PARK.UNPARK=On"));
    ASSERT_TRUE(waitFor(operand("DOME_PARK._STATE") + "==1 && " + operand("DOME_PARK.UNPARK") + "==1", Patience));
    EXPECT_TRUE(
        waitFor(operand("DOME_SHUTTER._STATE") + "==1 && " + operand("DOME_SHUTTER.SHUTTER_OPEN") + "==1", Patience));
}

TEST_F(IndiDome, FindsHome) {
    startAndConnect({"--time-scale", "10", "--start", "100", "--home", "30"});
    ASSERT_TRUE(setpropGoesBusy("DOME_HOME.FIND_HOME=On", "DOME_HOME")) << lastMessages();
    EXPECT_TRUE(waitFor(operand("DOME_HOME._STATE") + "==1", Patience)) << lastMessages();
    EXPECT_NEAR(azimuth(), 30.0, 1.0);
}

TEST_F(IndiDome, SyncDeclaresTheAzimuth) {
    startAndConnect({"--start", "10"});
    ASSERT_TRUE(setprop("DOME_SYNC.DOME_SYNC_VALUE=200"));
    EXPECT_TRUE(waitFor("abs(" + operand("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION") + "-200)<0.1", Patience));
    EXPECT_EQ(getprop("DOME_SYNC._STATE"), "Ok");
}

TEST_F(IndiDome, AbortStopsAGotoWhereItIs) {
    startAndConnect({"--time-scale", "2"});
    ASSERT_TRUE(setprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=180"));
    ASSERT_TRUE(waitFor(operand("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION") + ">5", Patience));
    const std::size_t beforeAbort = listener->mark();
    ASSERT_TRUE(setprop("DOME_ABORT_MOTION.ABORT=On"));
    EXPECT_GE(listener->waitForStateOtherThan("ABS_DOME_POSITION", "Busy", beforeAbort, PatienceMs), 0);
    EXPECT_NE(getprop("ABS_DOME_POSITION._STATE"), "Ok");
    const double stopped = azimuth();
    EXPECT_GT(stopped, 5.0);
    EXPECT_LT(stopped, 90.0);
    usleep(1500000);
    EXPECT_NEAR(azimuth(), stopped, 0.2) << "the dome still turns";
}

TEST_F(IndiDome, TheMotionButtonsTurnTheDomeUntilStopped) {
    startAndConnect({"--time-scale", "2", "--start", "300"});
    ASSERT_TRUE(setpropGoesBusy("DOME_MOTION.DOME_CCW=On", "DOME_MOTION")) << lastMessages();
    ASSERT_TRUE(waitFor(operand("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION") + "<290", Patience));
    const std::size_t beforeStop = listener->mark();
    ASSERT_TRUE(setprop("DOME_MOTION.DOME_CCW=Off"));
    EXPECT_GE(listener->waitForStateOtherThan("DOME_MOTION", "Busy", beforeStop, PatienceMs), 0) << lastMessages();
    const double stopped = azimuth();
    EXPECT_LT(stopped, 290.0);
    EXPECT_GT(stopped, 200.0);
    usleep(1000000);
    EXPECT_NEAR(azimuth(), stopped, 0.2) << "the dome still turns";
}

TEST_F(IndiDome, ASilentUnitIsAnAlertWithinTheReplyTimeOutAndTheDriverRecovers) {
    startAndConnect({"--time-scale", "1"});
    long busy = -1;
    ASSERT_TRUE(setpropGoesBusy("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=170", "ABS_DOME_POSITION", &busy))
        << lastMessages();
    control("silent on");
    const auto silenced = Clock::now();
    const long alert = listener->waitForState("ABS_DOME_POSITION", "Alert", busy + 1, PatienceMs);
    ASSERT_GE(alert, 0) << lastMessages();
    const double took = secondsBetween(silenced, listener->update(alert).at);
    // The 5 s reply time-out and at most one 500 ms poll period, with room for a slow machine;
    // not one time-out per exchange.
    EXPECT_LT(took, 7.5);
    EXPECT_GT(took, 4.0);
    std::cout << "silent unit reported after " << took << " s\n";
    const std::string message = listener->waitForMessage("Goto 170.0 failed", PatienceMs);
    EXPECT_NE(message.find("5 s reply time-out"), std::string::npos) << lastMessages();
    EXPECT_EQ(getprop("CONNECTION.CONNECT"), "On");

    // The unit heard no STOP while silent, so the dome drove on: once it answers, the stop is
    // sent again and confirmed, and only then does the position stop being an Alert.
    control("silent off");
    const std::string answers = listener->waitForMessage("The unit answers again", PatienceMs);
    ASSERT_NE(answers, "") << lastMessages();
    EXPECT_NE(answers.find("the dome was stopped at azimuth"), std::string::npos) << answers;
    const long seen = static_cast<long>(listener->mark());
    for (long i = alert + 1; i < seen; ++i) {
        const IndiUpdate update = listener->update(i);
        if (update.message.find("The unit answers again") != std::string::npos) break;
        EXPECT_FALSE(update.property == "ABS_DOME_POSITION" && update.state == "Idle")
            << "Idle while the dome drives on: " << update.message;
    }
    const double stopped = azimuth();
    usleep(1000000);
    EXPECT_NEAR(azimuth(), stopped, 0.2) << "the dome still turns";
    ASSERT_TRUE(setpropGoesBusy("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=20", "ABS_DOME_POSITION")) << lastMessages();
    EXPECT_TRUE(waitFor(operand("ABS_DOME_POSITION._STATE") + "==1", 2 * Patience)) << lastMessages();
    EXPECT_NEAR(azimuth(), 20.0, 0.5);
}

TEST_F(IndiDome, AVanishingPortIsAnAlertAndADisconnectAndANewLinkWorks) {
    startAndConnect({"--time-scale", "2"});
    ASSERT_TRUE(setpropGoesBusy("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=120", "ABS_DOME_POSITION")) << lastMessages();
    control("vanish");
    EXPECT_TRUE(waitFor(operand("CONNECTION._STATE") + "==3 && " + operand("CONNECTION.DISCONNECT") + "==1", Patience));
    EXPECT_NE(listener->waitForMessage("went away", PatienceMs), "") << lastMessages();
    // In the serial port's own words, as zorvictl says it.
    EXPECT_NE(listener->waitForMessage("the device went away", PatienceMs), "") << lastMessages();
    for (const std::string& seen : listener->messages())
        EXPECT_EQ(seen.find("serial port error"), std::string::npos) << seen;

    sim.reset();
    startSim({"--start", "33"});
    connect(unitPort);
    EXPECT_NEAR(azimuth(), 33.0, 0.05);
}

TEST_F(IndiDome, ARefusedCommandIsAnAlertNamingTheHostCodeNeverOk) {
    startAndConnect({"--no-shutter"});
    ASSERT_TRUE(setprop("DOME_SHUTTER.SHUTTER_OPEN=On"));
    EXPECT_TRUE(waitFor(operand("DOME_SHUTTER._STATE") + "==3", Patience));
    EXPECT_NE(listener->waitForMessage("host code 206: a command failed", PatienceMs), "") << lastMessages();
    usleep(1200000);
    EXPECT_EQ(getprop("DOME_SHUTTER._STATE"), "Alert") << "the idle poll covered the Alert";
}

TEST_F(IndiDome, HomeParkAndEventLogAreStoredWithThePluginsSettingsAndReachTheUnit) {
    startAndConnect({"--time-scale", "10"});
    // Both properties are Ok from the link on: only the new values, which the driver shows once
    // they are stored, tell that the request was done.
    ASSERT_TRUE(setprop("ZORVI_AZIMUTHS.HOME_AZ=40;PARK_AZ=250"));
    EXPECT_TRUE(waitFor(operand("ZORVI_AZIMUTHS._STATE") + "==1 && " + operand("ZORVI_AZIMUTHS.HOME_AZ") + "==40 && " +
                            operand("ZORVI_AZIMUTHS.PARK_AZ") + "==250",
                        Patience))
        << lastMessages();
    ASSERT_TRUE(setprop("ZORVI_EVENT_LOG.EVENT_LOG_ON=On"));
    EXPECT_TRUE(waitFor(operand("ZORVI_EVENT_LOG._STATE") + "==1 && " + operand("ZORVI_EVENT_LOG.EVENT_LOG_ON") + "==1",
                        Patience));
    const std::string stored = settingsFile();
    EXPECT_NE(stored.find("HomeAzimuth=40"), std::string::npos) << stored;
    EXPECT_NE(stored.find("ParkAzimuth=250"), std::string::npos) << stored;
    EXPECT_NE(stored.find("LogEvents=1"), std::string::npos) << stored;

    // The unit took the park azimuth, and the plug-in's event log reaches the client.
    ASSERT_TRUE(setpropGoesBusy("DOME_PARK.PARK=On", "DOME_PARK")) << lastMessages();
    ASSERT_TRUE(waitFor(operand("DOME_PARK._STATE") + "==1 && " + operand("DOME_PARK.PARK") + "==1", Patience))
        << lastMessages();
    EXPECT_NEAR(azimuth(), 250.0, 1.0);
    EXPECT_NE(listener->waitForMessage("Shutter Closed", PatienceMs), "") << lastMessages();
}

TEST_F(IndiDome, StoredAzimuthsAreGivenToAUnitThatHoldsOthers) {
    startSim({"--home", "0", "--park", "180"});
    startServer();
    // Stored while no unit was linked.
    ASSERT_TRUE(setprop("ZORVI_AZIMUTHS.HOME_AZ=12;PARK_AZ=300"));
    ASSERT_TRUE(waitFor(operand("ZORVI_AZIMUTHS._STATE") + "==1", Patience));
    connect(unitPort);
    EXPECT_NE(listener->waitForMessage("sending the stored 12.0 and 300.0", PatienceMs), "") << lastMessages();
    EXPECT_EQ(getprop("ZORVI_AZIMUTHS._STATE"), "Ok");
}

TEST_F(IndiDome, AChainedServerDrivesTheDomeRemotely) {
    startAndConnect({"--time-scale", "10"});
    int remote = 0;
    ChildProcess::Options options;
    options.arguments = {INDISERVER_PROGRAM, "-u", dir + "/chained.sock"};
    options.logFile = dir + "/chained.log";
    chained = startIndiServer(options, {std::string(Device) + "@localhost:" + std::to_string(serverPort)}, remote);
    ASSERT_TRUE(chained) << "the chained indiserver does not listen";
    ASSERT_TRUE(waitFor(operand("CONNECTION.CONNECT") + "==1", Patience, remote));
    const std::size_t from = listener->mark();
    ASSERT_TRUE(setprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=90", remote));
    // The goto went through both servers: the driver took it.
    ASSERT_GE(listener->waitForState("ABS_DOME_POSITION", "Busy", from, PatienceMs), 0) << lastMessages();
    EXPECT_TRUE(waitFor(operand("ABS_DOME_POSITION._STATE") + "==1", Patience, remote));
    EXPECT_NEAR(azimuth(remote), 90.0, 0.5);
    EXPECT_NEAR(azimuth(), 90.0, 0.5);
}

// The same driver, the unit behind a network serial server.
TEST_F(IndiDome, DrivesAUnitOverTcpAndLinksAgainAfterADroppedConnection) {
    startSim({"--listen", "127.0.0.1:0", "--time-scale", "10"});
    ASSERT_EQ(unitPort.rfind("tcp://127.0.0.1:", 0), 0u) << unitPort;
    startServer();
    connect(unitPort);
    ASSERT_TRUE(setpropGoesBusy("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=90", "ABS_DOME_POSITION")) << lastMessages();
    EXPECT_TRUE(waitFor(operand("ABS_DOME_POSITION._STATE") + "==1", Patience)) << lastMessages();
    EXPECT_NEAR(azimuth(), 90.0, 0.5);
    ASSERT_TRUE(setprop("DOME_SHUTTER.SHUTTER_OPEN=On"));
    EXPECT_TRUE(
        waitFor(operand("DOME_SHUTTER._STATE") + "==1 && " + operand("DOME_SHUTTER.SHUTTER_OPEN") + "==1", Patience));

    long busy = -1;
    ASSERT_TRUE(setpropGoesBusy("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=300", "ABS_DOME_POSITION", &busy))
        << lastMessages();
    control("drop");
    const auto dropped = Clock::now();
    const long alert = listener->waitForState("CONNECTION", "Alert", busy + 1, PatienceMs);
    ASSERT_GE(alert, 0) << lastMessages();
    const double noticed = secondsBetween(dropped, listener->update(alert).at);
    EXPECT_LT(noticed, 6.0) << "not within the 5 s reply time-out";
    EXPECT_TRUE(waitFor(operand("CONNECTION._STATE") + "==3 && " + operand("CONNECTION.DISCONNECT") + "==1", Patience));
    std::cout << "dropped connection reported after " << noticed << " s\n";
    EXPECT_NE(listener->waitForMessage("Goto 300.0 failed", PatienceMs), "") << lastMessages();

    connect(unitPort);
    ASSERT_TRUE(setpropGoesBusy("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=300", "ABS_DOME_POSITION")) << lastMessages();
    EXPECT_TRUE(waitFor(operand("ABS_DOME_POSITION._STATE") + "==1", Patience)) << lastMessages();
    EXPECT_NEAR(azimuth(), 300.0, 0.5);
}

// The plug-in calls a motion complete on what it reads; the driver believes an arrival only from
// a fresh azimuth that is a number within a degree of the target, and stops the dome otherwise.
TEST_F(IndiDome, AGotoThatStallsShortOfTheTargetIsAnAlertAndIsStopped) {
    startAndConnect({"--time-scale", "10", "--stall", "3"});
    long busy = -1;
    ASSERT_TRUE(setpropGoesBusy("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=120", "ABS_DOME_POSITION", &busy))
        << lastMessages();
    const long ended = listener->waitForState("ABS_DOME_POSITION", "Alert", busy + 1, PatienceMs);
    ASSERT_GE(ended, 0) << lastMessages();
    EXPECT_LT(listener->waitForState("ABS_DOME_POSITION", "Ok", busy + 1, 0), 0) << lastMessages();
    const std::string message = listener->update(ended).message;
    EXPECT_NE(message.find("Goto 120.0 failed"), std::string::npos) << message;
    EXPECT_NE(message.find("stopped"), std::string::npos) << message;
    // What the line showed, as zorvictl says it, beside the host code.
    EXPECT_NE(message.find("host code 206: a command failed"), std::string::npos) << message;
    EXPECT_NE(message.find("the unit answered, but the driver's test of its answers failed"), std::string::npos)
        << message;
    for (const std::string& seen : listener->messages()) EXPECT_EQ(seen.find("Arrived"), std::string::npos) << seen;
    EXPECT_LT(azimuth(), 119.0);
}

// Noise reads as 0.0 in the plug-in, right at this goto's target: neither the arrival nor the
// STOP that follows may be believed.
TEST_F(IndiDome, LineNoiseAtTheEndOfAGotoIsNoArrivalAndTheDomeMayStillBeMoving) {
    startAndConnect({"--time-scale", "1", "--start", "340"});
    long busy = -1;
    ASSERT_TRUE(setpropGoesBusy("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=0.5", "ABS_DOME_POSITION", &busy))
        << lastMessages();
    control("garbage on");
    const long ended = listener->waitForState("ABS_DOME_POSITION", "Alert", busy + 1, PatienceMs);
    ASSERT_GE(ended, 0) << lastMessages();
    EXPECT_LT(listener->waitForState("ABS_DOME_POSITION", "Ok", busy + 1, 0), 0) << lastMessages();
    const std::string message = listener->update(ended).message;
    EXPECT_NE(message.find("Goto 0.5 failed"), std::string::npos) << message;
    EXPECT_NE(message.find("the dome may still be moving"), std::string::npos) << message;
    for (const std::string& seen : listener->messages()) EXPECT_EQ(seen.find("Arrived"), std::string::npos) << seen;
    control("clear");
}

TEST_F(IndiDome, AnAbortTheUnitRefusesIsNoStopAndSaysSo) {
    startAndConnect({"--time-scale", "2"});
    ASSERT_TRUE(setprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=180"));
    ASSERT_TRUE(waitFor(operand("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION") + ">5", Patience));
    control("refuse-stop on");
    const std::size_t beforeAbort = listener->mark();
    ASSERT_TRUE(setprop("DOME_ABORT_MOTION.ABORT=On"));
    const long alert = listener->waitForState("ABS_DOME_POSITION", "Alert", beforeAbort, PatienceMs);
    ASSERT_GE(alert, 0) << lastMessages();
    const std::string message = listener->update(alert).message;
    EXPECT_NE(message.find("not confirmed"), std::string::npos) << message;
    EXPECT_NE(message.find("refused STOP"), std::string::npos) << message;
    EXPECT_NE(message.find("may still be moving"), std::string::npos) << message;
    for (const std::string& seen : listener->messages()) EXPECT_EQ(seen.find("Stopped"), std::string::npos) << seen;
    // And indeed it turns on.
    const double then = azimuth();
    EXPECT_TRUE(
        waitFor(operand("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION") + ">" + std::to_string(then + 2.0), Patience));
}

// How the driver's end goes with a goto under way: a signal to the driver (the user, a service
// manager, indiserver's own shutdown) or indiserver gone, which ends the driver's standard input.
struct EndCase {
    const char* name;
    int signal;          // 0: indiserver is killed instead
    bool refuseStop;     // the unit answers STOP with E and turns on
    const char* status;  // the driver's exit status; null: either way
};

class IndiDomeEnd : public IndiDome, public ::testing::WithParamInterface<EndCase> {
protected:
    // The driver under a shell that keeps its exit status; indiserver starts the shell.
    void SetUp() override {
        IndiDome::SetUp();
        driverProgram = dir + "/driver.sh";
        std::ofstream(driverProgram) << "#!/bin/sh\n\"" << ZORVI_INDI_DRIVER << "\"\necho $? > \"" << statusFile()
                                     << ".new\"\nmv \"" << statusFile() << ".new\" \"" << statusFile() << "\"\n";
        fs::permissions(driverProgram, fs::perms::owner_all);
    }

    std::string statusFile() const { return dir + "/driver.status"; }

    // The driver's exit status once it has ended; empty if it runs on.
    std::string waitForExitStatus() {
        const auto end = Clock::now() + std::chrono::seconds(Patience);
        while (Clock::now() < end) {
            std::string status = fileText(statusFile());
            if (!status.empty()) return status.substr(0, status.find('\n'));
            usleep(50000);
        }
        return "";
    }

    // Where the simulated unit says the dome is, in the status line it writes to its log: the
    // driver's view ends with the driver. The simulator takes control lines in order, so this
    // also waits until the ones before it are in force.
    double unitAzimuth() {
        const std::size_t from = simLog().size();
        control("status");
        const auto end = Clock::now() + std::chrono::seconds(Patience);
        while (Clock::now() < end) {
            const std::string log = simLog();
            const std::size_t at = log.find("azimuth ", from);
            if (at != std::string::npos && log.find('\n', at) != std::string::npos)
                return std::atof(log.c_str() + at + 8);
            usleep(20000);
        }
        return -1.0;
    }
};

TEST_P(IndiDomeEnd, AGotoUnderWayIsStoppedBeforeTheDriverEnds) {
    const EndCase& c = GetParam();
    startAndConnect({"--verbose", "--time-scale", "2"});
    ASSERT_TRUE(setprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=180"));
    ASSERT_TRUE(waitFor(operand("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION") + ">5", Patience));
    const pid_t driver = descendantNamed(server->pid(), "indi_zorvi_dome");
    ASSERT_GT(driver, 0);
    if (c.refuseStop) {
        control("refuse-stop on");
        unitAzimuth();
    }
    const std::size_t heardBefore = simLog().size();
    const pid_t target = c.signal != 0 ? driver : server->pid();
    ASSERT_EQ(kill(target, c.signal != 0 ? c.signal : SIGKILL), 0);

    const std::string status = waitForExitStatus();
    ASSERT_NE(status, "") << "the driver did not end; " << lastMessages();
    if (c.status != nullptr) {
        EXPECT_EQ(status, c.status) << lastMessages();
    }
    EXPECT_NE(simLog().find("<- STOP\\r", heardBefore), std::string::npos) << "no STOP reached the unit";
    const double ended = unitAzimuth();
    usleep(1500000);
    const double later = unitAzimuth();
    if (c.refuseStop) {
        EXPECT_NE(listener->waitForMessage("may still be moving", PatienceMs), "") << lastMessages();
        EXPECT_GT(later, ended + 2.0) << "the unit was to turn on";
        return;
    }
    EXPECT_GT(ended, 5.0);
    EXPECT_LT(ended, 170.0) << "the dome turned on to its target";
    EXPECT_NEAR(later, ended, 0.2) << "the dome still turns";
}

INSTANTIATE_TEST_SUITE_P(Ends, IndiDomeEnd,
                         ::testing::Values(EndCase{"Sigterm", SIGTERM, false, "0"},
                                           EndCase{"Sigint", SIGINT, false, "0"}, EndCase{"Sighup", SIGHUP, false, "0"},
                                           // Standard input ends, and the first write to the server that is gone raises
                                           // SIGPIPE: whichever the driver sees first ends it.
                                           EndCase{"ServerGone", 0, false, nullptr},
                                           EndCase{"StopRefused", SIGTERM, true, "5"}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// Azimuths a client may send that the wire carries as 0.0: "360.0" is no azimuth to the unit.
struct WrapCase {
    const char* name;
    const char* request;  // the property and value set
    const char* waitFor;  // the property whose Ok ends the request
};

class IndiDomeWrap : public IndiDome, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(IndiDomeWrap, IsSentAsAzimuthZero) {
    const WrapCase& c = GetParam();
    startAndConnect({"--time-scale", "10", "--start", "350"});
    ASSERT_TRUE(setprop(c.request));
    EXPECT_TRUE(waitFor(operand(std::string(c.waitFor) + "._STATE") + "==1", Patience)) << lastMessages();
    const double az = azimuth();
    EXPECT_LT(std::min(az, 360.0 - az), 0.5) << az;
}

INSTANTIATE_TEST_SUITE_P(Azimuths, IndiDomeWrap,
                         ::testing::Values(WrapCase{"GotoTo360", "ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=360",
                                                    "ABS_DOME_POSITION"},
                                           WrapCase{"SyncTo359_96", "DOME_SYNC.DOME_SYNC_VALUE=359.96", "DOME_SYNC"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Park and unpark are done only when the shutter is: the park's shutter switch points where the
// shutter goes and stays Busy while it moves, and DOME_PARK turns Ok only after it.
class IndiParkWithShutter : public IndiDome {
protected:
    // Sets DOME_PARK.`element` and follows it to Ok: the shutter Busy with `shutterSwitch` on
    // meanwhile, and Ok before the park is.
    void expectParkWaitsForTheShutter(const std::string& element, const std::string& shutterSwitch) {
        // Every client that asks is sent every definition again, with the state it has then: the
        // updates that count come after the request went Busy.
        long busy = -1;
        ASSERT_TRUE(setpropGoesBusy("DOME_PARK." + element + "=On", "DOME_PARK", &busy)) << lastMessages();
        EXPECT_TRUE(waitFor(
            operand("DOME_SHUTTER._STATE") + "==2 && " + operand("DOME_SHUTTER." + shutterSwitch) + "==1", Patience))
            << lastMessages();
        const long done = listener->waitForState("DOME_PARK", "Ok", busy + 1, PatienceMs);
        ASSERT_GE(done, 0) << lastMessages();
        const long shutterDone = listener->waitForState("DOME_SHUTTER", "Ok", busy + 1, 0);
        EXPECT_GE(shutterDone, 0) << element << " ended before the shutter did; " << lastMessages();
        EXPECT_LT(shutterDone, done);
        EXPECT_EQ(getprop("DOME_SHUTTER." + shutterSwitch), "On");
    }
};

TEST_F(IndiParkWithShutter, ParkAndUnparkStayBusyUntilTheShutterHasMoved) {
    // Two simulated seconds of turning against twenty of shutter travel.
    startAndConnect({"--time-scale", "10", "--start", "110", "--park", "120", "--shutter-open"});
    expectParkWaitsForTheShutter("PARK", "SHUTTER_CLOSE");
    expectParkWaitsForTheShutter("UNPARK", "SHUTTER_OPEN");
}

// Line noise is no azimuth: the position turns Alert with the reason and keeps the last good
// value, where the plug-in reads the noise as 0.0.
TEST_F(IndiDome, LineNoiseBetweenMotionsIsNoAzimuth) {
    startAndConnect({"--start", "42"});
    // The link's own first read, before the noise begins.
    ASSERT_TRUE(waitFor("abs(" + operand("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION") + "-42)<0.1", Patience));
    const std::size_t from = listener->mark();
    control("garbage on");
    const long alert = listener->waitForState("ABS_DOME_POSITION", "Alert", from, PatienceMs);
    ASSERT_GE(alert, 0) << lastMessages();
    EXPECT_NE(listener->update(alert).message.find("did not answer the azimuth read with a number"), std::string::npos)
        << listener->update(alert).message;
    usleep(1200000);
    EXPECT_NEAR(azimuth(), 42.0, 0.05) << "the noise showed as an azimuth";
    EXPECT_EQ(getprop("ABS_DOME_POSITION._STATE"), "Alert");
    control("garbage off");
    EXPECT_NE(listener->waitForMessage("The unit answers again", PatienceMs), "") << lastMessages();
}

// Zero is what the plug-in reads noise as: azimuths of 0 read back from a unit that answers
// noise are no confirmation.
TEST_F(IndiDome, AzimuthsReadBackAsNoiseAreNotShownAsOk) {
    startAndConnect({"--time-scale", "10"});
    control("garbage on");
    ASSERT_TRUE(setprop("ZORVI_AZIMUTHS.HOME_AZ=0;PARK_AZ=0"));
    EXPECT_TRUE(waitFor(operand("ZORVI_AZIMUTHS._STATE") + "==3", Patience)) << lastMessages();
    EXPECT_NE(listener->waitForMessage("reading them back from the unit", PatienceMs), "") << lastMessages();
    control("garbage off");
}

// A device that talks but is not the unit: the link fails with words, and its port is not stored.
TEST_F(IndiDome, ADeviceThatIsNotTheUnitIsNoLinkAndItsPortIsNotStored) {
    ChattyPty gps(ChattyPty::gpsSentences);
    startServer();
    ASSERT_TRUE(setprop("DEVICE_PORT.PORT=" + gps.path()));
    ASSERT_TRUE(setprop("CONNECTION.CONNECT=On"));
    EXPECT_TRUE(waitFor(operand("CONNECTION._STATE") + "==3", Patience));
    EXPECT_EQ(getprop("CONNECTION.DISCONNECT"), "On");
    EXPECT_NE(listener->waitForMessage("does not answer as a Zorvi rotation unit", PatienceMs), "") << lastMessages();
    EXPECT_EQ(settingsFile().find("PortName=" + gps.path()), std::string::npos) << settingsFile();
}

// Refused before anything is sent: the plug-in would send "GO nan" and "ANGLE K nan".
TEST_F(IndiDome, ANaNAzimuthIsAnAlertAndNothingIsSent) {
    startAndConnect({"--verbose", "--start", "10"});
    ASSERT_TRUE(setprop("DOME_SYNC.DOME_SYNC_VALUE=nan"));
    EXPECT_TRUE(waitFor(operand("DOME_SYNC._STATE") + "==3", Patience));
    ASSERT_TRUE(setprop("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=nan"));
    EXPECT_TRUE(waitFor(operand("ABS_DOME_POSITION._STATE") + "==3", Patience));
    EXPECT_NE(listener->waitForMessage("not a number", PatienceMs), "") << lastMessages();
    const std::string heard = simLog();
    EXPECT_NE(heard.find("<- ANGLE\\r"), std::string::npos) << "the log shows what the unit heard";
    EXPECT_EQ(heard.find("nan"), std::string::npos) << heard;
    EXPECT_NEAR(azimuth(), 10.0, 0.05);
}

// A dome parked by another host (zorvictl park) is parked to every client from the first look.
TEST_F(IndiDome, TheUnitsOwnParkStateIsShownFromTheFirstDefinition) {
    startSim({"--start", "120", "--park", "120"});
    startServer();
    const std::size_t from = listener->mark();
    connect(unitPort);
    long defined = -1;
    for (long at = static_cast<long>(from); defined < 0 && at >= 0; ++at) {
        at = listener->waitForState("DOME_PARK", "Ok", static_cast<std::size_t>(at), PatienceMs);
        if (at >= 0 && listener->update(at).element == "defSwitchVector") defined = at;
    }
    ASSERT_GE(defined, 0) << lastMessages();
    // The definition itself holds the unit's state: no client sees the dome unparked first.
    const std::string text = listener->text();
    const std::size_t def = text.find("<defSwitchVector device=\"Zorvi Dome\" name=\"DOME_PARK\"");
    ASSERT_NE(def, std::string::npos);
    const std::size_t park = text.find("name=\"PARK\"", def);
    ASSERT_NE(park, std::string::npos);
    const std::size_t value = text.find('>', park) + 1;
    const std::string parkValue = text.substr(value, text.find('<', value) - value);
    EXPECT_NE(parkValue.find("On"), std::string::npos) << text.substr(def, 400);
    EXPECT_EQ(getprop("DOME_PARK.PARK"), "On");
    for (const std::string& seen : listener->messages())
        EXPECT_EQ(seen.find("No Park data"), std::string::npos) << seen;
}

// Whatever starts a turn, a client sees the dome turning on the position and the motion switch.
struct RotationCase {
    const char* name;
    const char* request;
    const char* started;  // the property that goes Busy for the request itself
};

class IndiDomeRotation : public IndiDome, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(IndiDomeRotation, ShowsBusyOnThePositionAndTheMotionSwitchUntilItEnds) {
    const RotationCase& c = GetParam();
    startAndConnect({"--time-scale", "10", "--start", "100", "--home", "60", "--park", "60"});
    long busy = -1;
    const std::size_t from = listener->mark();
    ASSERT_TRUE(setpropGoesBusy(c.request, c.started, &busy)) << lastMessages();
    EXPECT_GE(listener->waitForState("ABS_DOME_POSITION", "Busy", from, PatienceMs), 0) << lastMessages();
    const long motion = listener->waitForState("DOME_MOTION", "Busy", from, PatienceMs);
    ASSERT_GE(motion, 0) << lastMessages();
    // From 100 to 60 the short way is counter-clockwise.
    EXPECT_EQ(getprop("DOME_MOTION.DOME_CW"), "Off");
    const long ended = listener->waitForStateOtherThan("ABS_DOME_POSITION", "Busy", busy + 1, PatienceMs);
    ASSERT_GE(ended, 0) << lastMessages();
    EXPECT_EQ(listener->update(ended).state, "Ok") << lastMessages();
    EXPECT_GE(listener->waitForStateOtherThan("DOME_MOTION", "Busy", motion + 1, PatienceMs), 0) << lastMessages();
    EXPECT_NEAR(azimuth(), 60.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Starts, IndiDomeRotation,
                         ::testing::Values(RotationCase{"FindHome", "DOME_HOME.FIND_HOME=On", "DOME_HOME"},
                                           RotationCase{"Park", "DOME_PARK.PARK=On", "DOME_PARK"},
                                           RotationCase{"Relative", "REL_DOME_POSITION.DOME_RELATIVE_POSITION=-40",
                                                        "REL_DOME_POSITION"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndiDome, TheMotionButtonsShowThePositionBusy) {
    startAndConnect({"--time-scale", "2", "--start", "300"});
    const std::size_t from = listener->mark();
    ASSERT_TRUE(setpropGoesBusy("DOME_MOTION.DOME_CW=On", "DOME_MOTION")) << lastMessages();
    EXPECT_GE(listener->waitForState("ABS_DOME_POSITION", "Busy", from, PatienceMs), 0) << lastMessages();
    ASSERT_TRUE(setprop("DOME_ABORT_MOTION.ABORT=On"));
    EXPECT_TRUE(
        waitFor(operand("ABS_DOME_POSITION._STATE") + "!=2 && " + operand("DOME_MOTION._STATE") + "!=2", Patience))
        << lastMessages();
}

TEST_F(IndiDome, ARelativeMoveTurnsAcrossNorthAndHalfATurnIsRefused) {
    startAndConnect({"--time-scale", "10", "--start", "350"});
    ASSERT_TRUE(setpropGoesBusy("REL_DOME_POSITION.DOME_RELATIVE_POSITION=25", "REL_DOME_POSITION")) << lastMessages();
    EXPECT_TRUE(waitFor(operand("REL_DOME_POSITION._STATE") + "==1", Patience)) << lastMessages();
    EXPECT_NEAR(azimuth(), 15.0, 0.5);
    ASSERT_TRUE(setprop("REL_DOME_POSITION.DOME_RELATIVE_POSITION=180"));
    EXPECT_TRUE(waitFor(operand("REL_DOME_POSITION._STATE") + "==3", Patience)) << lastMessages();
    EXPECT_NE(listener->waitForMessage("Relative move refused", PatienceMs), "") << lastMessages();
    EXPECT_NEAR(azimuth(), 15.0, 0.5);
}

// The period saved in INDI's configuration is the one the driver polls with after a restart.
TEST_F(IndiDome, ThePollingPeriodIsSavedAndApplied) {
    startSim({"--time-scale", "1", "--start", "0"});
    startServer();
    ASSERT_TRUE(setprop("POLLING_PERIOD.PERIOD_MS=1500"));
    ASSERT_TRUE(waitFor(operand("POLLING_PERIOD.PERIOD_MS") + "==1500", Patience));
    ASSERT_TRUE(setprop("CONFIG_PROCESS.CONFIG_SAVE=On"));
    ASSERT_TRUE(waitFor(operand("CONFIG_PROCESS._STATE") + "==1", Patience));
    listener.reset();
    server.reset();
    startServer();
    EXPECT_EQ(getprop("POLLING_PERIOD.PERIOD_MS"), "1500");
    connect(unitPort);
    long busy = -1;
    ASSERT_TRUE(setpropGoesBusy("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=90", "ABS_DOME_POSITION", &busy));
    // Each poll shows one new azimuth: the updates come no faster than the period, however slow
    // the machine (a slower one only spaces them further).
    std::vector<Clock::time_point> updates;
    for (long at = busy + 1; updates.size() < 4;) {
        const long next = listener->waitForState("ABS_DOME_POSITION", "Busy", at, PatienceMs);
        ASSERT_GE(next, 0) << lastMessages();
        updates.push_back(listener->update(next).at);
        at = next + 1;
    }
    for (std::size_t i = 1; i < updates.size(); ++i)
        EXPECT_GT(secondsBetween(updates[i - 1], updates[i]), 1.2) << "update " << i;
}

// With the SIMULATION switch on, the driver drives a simulated unit of its own: no zorvi-sim.
TEST_F(IndiDome, TheSimulationSwitchDrivesTheInProcessSimulator) {
    startServer();
    ASSERT_TRUE(setprop("SIMULATION.ENABLE=On"));
    ASSERT_TRUE(waitFor(operand("SIMULATION.ENABLE") + "==1", Patience));
    ASSERT_TRUE(setprop("CONNECTION.CONNECT=On"));
    ASSERT_TRUE(waitFor(operand("CONNECTION._STATE") + "==1", Patience)) << lastMessages();
    ASSERT_TRUE(setpropGoesBusy("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=45", "ABS_DOME_POSITION")) << lastMessages();
    EXPECT_TRUE(waitFor(operand("ABS_DOME_POSITION._STATE") + "==1", Patience)) << lastMessages();
    EXPECT_NEAR(azimuth(), 45.0, 0.5);
    // The real unit's port is left as it was.
    EXPECT_EQ(settingsFile().find("PortName="), std::string::npos) << settingsFile();
}

// The driver's debug messages and, a level lower, every byte on the wire go to INDI's log.
TEST_F(IndiDome, DebugLevelsPutTheDriversMessagesAndTheWireTraceIntoIndisLog) {
    startSim({"--time-scale", "10"});
    startServer();
    connect(unitPort);
    usleep(1200000);
    for (const std::string& seen : listener->messages()) EXPECT_EQ(seen.find("&gt; ANGLE"), std::string::npos) << seen;
    ASSERT_TRUE(setprop("DEBUG.ENABLE=On"));
    ASSERT_TRUE(setprop("DEBUG_LEVEL.DBG_DEBUG=On;DBG_EXTRA_1=On"));
    ASSERT_TRUE(waitFor(operand("DEBUG_LEVEL.DBG_EXTRA_1") + "==1", Patience));
    ASSERT_TRUE(setpropGoesBusy("ABS_DOME_POSITION.DOME_ABSOLUTE_POSITION=30", "ABS_DOME_POSITION"));
    EXPECT_NE(listener->waitForMessage("[DEBUG] Goto 30.0 started", PatienceMs), "") << lastMessages();
    EXPECT_NE(listener->waitForMessage("&gt; GO 30", PatienceMs), "") << lastMessages();
}

// Where the user has stored no port, the field holds the port a USB adapter gets here; a port
// typed but never linked through is kept neither by the plug-in nor in INDI's configuration.
TEST_F(IndiDome, APortIsOfferedSensiblyAndKeptOnlyOnceALinkThroughItWorked) {
    startSim({});
    startServer();
    EXPECT_EQ(getprop("DEVICE_PORT.PORT"), "/dev/ttyUSB0");
    ASSERT_TRUE(setprop("DEVICE_PORT_SCAN.SCAN_PORT=On"));
    EXPECT_NE(listener->waitForMessage("serial device", PatienceMs), "") << lastMessages();
    const std::string config = dir + "/.indi/Zorvi Dome_config.xml";
    ASSERT_TRUE(setprop("DEVICE_PORT.PORT=/dev/ttyUSB9"));
    ASSERT_TRUE(setprop("CONFIG_PROCESS.CONFIG_SAVE=On"));
    ASSERT_TRUE(waitFor(operand("CONFIG_PROCESS._STATE") + "==1", Patience));
    EXPECT_EQ(fileText(config).find("ttyUSB9"), std::string::npos) << fileText(config);
    connect(unitPort);
    EXPECT_NE(fileText(config).find(unitPort), std::string::npos) << fileText(config);
    EXPECT_NE(settingsFile().find("PortName=" + unitPort), std::string::npos) << settingsFile();
}

// Each client is sent each property once, with a step a spin box can use.
TEST_F(IndiDome, SettingsAreDefinedOnceWithARealStepAndNoIdleParkPolicyIsOffered) {
    startAndConnect({});
    MessageListener fresh(serverPort);
    ASSERT_TRUE(fresh.connected());
    // Everything the server holds is sent at once; the dome's ANGLE polls go on meanwhile.
    ASSERT_GE(fresh.waitForState("DOME_SHUTTER", "Ok", 0, PatienceMs), 0);
    usleep(1000000);
    const auto definitions = [&](const std::string& name) {
        std::size_t count = 0;
        for (long i = 0; i < static_cast<long>(fresh.mark()); ++i) {
            const IndiUpdate update = fresh.update(i);
            if (update.property == name && update.element.rfind("def", 0) == 0) ++count;
        }
        return count;
    };
    // As often as INDI's own properties are: the server may pass a client's request on more
    // than once, but each answer defines each property once.
    const std::size_t base = definitions("ABS_DOME_POSITION");
    EXPECT_GE(base, 1u);
    for (const char* name : {"ZORVI_AZIMUTHS", "ZORVI_EVENT_LOG", "DEVICE_PORT"})
        EXPECT_EQ(definitions(name), base) << name;
    const std::string text = fresh.text();
    const std::size_t home = text.find("<defNumber name=\"HOME_AZ\"");
    ASSERT_NE(home, std::string::npos);
    const std::string tag = text.substr(home, text.find('>', home) - home);
    EXPECT_EQ(tag.find("step=\"0\""), std::string::npos) << tag;
    // The unit's park closes the shutter and its unpark opens it: no policy is offered. A client
    // that comes in while the link is being made may see INDI's own definition of the policy go
    // by and its deletion follow; what it is left with is what counts.
    const std::size_t lastPolicy = text.rfind("name=\"DOME_SHUTTER_PARK_POLICY\"");
    if (lastPolicy != std::string::npos) {
        const std::size_t tag = text.rfind('<', lastPolicy);
        EXPECT_EQ(text.compare(tag, 12, "<delProperty"), 0) << text.substr(tag, lastPolicy - tag + 40);
    }
}

#endif

}  // namespace
