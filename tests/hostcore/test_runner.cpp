// The blocking motion runner driving the real plug-in: completion, the time-out on a motion that
// never ends, and the user's stop, with time that moves only when the runner sleeps.

#include "hostcore/motionrunner.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/domedriverinterface.h"
#include "hostcore/motionsupervisor.h"
#include "sim/faults.h"
#include "tests/hostcore/corehost.h"

namespace {

// The tests run gotos against the simulated unit and compare the outcome with the timer's count of
// sleeps, the recorded samples and the model's own state. SetUp links before it builds the
// supervisor, and each run() puts a new runner over that supervisor with the shared timer and
// listener. The listener copies its samples, so they can be examined once the run is over.
class RecordingListener : public ProgressListener {
public:
    void sample(const MotionProgress& progress) override { samples.push_back(progress); }
    void finish() override { ++finished; }
    std::vector<MotionProgress> samples;
    int finished = 0;
};

class Runner : public CoreTest {
protected:
    void SetUp() override {
        startLinked();
        // Built after startLinked(), since dome() and line() reach through a host that does not
        // exist before it.
        supervisor = std::make_unique<MotionSupervisor>(dome(), line(), timer);
    }

    // The time-out counts seconds of the stepped timer, so a long one costs no real waiting.
    MotionOutcome run(const Motion& motion, const StopRequest& stop, double timeoutSeconds = 180.0) {
        MotionRunner runner(*supervisor, line(), timer, stop, timeoutSeconds);
        return runner.run(motion, listener);
    }

    // Kept in the fixture, outside the runner, so a test can also start and poll a motion by hand.
    std::unique_ptr<MotionSupervisor> supervisor;
    ManualStop noStop;
    RecordingListener listener;
};

TEST_F(Runner, FollowsAGotoEveryHalfSecondUntilItArrives) {
    const MotionOutcome outcome = run(Motion::gotoAzimuth(45.0), noStop);
    ASSERT_TRUE(outcome.arrived());
    EXPECT_NEAR(outcome.position.azimuth, 45.0, 0.05);
    // 45 degrees at 5 per second is 9 s of turning: 18 polls, each followed by a progress look.
    EXPECT_GE(timer.sleeps, 18);
    EXPECT_LE(timer.sleeps, 20);
    // Half a second per sleep: 18 sleeps make 9.0 seconds.
    EXPECT_NEAR(outcome.seconds, timer.sleeps * 0.5, 1e-9);
    ASSERT_EQ(listener.samples.size(), static_cast<std::size_t>(timer.sleeps));
    EXPECT_LT(listener.samples.front().reading.position.azimuth, listener.samples.back().reading.position.azimuth);
    EXPECT_EQ(listener.finished, 1);
}

TEST_F(Runner, GivesUpOnAMotionThatNeverEndsAndStopsTheDome) {
    timer.unitRuns = false;  // the dome turns for ever as far as the polls can tell
    const MotionOutcome outcome = run(Motion::gotoAzimuth(180.0), noStop, 10.0);
    EXPECT_EQ(outcome.cause, MotionOutcome::Cause::TimedOut);
    // The 10 second limit divided by half-second sleeps gives 20.
    EXPECT_EQ(timer.sleeps, 20);
    EXPECT_FALSE(model->moving());
    EXPECT_TRUE(outcome.stop.confirmed);
    EXPECT_EQ(listener.finished, 1);
}

TEST_F(Runner, AStopRequestAbortsTheMotionBeforeTheNextPoll) {
    // An absolute reading of the timer, two seconds into the run, as the azimuth check below
    // shows.
    StopAt stop(timer, 1002.0);
    const MotionOutcome outcome = run(Motion::gotoAzimuth(180.0), stop);
    EXPECT_EQ(outcome.cause, MotionOutcome::Cause::StopAsked);
    EXPECT_TRUE(outcome.stop.confirmed);
    EXPECT_FALSE(model->moving());
    EXPECT_NEAR(model->azimuth(), 2.0 * config.rotationSpeed, 0.05);
    // Samples come at 0.5, 1.0 and 1.5 seconds; the wait that ends at 2.0 finds the stop request
    // and takes no fourth.
    EXPECT_EQ(listener.samples.size(), 3u) << "no poll after the stop was asked for";
}

TEST_F(Runner, AStopRequestedBeforeTheStartStartsNothing) {
    ManualStop stop;
    stop.request();
    // Counted after SetUp, whose link has already sent commands.
    const std::size_t commandsBefore = model->commandCount();
    const MotionOutcome outcome = run(Motion::gotoAzimuth(180.0), stop);
    EXPECT_EQ(outcome.cause, MotionOutcome::Cause::StopAsked);
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(model->commandCount(), commandsBefore) << "not even the stop: there is nothing to stop";
    EXPECT_FALSE(model->moving());
}

TEST_F(Runner, ReportsTheHostCodeOfAFailedStartOrPoll) {
    // One unanswered exchange is enough to fail the start, and the silence is then used up, so the
    // next start succeeds.
    model->setSilent(1);
    const MotionOutcome start = run(Motion::gotoAzimuth(90.0), noStop);
    EXPECT_EQ(start.cause, MotionOutcome::Cause::StartFailed);
    EXPECT_EQ(start.hostCode, 206);

    // start() gives back something only on failure, so an empty result means the dome is turning.
    ASSERT_FALSE(supervisor->start(Motion::gotoAzimuth(120.0)));
    // Set after the start, so that the poll meets the silence.
    model->setSilent(1);
    // No runner sleeps here, so the test moves the clock itself.
    clock.advance(0.5);
    const MotionSupervisor::Poll poll = supervisor->poll();
    // A poll returns a list of outcomes, so its size is asserted before front() is used.
    ASSERT_EQ(poll.outcomes.size(), 1u);
    EXPECT_EQ(poll.outcomes.front().cause, MotionOutcome::Cause::PollFailed);
    EXPECT_EQ(poll.outcomes.front().hostCode, 206);

    dome().terminateLink();
    const MotionOutcome unlinked = run(Motion::gotoAzimuth(90.0), noStop);
    EXPECT_EQ(unlinked.hostCode, 215);
    EXPECT_FALSE(unlinked.stop.sent) << "nothing to stop when the driver sent nothing";
}

}  // namespace
