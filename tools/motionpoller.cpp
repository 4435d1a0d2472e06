#include "motionpoller.h"

#include "domedriverinterface.h"
#include "polltiming.h"
#include "progressprinter.h"

MotionPoller::MotionPoller(DomeDriverInterface& dome, PollTimer& timer, const StopRequest& stop, ProgressSink& progress,
                           double timeoutSeconds, double periodSeconds)
    : dome_(dome), timer_(timer), stop_(stop), progress_(progress), timeout_(timeoutSeconds), period_(periodSeconds) {}

void MotionPoller::abortMotion() { dome_.dapiAbort(); }

void MotionPoller::look(const Motion& motion, double elapsed, MotionResult& result) {
    double az = result.azimuth;
    double el = result.elevation;
    // The driver answers 0 whenever linked and hands the last known values when the unit is
    // silent, so the result tells nothing a poll has not already told.
    dome_.dapiGetAzEl(&az, &el);
    result.azimuth = az;
    result.elevation = el;
    ProgressSample sample;
    sample.elapsed = elapsed;
    sample.azimuth = az;
    sample.elevation = el;
    sample.target = motion.target;
    progress_.sample(sample);
}

MotionResult MotionPoller::run(const Motion& motion) {
    MotionResult result;
    // The user's Ctrl-C may have come while the link or an earlier step was under way; starting
    // the dome only to abort it half a second later is exactly what the user did not want.
    if (stop_.requested()) {
        result.outcome = MotionResult::Outcome::Interrupted;
        return result;
    }
    const double started = timer_.now();
    int code = motion.start();
    if (code != 0) {
        result.outcome = MotionResult::Outcome::Failed;
        result.hostCode = code;
        result.startFailed = true;
        return result;
    }
    result.started = true;
    for (;;) {
        if (stop_.requested()) {
            abortMotion();
            result.outcome = MotionResult::Outcome::Interrupted;
            break;
        }
        double elapsed = timer_.now() - started;
        if (elapsed >= timeout_) {
            abortMotion();
            result.outcome = MotionResult::Outcome::TimedOut;
            break;
        }
        timer_.sleep(period_);
        if (stop_.requested()) continue;  // stop before asking the unit anything more

        bool complete = false;
        code = motion.isComplete(&complete);
        look(motion, timer_.now() - started, result);
        if (code != 0) {
            result.outcome = MotionResult::Outcome::Failed;
            result.hostCode = code;
            break;
        }
        if (complete) {
            result.outcome = MotionResult::Outcome::Completed;
            break;
        }
    }
    progress_.finish();
    result.seconds = timer_.now() - started;
    return result;
}
