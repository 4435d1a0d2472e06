// zorvictl says a motion is done, or a dome stopped, only when it has seen so itself: line noise
// that reads as an arrival, a unit that stalls, one that refuses STOP, a device that goes away,
// one that falls silent mid-motion, and the user's Ctrl-C in the middle of it all. Over the
// simulator's pseudo-terminal front end with the poller's time stepped; the silent cases run on
// an instant port whose time-outs move the clock instead of waiting.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostcore/wirewitness.h"
#include "hostkit/posixserialport.h"
#include "sim/faults.h"
#include "sim/ptyserver.h"
#include "tests/zorvictl/e2ehost.h"
#include "zorvictl/domesession.h"
#include "zorvictl/motionpoller.h"
#include "zorvictl/polltiming.h"
#include "zorvictl/progressprinter.h"

namespace {

using zorvisim::DomeConfig;
using zorvisim::DomeModel;
using zorvisim::ManualClock;

// One session of the real plug-in over a given serial service, with zorvictl's poller and
// session around it and their output captured.
class Host {
public:
    void create(SerXInterface* port, const std::string& portName, PollTimer& timer, const StopRequest& stop) {
        witness = new WireWitness(std::unique_ptr<SerXInterface>(port));
        witness->setErrorText([](int code) { return std::string(PosixSerialPort::describe(code)); });
        std::string error;
        ASSERT_TRUE(driver.create(witness, error)) << error;
        driver.serialParams().setPortName(portName.c_str());
        poller = std::make_unique<MotionPoller>(driver.dome(), timer, stop, progress, 180.0);
        poller->setWitness(witness);
        session = std::make_unique<DomeSession>(driver.dome(), *poller, stop, out, err);
        ASSERT_EQ(session->link(), ExitOk);
    }
    ~Host() {
        std::fclose(out);
        std::fclose(err);
    }
    std::string errText() { return contents(err); }
    std::string outText() { return contents(out); }

    PluginDriver driver;
    WireWitness* witness = nullptr;  // owned by the driver
    NoProgress progress;
    std::unique_ptr<MotionPoller> poller;
    std::unique_ptr<DomeSession> session;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
};

// The simulator as zorvi-sim serves it.
class SimulatorOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        config.startAzimuth = 180.0;
        model = std::make_unique<DomeModel>(config, clock);
        server = std::make_unique<zorvisim::PtyServer>(*model);
        std::string path, error;
        ASSERT_TRUE(server->start(path, error)) << error;
        host.create(new PosixSerialPort(), path, timer, stop);
    }

    ManualClock clock;
    DomeConfig config;
    std::unique_ptr<DomeModel> model;
    std::unique_ptr<zorvisim::PtyServer> server;
    SteppedTimer timer{clock};
    StopAt stop{timer};
    Host host;
};

TEST_F(SimulatorOnPty, NoiseThatReadsAsAnArrivalIsCaughtByTheReadBackAndTheDomeStopped) {
    // The unit is at 180 and turning towards 1; its next two replies, to the first poll's
    // motion and azimuth queries, are noise, which the driver reads as "idle at 0.0": inside
    // the window of target 1.
    Motion motion = host.session->gotoMotion(1.0);
    auto start = motion.start;
    motion.start = [&, start] {
        const int code = start();
        model->setGarbage(2);
        return code;
    };
    DomeSession::MotionRun run = host.session->runMotion("goto", "goto 1.0", motion);
    EXPECT_EQ(run.result.outcome, MotionResult::Outcome::Missed);
    EXPECT_EQ(run.status, ExitFailed);
    const std::string err = host.errText();
    EXPECT_NE(
        err.find("goto 1.0 failed: the driver reported it complete, but the dome is at azimuth 177.5, not at 1.0"),
        std::string::npos)
        << err;
    EXPECT_NE(err.find("the dome was stopped at azimuth 177.5"), std::string::npos) << err;
    EXPECT_EQ(host.outText().find("arrived"), std::string::npos);
    EXPECT_FALSE(model->moving());
}

TEST_F(SimulatorOnPty, ACtrlCStopsTheDomeAndSaysSoOnlyOnceTheUnitAnsweredAndStandsStill) {
    stop.at = timer.now() + 1.2;
    EXPECT_EQ(host.session->gotoAzimuth(300.0), ExitInterrupted);
    EXPECT_FALSE(model->moving());
    const std::string err = host.errText();
    EXPECT_NE(err.find("interrupted during goto 300.0; the dome was stopped at azimuth 187.5"), std::string::npos)
        << err;
}

TEST_F(SimulatorOnPty, AStopAnsweredWithNoiseIsNoStop) {
    // The noise comes with the Ctrl-C: the unit acts on STOP, but the host cannot know that.
    stop.at = timer.now() + 1.2;
    stop.onPress = [this] { model->setGarbage(1); };
    DomeSession::MotionRun run = host.session->runMotion("goto", "goto 300.0", host.session->gotoMotion(300.0));
    EXPECT_EQ(run.status, ExitMayBeMoving);
    EXPECT_FALSE(run.result.stop.confirmed);
    const std::string err = host.errText();
    EXPECT_NE(err.find("the unit refused STOP"), std::string::npos) << err;
    EXPECT_NE(err.find("THE DOME MAY STILL BE MOVING"), std::string::npos) << err;
    EXPECT_EQ(err.find("the dome was stopped"), std::string::npos) << err;
}

TEST_F(SimulatorOnPty, ADeviceGoneMidGotoIsNamedAndTheDomeMayStillBeMoving) {
    Motion motion = host.session->gotoMotion(300.0);
    auto poll = motion.isComplete;
    int polls = 0;
    motion.isComplete = [&, poll](bool* complete) {
        if (++polls == 2) server->vanish();
        return poll(complete);
    };
    EXPECT_EQ(host.session->runMotion("goto", "goto 300.0", motion).status, ExitMayBeMoving);
    const std::string err = host.errText();
    EXPECT_NE(err.find("goto 300.0 failed: host code 206: the serial port failed at \"MSTATE\": the device went away; "
                       "the stop is not confirmed: STOP could not be sent (the device went away)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("THE DOME MAY STILL BE MOVING"), std::string::npos) << err;
}

// Park and home are checked against the azimuth the host knows, and only then.
struct KnownPosition {
    const char* label;
    bool known;
    double azimuth;  // the host's idea; the unit parks at 180
    int status;
    const char* says;
};

class ParkCheck : public SimulatorOnPty, public ::testing::WithParamInterface<KnownPosition> {};

TEST_P(ParkCheck, ComparesTheParkedAzimuthWithTheOneTheHostKnows) {
    const KnownPosition& c = GetParam();
    host.session->setKnownPositions(c.known ? std::optional<double>(c.azimuth) : std::nullopt, std::nullopt);
    EXPECT_EQ(host.session->park(), c.status);
    const std::string all = host.outText() + host.errText();
    EXPECT_NE(all.find(c.says), std::string::npos) << all;
}

INSTANTIATE_TEST_SUITE_P(
    Truth, ParkCheck,
    ::testing::Values(KnownPosition{"Known", true, 180.0, ExitOk, "parked at azimuth 180.0 ("},
                      KnownPosition{"Unknown", false, 0.0, ExitOk,
                                    "parked at azimuth 180.0 (the host does not know the park azimuth, so it was not "
                                    "checked)"},
                      KnownPosition{"Wrong", true, 90.0, ExitFailed, "the dome is at azimuth 180.0, not at 90.0"}),
    [](const ::testing::TestParamInfo<KnownPosition>& info) { return std::string(info.param.label); });

TEST_F(SimulatorOnPty, AStallShortOfTheTargetFailsNamingTargetAndAzimuthAndStopsTheDome) {
    model->setStallAfter(1.5);  // stops where it is and reports idle, 7.5 degrees on
    EXPECT_EQ(host.session->gotoAzimuth(90.0), ExitFailed);
    const std::string err = host.errText();
    EXPECT_NE(err.find("goto 90.0 failed: host code 206: the unit answered"), std::string::npos) << err;
    EXPECT_NE(err.find("the dome was stopped at azimuth 172.5"), std::string::npos) << err;
    EXPECT_EQ(host.witness->last("STOP")->reply, "A");
}

TEST_F(SimulatorOnPty, AUnitThatRefusesStopLeavesTheDomeMayBeMovingAndNothingMoreIsSent) {
    model->setRefuseStop(zorvisim::untilCleared);
    stop.at = timer.now() + 1.2;
    EXPECT_EQ(host.session->gotoAzimuth(90.0), ExitMayBeMoving);
    EXPECT_TRUE(model->moving()) << "the unit really is still turning";
    const std::string err = host.errText();
    EXPECT_NE(err.find("interrupted during goto 90.0; the stop is not confirmed: the unit refused STOP (it answered "
                       "\"E\")"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("THE DOME MAY STILL BE MOVING"), std::string::npos) << err;
    EXPECT_EQ(host.witness->latest()->command, "STOP") << "nothing is sent after the refused STOP";
}

// A unit that falls silent: the read time-outs pass on the poll clock, not on the wall clock.
class SilentUnit : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_unique<DomeModel>(config, clock);
        port = new InstantSerial([this](const std::string& line) { return model->handle(line); },
                                 [this](double seconds) { timer.advance(seconds); });
        host.create(port, "/dev/zorvi-instant", timer, stop);
    }

    // Lines sent from the last `first` on.
    std::vector<std::string> linesAfter(const std::string& first) const {
        for (std::size_t i = port->lines.size(); i-- > 0;)
            if (port->lines[i] == first) return std::vector<std::string>(port->lines.begin() + i, port->lines.end());
        return {};
    }

    ManualClock clock;
    DomeConfig config;
    std::unique_ptr<DomeModel> model;
    InstantSerial* port = nullptr;  // owned by the driver, through the witness
    SteppedTimer timer{clock};
    StopAt stop{timer};
    Host host;
};

TEST_F(SilentUnit, MidGotoGetsOneStopAfterTheFailedPollAndSaysTheDomeMayBeMoving) {
    Motion motion = host.session->gotoMotion(90.0);
    auto poll = motion.isComplete;
    int polls = 0;
    motion.isComplete = [&, poll](bool* complete) {
        if (++polls == 3) model->setSilent(zorvisim::untilCleared);
        return poll(complete);
    };
    const double started = timer.now();
    DomeSession::MotionRun run = host.session->runMotion("goto", "goto 90.0", motion);
    EXPECT_EQ(run.status, ExitMayBeMoving);
    EXPECT_EQ(linesAfter("MSTATE"), (std::vector<std::string>{"MSTATE", "STOP"}));
    // Three polls, the failing one's time-out and the STOP's: no third, fourth or fifth wait.
    EXPECT_NEAR(timer.now() - started, 3 * 0.5 + 5.0 + 5.0, 1e-6);
    const std::string err = host.errText();
    EXPECT_NE(
        err.find("host code 206: the unit did not answer \"MSTATE\"; the stop is not confirmed: STOP got no answer"),
        std::string::npos)
        << err;
}

// Ctrl-C while an exchange with the silent unit is under way, in the poll or in the look that
// follows it: that exchange ends, STOP goes out, nothing else, and the run is over within the
// STOP's one time-out.
struct SilentMoment {
    const char* label;
    bool inTheLook;  // else in the completion poll
    const char* waitingFor;
};

class CtrlCDuringASilentExchange : public SilentUnit, public ::testing::WithParamInterface<SilentMoment> {};

TEST_P(CtrlCDuringASilentExchange, SendsOnlyTheStopAfterIt) {
    Motion motion = host.session->gotoMotion(90.0);
    auto poll = motion.isComplete;
    int polls = 0;
    double silentFrom = 0.0;
    motion.isComplete = [&, poll](bool* complete) {
        const bool now = ++polls == 2;
        if (now && !GetParam().inTheLook) model->setSilent(zorvisim::untilCleared);
        if (now) {
            silentFrom = timer.now();
            stop.at = silentFrom + 1.0;  // pressed a second into the wait
        }
        const int code = poll(complete);
        if (now && GetParam().inTheLook) model->setSilent(zorvisim::untilCleared);
        return code;
    };
    DomeSession::MotionRun run = host.session->runMotion("goto", "goto 90.0", motion);
    EXPECT_EQ(run.status, ExitMayBeMoving) << "a Ctrl-C whose STOP went unanswered";
    EXPECT_EQ(linesAfter(GetParam().waitingFor), (std::vector<std::string>{GetParam().waitingFor, "STOP"}));
    EXPECT_NEAR(timer.now() - silentFrom, 5.0 + 5.0, 1e-6) << "the exchange under way, then one time-out";
}

INSTANTIATE_TEST_SUITE_P(Truth, CtrlCDuringASilentExchange,
                         ::testing::Values(SilentMoment{"InThePoll", false, "MSTATE"},
                                           SilentMoment{"InTheLook", true, "ANGLE"}),
                         [](const ::testing::TestParamInfo<SilentMoment>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
