// The motion supervisor's step API, as an event-loop front end drives it: start, a poll each
// period (the test moves the unit's clock between them), outcomes in words; over the built
// plug-in and the simulated unit in-process, or a scripted port where the unit must misbehave
// in ways the simulator does not.
#include "hostcore/motionsupervisor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hostcore/azimuth.h"
#include "hostcore/domesync.h"
#include "hostcore/linewatch.h"
#include "sim/faults.h"
#include "sim/inprocessport.h"
#include "tests/hostcore/corehost.h"
#include "tests/support/hookedport.h"
#include "tests/support/instantserial.h"

namespace {

using Cause = MotionOutcome::Cause;
using End = MotionOutcome::End;
using ::testing::HasSubstr;

class Supervised : public CoreTest {
protected:
    void startLinked(std::unique_ptr<SerXInterface> port = nullptr) {
        CoreTest::startLinked(std::move(port));
        supervisor = std::make_unique<MotionSupervisor>(dome(), line(), timer);
    }

    // The unit in-process behind a port that lets the test act at chosen exchanges.
    std::unique_ptr<HookedPort> hookedUnit() {
        auto port = std::make_unique<HookedPort>(std::make_unique<zorvisim::InProcessPort>(unit()));
        hooks = port.get();
        return port;
    }

    // Polls every half second of unit time until a motion ends; its outcome, with every look
    // kept in `looks`.
    MotionOutcome pollToTheEnd(int maxPolls = 400) {
        for (int i = 0; i < maxPolls; ++i) {
            clock.advance(0.5);
            MotionSupervisor::Poll poll = supervisor->poll();
            looks.insert(looks.end(), poll.progress.begin(), poll.progress.end());
            if (!poll.outcomes.empty()) return poll.outcomes.front();
        }
        ADD_FAILURE() << "no outcome after " << maxPolls << " polls";
        return {};
    }

    // Two polls half a second apart: the dome is under way.
    void getGoing() {
        for (int i = 0; i < 2; ++i) {
            clock.advance(0.5);
            ASSERT_TRUE(supervisor->poll().outcomes.empty());
        }
    }

    std::unique_ptr<MotionSupervisor> supervisor;
    HookedPort* hooks = nullptr;  // owned by the driver, when the test asked for one
    std::vector<MotionProgress> looks;
};

TEST_F(Supervised, AGotoArrivesOnlyOnceAFreshReadingIsWithinADegree) {
    config.startAzimuth = 10.0;
    startLinked();
    ASSERT_FALSE(supervisor->start(Motion::gotoAzimuth(60.0)));
    EXPECT_EQ(supervisor->rotation(), MotionKind::Goto);
    const MotionOutcome outcome = pollToTheEnd();
    EXPECT_EQ(outcome.end, End::Arrived);
    EXPECT_TRUE(outcome.azimuthChecked);
    EXPECT_NEAR(outcome.position.azimuth, 60.0, 0.05);
    ASSERT_GE(looks.size(), 2u);
    EXPECT_LT(looks.front().reading.position.azimuth, looks.back().reading.position.azimuth);
    EXPECT_TRUE(looks.back().complete);
    EXPECT_FALSE(supervisor->busy());
}

// The driver's own window is two degrees wide: a dome that slips to a stop 1.5 short is complete
// to the driver, and no arrival to the host.
TEST_F(Supervised, ADomeThatEndsOutsideTheToleranceMissedAndIsStopped) {
    config.startAzimuth = 0.0;
    startLinked();
    model->setStallAfter(1.7);  // 8.5 of the way to 10
    ASSERT_FALSE(supervisor->start(Motion::gotoAzimuth(10.0)));
    const MotionOutcome outcome = pollToTheEnd();
    EXPECT_EQ(outcome.cause, Cause::Missed);
    EXPECT_EQ(outcome.reason(), "the driver reported it complete, but the dome is at azimuth 8.5, not at 10.0");
    EXPECT_TRUE(outcome.azimuthChecked);
    EXPECT_EQ(outcome.end, End::StoppedConfirmed);
    EXPECT_TRUE(outcome.stop.confirmed);
}

// Noise reads as "idle at 0.0" in the driver, inside the window of a goto to 1.0: only the fresh
// read after the poll tells where the dome is.
TEST_F(Supervised, NoiseThatReadsAsAnArrivalIsCaughtByTheFreshRead) {
    config.startAzimuth = 180.0;
    startLinked(hookedUnit());
    hooks->afterReply = [this](const std::string& command) {
        if (command == "GO 1.0") model->setGarbage(2);
    };
    ASSERT_FALSE(supervisor->start(Motion::gotoAzimuth(1.0)));
    const MotionOutcome outcome = pollToTheEnd();
    EXPECT_EQ(outcome.cause, Cause::Missed);
    EXPECT_THAT(outcome.missed, HasSubstr(", not at 1.0"));
    EXPECT_EQ(outcome.end, End::StoppedConfirmed);
    EXPECT_FALSE(model->moving());
}

// A unit that falls silent mid-goto: no answer to the poll, none to the STOP, so the stop is
// owed; every poll tries it again, and once the unit answers it is taken and confirmed.
TEST_F(Supervised, ASilentUnitOwesTheStopUntilItAnswersAgain) {
    auto* port = new InstantSerial([this](const std::string& line) { return unit().handle(line); },
                                   [this](double seconds) { timer.advance(seconds); });
    startLinked(std::unique_ptr<SerXInterface>(port));
    ASSERT_FALSE(supervisor->start(Motion::gotoAzimuth(90.0)));
    supervisor->poll();
    model->setSilent(zorvisim::untilCleared);
    MotionSupervisor::Poll failed = supervisor->poll();
    ASSERT_EQ(failed.outcomes.size(), 1u);
    const MotionOutcome& outcome = failed.outcomes.front();
    EXPECT_EQ(outcome.cause, Cause::PollFailed);
    EXPECT_EQ(outcome.finding.kind, LineFinding::Kind::Silent);
    EXPECT_EQ(outcome.reason(), "the unit did not answer \"MSTATE\"");
    EXPECT_EQ(outcome.end, End::StoppedUnconfirmed);
    EXPECT_EQ(outcome.stop.problem, "STOP got no answer");
    EXPECT_TRUE(supervisor->owesStop());

    const MotionSupervisor::Poll stillSilent = supervisor->poll();
    ASSERT_TRUE(stillSilent.retriedStop);
    EXPECT_FALSE(stillSilent.retriedStop->confirmed);
    EXPECT_TRUE(model->moving()) << "the unit heard nothing: the dome drives on";

    model->setSilent(0);
    const MotionSupervisor::Poll answered = supervisor->poll();
    ASSERT_TRUE(answered.retriedStop);
    EXPECT_TRUE(answered.retriedStop->confirmed);
    EXPECT_FALSE(supervisor->owesStop());
    EXPECT_FALSE(model->moving());
    EXPECT_FALSE(supervisor->poll().retriedStop) << "a confirmed stop is not sent again";
}

TEST_F(Supervised, ARefusedStopIsNoStop) {
    startLinked();
    ASSERT_FALSE(supervisor->start(Motion::gotoAzimuth(120.0)));
    getGoing();
    model->setRefuseStop(zorvisim::untilCleared);
    const MotionSupervisor::Stopped stopped = supervisor->stop();
    EXPECT_FALSE(stopped.report.confirmed);
    EXPECT_EQ(stopped.report.problem, "the unit refused STOP (it answered \"E\")");
    ASSERT_EQ(stopped.outcomes.size(), 1u);
    EXPECT_EQ(stopped.outcomes.front().cause, Cause::StopAsked);
    EXPECT_EQ(stopped.outcomes.front().end, End::StoppedUnconfirmed);
    EXPECT_TRUE(supervisor->owesStop());
    EXPECT_TRUE(model->moving());
}

// A unit that answers STOP with "A" and goes on turning: the plug-in's own poll, asked again over
// a moment of braking, still reports motion.
TEST_F(Supervised, AStopTakenWhileMotionIsStillReportedIsNotConfirmed) {
    startLinked(hookedUnit());
    hooks->answerInstead = [](const std::string& command) { return command == "STOP" ? "A\r" : ""; };
    ASSERT_FALSE(supervisor->start(Motion::gotoAzimuth(120.0)));
    getGoing();
    const int sleepsBefore = timer.sleeps;
    const MotionSupervisor::Stopped stopped = supervisor->stop();
    EXPECT_FALSE(stopped.report.confirmed);
    EXPECT_EQ(stopped.report.problem, "the unit took the STOP but still reports motion");
    EXPECT_EQ(timer.sleeps - sleepsBefore, 3) << "four looks, a braking moment apart";
    EXPECT_TRUE(model->moving());
    EXPECT_TRUE(supervisor->owesStop());
}

// Park and unpark are what the unit does: the plug-in's park closes the shutter and parks, its
// unpark opens the shutter and is "complete" at once; each is done when the shutter is too.
class ShutterFollowed : public Supervised {
protected:
    // Runs `motion` from ten degrees off the park azimuth (two seconds of turning against twenty
    // of shutter travel) and checks it ends only once the shutter has, reported as going where it
    // goes until then.
    void expectEndWithTheShutter(const Motion& motion, ShutterView going, ShutterView done) {
        config.startAzimuth = config.parkAzimuth - 10.0;
        startLinked();
        const double started = clock.seconds();
        ASSERT_FALSE(supervisor->start(motion));
        EXPECT_EQ(supervisor->shutterMovement(), motion.kind());
        const MotionOutcome outcome = pollToTheEnd();
        EXPECT_EQ(outcome.end, End::Arrived) << outcome.reason();
        EXPECT_GE(clock.seconds() - started, config.shutterTravelSeconds);
        EXPECT_EQ(outcome.shutter, done);
        ASSERT_GT(looks.size(), 4u);
        EXPECT_EQ(looks[4].shutter, going) << "the dome stands; the shutter still moves";
    }
};

TEST_F(ShutterFollowed, AParkEndsOnceTheShutterIsClosed) {
    config.shutterOpenAtStart = true;
    expectEndWithTheShutter(Motion::park(config.parkAzimuth), ShutterView::Closing, ShutterView::Closed);
    EXPECT_EQ(model->shutterState(), 1);
}

TEST_F(ShutterFollowed, AnUnparkEndsOnceTheShutterIsOpen) {
    expectEndWithTheShutter(Motion::unpark(), ShutterView::Opening, ShutterView::Open);
    EXPECT_EQ(model->shutterState(), 0);
}

// A rotation and a shutter movement run side by side, as clients ask for them.
TEST_F(Supervised, AGotoAndAShutterMovementAreFollowedSideBySide) {
    config.startAzimuth = 0.0;
    startLinked();
    ASSERT_FALSE(supervisor->start(Motion::gotoAzimuth(30.0)));
    ASSERT_FALSE(supervisor->start(Motion::openShutter()));
    std::vector<MotionOutcome> outcomes;
    for (int i = 0; i < 100 && outcomes.size() < 2; ++i) {
        clock.advance(0.5);
        MotionSupervisor::Poll poll = supervisor->poll();
        outcomes.insert(outcomes.end(), poll.outcomes.begin(), poll.outcomes.end());
    }
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].kind, MotionKind::Goto) << "six seconds of turning end before twenty of the shutter";
    EXPECT_EQ(outcomes[1].kind, MotionKind::Open);
    EXPECT_TRUE(outcomes[0].arrived() && outcomes[1].arrived());
    EXPECT_EQ(supervisor->shutter().view(), ShutterView::Open);
}

// A start the unit refused may still have been acted on: it is followed by STOP, and the line's
// words say what the unit answered.
TEST_F(Supervised, ARefusedStartIsStoppedAndSaysWhatTheUnitAnswered) {
    config.shutterUnitPresent = false;
    startLinked();
    const std::optional<MotionOutcome> outcome = supervisor->start(Motion::openShutter());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->cause, Cause::StartFailed);
    EXPECT_EQ(outcome->hostCode, 206);
    EXPECT_EQ(outcome->finding.kind, LineFinding::Kind::Refused);
    EXPECT_EQ(outcome->end, End::StoppedConfirmed);
    EXPECT_FALSE(outcome->started);
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

class NoAzimuth : public Supervised, public ::testing::WithParamInterface<double> {};

// Refused with words before anything is sent: the driver would send "GO nan" and "ANGLE K nan".
TEST_P(NoAzimuth, IsRefusedBeforeAnythingIsSent) {
    startLinked();
    const std::size_t commands = model->commandCount();
    const std::optional<MotionOutcome> gotoOutcome = supervisor->start(Motion::gotoAzimuth(GetParam()));
    ASSERT_TRUE(gotoOutcome);
    EXPECT_EQ(gotoOutcome->cause, Cause::Refused);
    EXPECT_EQ(gotoOutcome->reason(), azimuthRefusal(GetParam()));
    EXPECT_FALSE(gotoOutcome->reason().empty());
    const SyncResult sync = syncAzimuth(dome(), line(), GetParam());
    EXPECT_EQ(sync.refusal, azimuthRefusal(GetParam()));
    EXPECT_FALSE(sync.ok());
    EXPECT_EQ(model->commandCount(), commands);
}

INSTANTIATE_TEST_SUITE_P(Requests, NoAzimuth, ::testing::Values(notANumber, infinity, -infinity, -0.1, 360.1, 1e300));

TEST_F(Supervised, ASyncGoesOutAsTheWireCarriesIt) {
    startLinked();
    const SyncResult sync = syncAzimuth(dome(), line(), 359.96);
    EXPECT_TRUE(sync.ok());
    EXPECT_DOUBLE_EQ(sync.sent, 0.0);
    EXPECT_EQ(model->lastCommand(), "ANGLE K 0.0");
}

}  // namespace
