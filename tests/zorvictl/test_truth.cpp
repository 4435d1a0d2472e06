// zorvictl says a motion is done, or a dome stopped, only when it has seen so itself: line noise
// that reads as an arrival, a unit that stalls, one that refuses STOP, a device that goes away,
// one that falls silent mid-motion, and the user's Ctrl-C in the middle of it all. Over the
// simulator's pseudo-terminal front end with the poller's time stepped; the silent cases run on
// an instant port whose time-outs move the clock instead of waiting.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostcore/linewatch.h"
#include "hostkit/posixserialport.h"
#include "sim/faults.h"
#include "sim/ptyserver.h"
#include "tests/support/hookedport.h"
#include "tests/zorvictl/e2ehost.h"
#include "zorvictl/domesession.h"
#include "zorvictl/progressprinter.h"

namespace {

using ::testing::HasSubstr;
using zorvisim::DomeConfig;
using zorvisim::DomeModel;
using zorvisim::ManualClock;

// One session of the real plug-in over a given serial service, with zorvictl's session around
// it and its output captured.
class Host {
public:
    void create(SerXInterface* port, const std::string& portName, PollTimer& timer, const StopRequest& stop) {
        std::string error;
        ASSERT_TRUE(driver.create(port, error)) << error;
        driver.serialParams().setPortName(portName.c_str());
        session = std::make_unique<DomeSession>(driver.hosted(), timer, stop, progress, 180.0, out, err);
        ASSERT_EQ(session->link(), ExitOk);
    }
    const LineWatch& line() { return driver.hosted().line(); }
    ~Host() {
        std::fclose(out);
        std::fclose(err);
    }
    std::string errText() { return contents(err); }
    std::string outText() { return contents(out); }

    PluginDriver driver;
    NoProgress progress;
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
        port = new HookedPort(std::make_unique<PosixSerialPort>());
        host.create(port, path, timer, stop);
    }

    // Counts the commands of `verb` from now on, the first one 1.
    std::function<int(const std::string&)> counter(const std::string& verb) {
        auto count = std::make_shared<int>(0);
        return [verb, count](const std::string& command) { return command == verb ? ++*count : 0; };
    }

    HookedPort* port = nullptr;  // owned by the driver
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
    port->afterReply = [this](const std::string& command) {
        if (command == "GO 1.0") model->setGarbage(2);
    };
    DomeSession::MotionRun run = host.session->runMotion("goto", "goto 1.0", Motion::gotoAzimuth(1.0));
    EXPECT_EQ(run.outcome.cause, MotionOutcome::Cause::Missed);
    EXPECT_EQ(run.status, ExitFailed);
    const std::string err = host.errText();
    EXPECT_THAT(
        err,
        HasSubstr("goto 1.0 failed: the driver reported it complete, but the dome is at azimuth 177.5, not at 1.0"));
    EXPECT_THAT(err, HasSubstr("the dome was stopped at azimuth 177.5"));
    EXPECT_EQ(host.outText().find("arrived"), std::string::npos);
    EXPECT_FALSE(model->moving());
}

TEST_F(SimulatorOnPty, ACtrlCStopsTheDomeAndSaysSoOnlyOnceTheUnitAnsweredAndStandsStill) {
    stop.at = timer.now() + 1.2;
    EXPECT_EQ(host.session->gotoAzimuth(300.0), ExitInterrupted);
    EXPECT_FALSE(model->moving());
    const std::string err = host.errText();
    EXPECT_THAT(err, HasSubstr("interrupted during goto 300.0; the dome was stopped at azimuth 187.5"));
}

TEST_F(SimulatorOnPty, AStopAnsweredWithNoiseIsNoStop) {
    // The noise comes with the Ctrl-C: the unit acts on STOP, but the host cannot know that.
    stop.at = timer.now() + 1.2;
    stop.onPress = [this] { model->setGarbage(1); };
    DomeSession::MotionRun run = host.session->runMotion("goto", "goto 300.0", Motion::gotoAzimuth(300.0));
    EXPECT_EQ(run.status, ExitMayBeMoving);
    EXPECT_FALSE(run.outcome.stop.confirmed);
    const std::string err = host.errText();
    EXPECT_THAT(err, HasSubstr("the unit refused STOP"));
    EXPECT_THAT(err, HasSubstr("THE DOME MAY STILL BE MOVING"));
    EXPECT_EQ(err.find("the dome was stopped"), std::string::npos) << err;
}

TEST_F(SimulatorOnPty, ADeviceGoneMidGotoIsNamedAndTheDomeMayStillBeMoving) {
    auto polls = counter("MSTATE");
    port->beforeCommand = [&](const std::string& command) {
        if (polls(command) == 2) server->vanish();
    };
    EXPECT_EQ(host.session->runMotion("goto", "goto 300.0", Motion::gotoAzimuth(300.0)).status, ExitMayBeMoving);
    const std::string err = host.errText();
    EXPECT_THAT(
        err, HasSubstr("goto 300.0 failed: host code 206: the serial port failed at \"MSTATE\": the device went away; "
                       "the stop is not confirmed: STOP could not be sent (the device went away)"));
    EXPECT_THAT(err, HasSubstr("THE DOME MAY STILL BE MOVING"));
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
    EXPECT_THAT(all, HasSubstr(c.says));
}

INSTANTIATE_TEST_SUITE_P(
    Truth, ParkCheck,
    ::testing::Values(KnownPosition{"Known", true, 180.0, ExitOk, "parked at azimuth 180.0 ("},
                      KnownPosition{"Unknown", false, 0.0, ExitOk,
                                    "parked at azimuth 180.0 (the host does not know the park azimuth, so it was not "
                                    "checked)"},
                      KnownPosition{"Wrong", true, 90.0, ExitFailed, "the dome is at azimuth 180.0, not at 90.0"}),
    [](const ::testing::TestParamInfo<KnownPosition>& info) { return std::string(info.param.label); });

// The plug-in's park closes the shutter and parks, its unpark opens the shutter and is complete
// at once: each is done only once the shutter is too.
TEST_F(SimulatorOnPty, ParkAndUnparkEndOnlyOnceTheShutterHasMoved) {
    ASSERT_EQ(host.session->openShutter(), ExitOk);
    ASSERT_EQ(model->shutterState(), 0);
    EXPECT_EQ(host.session->park(), ExitOk);
    EXPECT_EQ(model->shutterState(), 1) << "parked with the shutter still closing";
    EXPECT_EQ(host.session->motions().shutter().view(), ShutterView::Closed);
    EXPECT_EQ(host.session->unpark(), ExitOk);
    EXPECT_EQ(model->shutterState(), 0) << "unparked with the shutter still opening";
    EXPECT_EQ(host.session->motions().shutter().view(), ShutterView::Open);
    EXPECT_NE(host.outText().find("parked at azimuth 180.0"), std::string::npos) << host.outText();
}

TEST_F(SimulatorOnPty, AStallShortOfTheTargetFailsNamingTargetAndAzimuthAndStopsTheDome) {
    model->setStallAfter(1.5);  // stops where it is and reports idle, 7.5 degrees on
    EXPECT_EQ(host.session->gotoAzimuth(90.0), ExitFailed);
    const std::string err = host.errText();
    EXPECT_THAT(err, HasSubstr("goto 90.0 failed: host code 206: the unit answered"));
    EXPECT_THAT(err, HasSubstr("the dome was stopped at azimuth 172.5"));
    EXPECT_EQ(host.line().last("STOP")->reply, "A");
}

TEST_F(SimulatorOnPty, AUnitThatRefusesStopLeavesTheDomeMayBeMovingAndNothingMoreIsSent) {
    model->setRefuseStop(zorvisim::untilCleared);
    stop.at = timer.now() + 1.2;
    EXPECT_EQ(host.session->gotoAzimuth(90.0), ExitMayBeMoving);
    EXPECT_TRUE(model->moving()) << "the unit really is still turning";
    const std::string err = host.errText();
    EXPECT_THAT(err,
                HasSubstr("interrupted during goto 90.0; the stop is not confirmed: the unit refused STOP (it answered "
                          "\"E\")"));
    EXPECT_THAT(err, HasSubstr("THE DOME MAY STILL BE MOVING"));
    EXPECT_EQ(host.line().latest()->command, "STOP") << "nothing is sent after the refused STOP";
}

// A unit that falls silent: the read time-outs pass on the poll clock, not on the wall clock.
class SilentUnit : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_unique<DomeModel>(config, clock);
        port = new InstantSerial(
            [this](const std::string& line) {
                if (beforeCommand) beforeCommand(line);
                return model->handle(line);
            },
            [this](double seconds) { timer.advance(seconds); });
        host.create(port, "/dev/zorvi-instant", timer, stop);
    }

    // Lines sent from the last `first` on.
    std::vector<std::string> linesAfter(const std::string& first) const {
        for (std::size_t i = port->lines.size(); i-- > 0;)
            if (port->lines[i] == first) return std::vector<std::string>(port->lines.begin() + i, port->lines.end());
        return {};
    }

    // Acts on each command line just before the unit hears it.
    std::function<void(const std::string&)> beforeCommand;
    ManualClock clock;
    DomeConfig config;
    std::unique_ptr<DomeModel> model;
    InstantSerial* port = nullptr;  // owned by the driver, through the line watch
    SteppedTimer timer{clock};
    StopAt stop{timer};
    Host host;
};

TEST_F(SilentUnit, MidGotoGetsOneStopAfterTheFailedPollAndSaysTheDomeMayBeMoving) {
    int polls = 0;
    beforeCommand = [&](const std::string& command) {
        if (command == "MSTATE" && ++polls == 3) model->setSilent(zorvisim::untilCleared);
    };
    const double started = timer.now();
    DomeSession::MotionRun run = host.session->runMotion("goto", "goto 90.0", Motion::gotoAzimuth(90.0));
    EXPECT_EQ(run.status, ExitMayBeMoving);
    EXPECT_EQ(linesAfter("MSTATE"), (std::vector<std::string>{"MSTATE", "STOP"}));
    // Three polls, the failing one's time-out and the STOP's: no third, fourth or fifth wait.
    EXPECT_NEAR(timer.now() - started, 3 * 0.5 + 5.0 + 5.0, 1e-6);
    const std::string err = host.errText();
    EXPECT_THAT(
        err,
        HasSubstr("host code 206: the unit did not answer \"MSTATE\"; the stop is not confirmed: STOP got no answer"));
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
    int polls = 0;
    int anglesSince = 0;
    double silentFrom = 0.0;
    // The second poll asks "MSTATE" and then "ANGLE"; the look after it asks "ANGLE" first.
    beforeCommand = [&](const std::string& command) {
        if (command == "MSTATE" && ++polls == 2) {
            silentFrom = timer.now();
            stop.at = silentFrom + 1.0;  // pressed a second into the wait
            if (!GetParam().inTheLook) model->setSilent(zorvisim::untilCleared);
        }
        if (polls == 2 && command == "ANGLE" && ++anglesSince == 2 && GetParam().inTheLook)
            model->setSilent(zorvisim::untilCleared);
    };
    DomeSession::MotionRun run = host.session->runMotion("goto", "goto 90.0", Motion::gotoAzimuth(90.0));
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
