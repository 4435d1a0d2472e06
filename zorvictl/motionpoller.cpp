#include "zorvictl/motionpoller.h"

#include <cmath>
#include <cstdio>

#include "host/domedriverinterface.h"
#include "host/hostresultcodes.h"
#include "hostcore/wirewitness.h"
#include "zorvictl/polltiming.h"
#include "zorvictl/progressprinter.h"

namespace {

std::string degrees(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Keeps the witness's stop gate armed for one motion: the gate must not hold back a link or a
// command that runs outside a motion.
class GateArmed {
public:
    GateArmed(WireWitness* witness, const StopRequest& stop) : witness_(witness) {
        if (witness_) witness_->holdBackOnStop([&stop] { return stop.requested(); });
    }
    ~GateArmed() {
        if (witness_) witness_->holdBackOnStop({});
    }
    GateArmed(const GateArmed&) = delete;
    GateArmed& operator=(const GateArmed&) = delete;

private:
    WireWitness* witness_;
};

// How often the host asks whether the dome has come to rest after an accepted STOP: a real
// drive takes a moment to brake.
const int kStopConfirmPolls = 4;

// The shutter once a motion is complete. Only the open and close operations wait for the
// shutter; park and unpark merely start it moving, so after them the host knows nothing more.
ShutterView shutterWhenDone(const Motion& motion, double elevation) {
    const bool shutterMoved = motion.shutter == ShutterView::Opening || motion.shutter == ShutterView::Closing;
    if (!shutterMoved) return shutterSeen(elevation, motion.shutter);
    if (!motion.elevation) return shutterSeen(elevation);
    return motion.shutter == ShutterView::Opening ? ShutterView::Open : ShutterView::Closed;
}

}  // namespace

MotionPoller::MotionPoller(DomeDriverInterface& dome, PollTimer& timer, const StopRequest& stop, ProgressSink& progress,
                           double timeoutSeconds, double periodSeconds)
    : dome_(dome), timer_(timer), stop_(stop), progress_(progress), timeout_(timeoutSeconds), period_(periodSeconds) {}

bool MotionPoller::answeredWithNumber(const char* verb, std::size_t since) const {
    const WireWitness::Exchange* exchange = witness_ ? witness_->last(verb) : nullptr;
    return exchange && exchange->number > since && exchange->answered && replyHoldsNumber(exchange->reply);
}

std::string MotionPoller::lineShowed(std::size_t since, bool start) const {
    const WireWitness::Exchange* last = witness_ ? witness_->latest() : nullptr;
    if (!last || last->number <= since) return {};
    if (last->portError != 0 && !last->answered)
        return "the serial port failed at \"" + last->command + "\": " + witness_->errorText(last->portError);
    if (!last->answered)
        return (last->reply.empty() ? "the unit did not answer \"" : "the unit's answer to \"") + last->command +
               (last->reply.empty() ? "\"" : "\" was cut off");
    if (start) return "the unit refused \"" + last->command + "\" (it answered \"" + printable(last->reply) + "\")";
    return "the unit answered, but the driver's test of its answers failed";
}

StopReport MotionPoller::stopDome(double* azimuth) {
    StopReport report;
    report.sent = true;
    const std::size_t before = witness_ ? witness_->exchanges() : 0;
    // The driver answers 0 whenever linked, whatever became of the STOP: its answer says nothing.
    dome_.dapiAbort();
    if (!witness_) {
        report.problem = "the host cannot see whether the unit took the STOP";
        return report;
    }
    report.problem = witness_->stopProblem(before);
    if (!report.problem.empty()) return report;
    for (int poll = 0; poll < kStopConfirmPolls; ++poll) {
        if (poll > 0) timer_.sleep(period_);
        const std::size_t mark = witness_->exchanges();
        bool complete = false;
        // Moving or not is all this asks: the driver's window test on top of it does not matter.
        const int code = dome_.dapiIsGotoComplete(&complete);
        if (!answeredWithNumber("MSTATE", mark)) {
            report.problem = "the unit took the STOP but gave no readable answer when asked whether it moves";
            return report;
        }
        if (code == HostResult::Ok && !complete) continue;  // still turning
        report.confirmed = true;
        if (azimuth) {
            // Where it stopped, for the message: kept as it was when the reading is noise.
            const std::size_t readMark = witness_->exchanges();
            double az = *azimuth;
            double el = 0.0;
            dome_.dapiGetAzEl(&az, &el);
            if (answeredWithNumber("ANGLE", readMark)) *azimuth = az;
        }
        return report;
    }
    report.problem = "the unit took the STOP but still reports motion";
    return report;
}

void MotionPoller::stopAfter(MotionResult& result) {
    double az = result.azimuth;
    result.stop = stopDome(&az);
    result.azimuth = az;
    // A shutter stopped on its way is neither open nor closed.
    if (result.stop.confirmed && (result.shutter == ShutterView::Opening || result.shutter == ShutterView::Closing))
        result.shutter = ShutterView::PartWay;
    else if (result.shutter == ShutterView::Opening || result.shutter == ShutterView::Closing)
        result.shutter = ShutterView::Unknown;
}

void MotionPoller::look(const Motion& motion, double elapsed, bool complete, MotionResult& result) {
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
    sample.shutter = complete ? shutterWhenDone(motion, el) : shutterSeen(el, motion.shutter);
    sample.complete = complete;
    progress_.sample(sample);
}

void MotionPoller::checkArrival(const Motion& motion, MotionResult& result) {
    result.shutter = shutterWhenDone(motion, result.elevation);
    if (!motion.azimuth && !motion.elevation) {
        result.outcome = MotionResult::Outcome::Completed;
        return;
    }
    // Read anew: the poll's own reading is the one the driver judged, and line noise there reads
    // as azimuth 0.0, which lies at the target of many a goto.
    const std::size_t mark = witness_ ? witness_->exchanges() : 0;
    double az = result.azimuth;
    double el = result.elevation;
    dome_.dapiGetAzEl(&az, &el);
    if (witness_ && !answeredWithNumber("ANGLE", mark)) {
        result.outcome = MotionResult::Outcome::Missed;
        result.missed = "the final azimuth could not be read back (the unit gave no number)";
        return;
    }
    result.azimuth = az;
    result.elevation = el;
    result.shutter = shutterWhenDone(motion, el);
    if (motion.azimuth) {
        result.azimuthChecked = true;
        if (azimuthDistance(az, *motion.azimuth) > kArrivalToleranceDegrees) {
            result.outcome = MotionResult::Outcome::Missed;
            result.missed = "the dome is at azimuth " + degrees(az) + ", not at " + degrees(*motion.azimuth);
            return;
        }
    }
    if (motion.elevation && std::fabs(el - *motion.elevation) > kArrivalToleranceDegrees) {
        result.outcome = MotionResult::Outcome::Missed;
        result.missed = "the host reads elevation " + degrees(el) + ", not " + degrees(*motion.elevation);
        result.shutter = ShutterView::Unknown;
        return;
    }
    result.outcome = MotionResult::Outcome::Completed;
}

MotionResult MotionPoller::run(const Motion& motion) {
    MotionResult result;
    result.shutter = motion.shutter;
    // The user's Ctrl-C may have come while the link or an earlier step was under way; starting
    // the dome only to abort it half a second later is exactly what the user did not want.
    if (stop_.requested()) {
        result.outcome = MotionResult::Outcome::Interrupted;
        return result;
    }
    GateArmed gate(witness_, stop_);
    const double started = timer_.now();
    const std::size_t beforeStart = witness_ ? witness_->exchanges() : 0;
    int code = motion.start();
    if (code != 0) {
        result.outcome = MotionResult::Outcome::Failed;
        result.hostCode = code;
        result.startFailed = true;
        if (code == HostResult::CommandFailed) result.detail = lineShowed(beforeStart, true);
        // A unit whose answer was lost may have acted on the command all the same.
        if (code == HostResult::CommandFailed) stopAfter(result);
        result.seconds = timer_.now() - started;
        return result;
    }
    result.started = true;
    for (;;) {
        if (stop_.requested()) {
            result.outcome = MotionResult::Outcome::Interrupted;
            break;
        }
        if (timer_.now() - started >= timeout_) {
            result.outcome = MotionResult::Outcome::TimedOut;
            break;
        }
        timer_.sleep(period_);
        if (stop_.requested()) continue;  // stop before asking the unit anything more

        bool complete = false;
        const std::size_t mark = witness_ ? witness_->exchanges() : 0;
        code = motion.isComplete(&complete);
        if (code != 0) {
            // No look at the azimuth now: a silent unit would cost a time-out for every
            // exchange of it, and the dome is to be stopped first.
            // An exchange cut short by the user's own stop is the stop, not the unit's fault.
            result.outcome = stop_.requested() ? MotionResult::Outcome::Interrupted : MotionResult::Outcome::Failed;
            result.hostCode = code;
            result.detail = lineShowed(mark, false);
            break;
        }
        if (stop_.requested()) continue;
        look(motion, timer_.now() - started, complete, result);
        if (complete) {
            checkArrival(motion, result);
            break;
        }
    }
    progress_.finish();
    if (result.outcome != MotionResult::Outcome::Completed) stopAfter(result);
    result.seconds = timer_.now() - started;
    return result;
}
