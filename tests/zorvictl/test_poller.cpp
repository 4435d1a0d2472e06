// zorvictl's motion poller driving the real plug-in: completion, the time-out on a motion that
// never ends, and the user's stop, with time that moves only when the poller sleeps.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <vector>

#include "sim/inprocessport.h"
#include "tests/zorvictl/e2ehost.h"
#include "zorvictl/motionpoller.h"
#include "zorvictl/polltiming.h"
#include "zorvictl/progressprinter.h"

namespace {

using zorvisim::DomeConfig;
using zorvisim::DomeModel;
using zorvisim::ManualClock;

// Drives the poller with motions made of two callbacks, one that starts the motion and one that
// asks whether it is complete. Each run is judged from several sides: the result it returns, the
// samples and the finish call recorded here, and what the simulated unit was last told. Time is
// stepped by the poller's sleeps, so sleeps and seconds can be checked against each other. The
// signal tests at the end use none of this: they raise real signals in the test process and rely
// on the stop object having its handlers in place.
class RecordingSink : public ProgressSink {
public:
    void sample(const ProgressSample& s) override { samples.push_back(s); }
    // Counted, not just noted, so that a second finish in one run fails the tests that expect one.
    void finish() override { ++finished; }
    std::vector<ProgressSample> samples;
    int finished = 0;
};

class Poller : public ::testing::Test {
protected:
    void SetUp() override {
        // Starting at 0 makes the target azimuth equal to the degrees to be turned.
        config.startAzimuth = 0.0;
        model = std::make_unique<DomeModel>(config, clock);
        std::string error;
        ASSERT_TRUE(driver.create(new zorvisim::InProcessPort(*model), error)) << error;
        driver.serialParams().setPortName("/dev/zorvi-sim");
        ASSERT_EQ(driver.dome().establishLink(), 0);
    }

    // The callbacks run after this function has returned, so the azimuth is captured by value. The
    // dome is captured by reference and belongs to the fixture's driver, which outlives the run.
    Motion gotoMotion(double azimuth) {
        DomeDriverInterface& dome = driver.dome();
        return Motion{"target", [&dome, azimuth] { return dome.dapiGotoAzEl(azimuth, 0.0); },
                      [&dome](bool* complete) { return dome.dapiIsGotoComplete(complete); }};
    }

    ManualClock clock;
    DomeConfig config;
    std::unique_ptr<DomeModel> model;
    PluginDriver driver;
    SteppedTimer timer{clock};
    ManualStop noStop;
    RecordingSink sink;
};

TEST_F(Poller, FollowsAGotoEveryHalfSecondUntilItArrives) {
    MotionPoller poller(driver.dome(), timer, noStop, sink, 180.0);
    MotionResult result = poller.run(gotoMotion(45.0));
    ASSERT_EQ(result.outcome, MotionResult::Outcome::Completed);
    EXPECT_NEAR(result.azimuth, 45.0, 0.05);
    // 45 degrees at 5 per second is 9 s of turning: 18 polls, each followed by a progress look.
    EXPECT_GE(timer.sleeps, 18);
    EXPECT_LE(timer.sleeps, 20);
    EXPECT_NEAR(result.seconds, timer.sleeps * 0.5, 1e-9);
    // One sample for each sleep: a run of 18 sleeps lasts 9 s and leaves 18 samples.
    ASSERT_EQ(sink.samples.size(), static_cast<std::size_t>(timer.sleeps));
    EXPECT_LT(sink.samples.front().azimuth, sink.samples.back().azimuth);
    EXPECT_EQ(sink.finished, 1);
}

TEST_F(Poller, GivesUpOnAMotionThatNeverEndsAndStopsTheDome) {
    timer.unitRuns = false;  // the dome turns for ever as far as the polls can tell
    MotionPoller poller(driver.dome(), timer, noStop, sink, 10.0);
    MotionResult result = poller.run(gotoMotion(180.0));
    EXPECT_EQ(result.outcome, MotionResult::Outcome::TimedOut);
    // The limit of 10 s at half a second a sleep gives 20 sleeps before the poller gives up.
    EXPECT_EQ(timer.sleeps, 20);
    EXPECT_FALSE(model->moving());
    EXPECT_EQ(model->lastCommand(), "STOP");
    EXPECT_EQ(sink.finished, 1);
}

TEST_F(Poller, AStopRequestAbortsTheMotionBeforeTheNextPoll) {
    // The stop falls due 2 s into the run. At 5 degrees per second the dome has turned 10 degrees
    // by then, and the sleeps ending at 0.5, 1.0 and 1.5 s have given the three samples expected
    // below.
    StopAt stop(timer, 1002.0);
    MotionPoller poller(driver.dome(), timer, stop, sink, 180.0);
    MotionResult result = poller.run(gotoMotion(180.0));
    EXPECT_EQ(result.outcome, MotionResult::Outcome::Interrupted);
    EXPECT_EQ(model->lastCommand(), "STOP");
    EXPECT_FALSE(model->moving());
    EXPECT_NEAR(model->azimuth(), 2.0 * config.rotationSpeed, 0.05);
    EXPECT_EQ(sink.samples.size(), 3u) << "no poll after the stop was asked for";
}

TEST_F(Poller, AStopRequestedBeforeTheStartStartsNothing) {
    ManualStop stop;
    stop.request();
    MotionPoller poller(driver.dome(), timer, stop, sink, 180.0);
    // Taken after linking, so commands sent while the link was set up do not count.
    const std::size_t commandsBefore = model->commandCount();
    MotionResult result = poller.run(gotoMotion(180.0));
    EXPECT_EQ(result.outcome, MotionResult::Outcome::Interrupted);
    // Tells this case from a motion that was under way and then broken off, which has the same
    // outcome.
    EXPECT_FALSE(result.started);
    EXPECT_EQ(model->commandCount(), commandsBefore) << "not even the stop: there is nothing to stop";
    EXPECT_FALSE(model->moving());
}

TEST_F(Poller, ReportsTheHostCodeOfAFailedStartOrPoll) {
    MotionPoller poller(driver.dome(), timer, noStop, sink, 180.0);
    // One unanswered exchange is enough: the first thing the run sends is the goto itself, so the
    // start fails.
    model->setSilent(1);
    MotionResult start = poller.run(gotoMotion(90.0));
    EXPECT_EQ(start.outcome, MotionResult::Outcome::Failed);
    EXPECT_TRUE(start.startFailed);
    EXPECT_EQ(start.hostCode, 206);

    // This start sends nothing and reports success, so the failure can only come from the poll.
    // The silence is set inside the callback, right before the query, so that it falls on that
    // exchange.
    MotionResult poll = poller.run(Motion{"x", [] { return 0; },
                                          [this](bool* c) {
                                              model->setSilent(1);
                                              return driver.dome().dapiIsGotoComplete(c);
                                          }});
    EXPECT_EQ(poll.outcome, MotionResult::Outcome::Failed);
    EXPECT_FALSE(poll.startFailed);
    EXPECT_EQ(poll.hostCode, 206);

    driver.dome().terminateLink();
    MotionResult unlinked = poller.run(gotoMotion(90.0));
    EXPECT_EQ(unlinked.hostCode, 215);
}

// The handlers themselves: raised for real, in this process.
TEST(SignalStop, ABrokenPipeAsksForTheOrderlyStopHoweverOftenItComes) {
    struct sigaction before {};
    // With no new action given, sigaction only reads the current one.
    sigaction(SIGPIPE, nullptr, &before);
    {
        // The inner block ends this object's life before the handler is read again; putting the
        // old one back is the destructor's work.
        SignalStop stop;
        EXPECT_FALSE(stop.requested());
        // raise returns only after the handler has run, so the request can be checked at once.
        ASSERT_EQ(raise(SIGPIPE), 0);
        EXPECT_TRUE(stop.requested());
        // Every later write to the closed pipe raises it again; the orderly stop must survive that.
        ASSERT_EQ(raise(SIGPIPE), 0);
        EXPECT_TRUE(stop.requested());
    }
    struct sigaction after {};
    sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the previous handler is put back";
}

// Without a handler SIGTERM would end the whole test program, so a missing one shows as a crash
// and not as a failed check.
TEST(SignalStop, ASigtermAsksForTheStop) {
    SignalStop stop;
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(stop.requested());
}

}  // namespace
