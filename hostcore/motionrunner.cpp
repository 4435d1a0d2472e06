#include "hostcore/motionrunner.h"

#include "hostcore/linewatch.h"
#include "hostcore/motionsupervisor.h"
#include "hostcore/polltimer.h"

namespace {

using Cause = MotionOutcome::Cause;

// Keeps the line's stop gate armed for one motion: the gate must not hold back a link or a
// command that runs outside a motion.
class GateArmed {
public:
    GateArmed(LineWatch& line, const StopRequest& stop) : line(line) {
        line.holdBackOnStop([&stop] { return stop.requested(); });
    }
    ~GateArmed() { line.holdBackOnStop({}); }
    GateArmed(const GateArmed&) = delete;
    GateArmed& operator=(const GateArmed&) = delete;

private:
    LineWatch& line;
};

}  // namespace

MotionRunner::MotionRunner(MotionSupervisor& supervisor, LineWatch& line, PollTimer& timer, const StopRequest& stop,
                           double timeoutSeconds, double periodSeconds)
    : supervisor(supervisor), line(line), timer(timer), stopRequest(stop), timeout(timeoutSeconds),
      period(periodSeconds) {}

MotionOutcome MotionRunner::run(const Motion& motion, ProgressListener& progress) {
    // The user's Ctrl-C may have come while the link or an earlier step was under way; starting
    // the dome only to abort it half a second later is exactly what the user did not want.
    if (stopRequest.requested()) {
        MotionOutcome outcome;
        outcome.kind = motion.kind();
        outcome.target = motion.target();
        outcome.cause = Cause::StopAsked;
        return outcome;
    }
    GateArmed gate(line, stopRequest);
    const double startedAt = timer.now();
    std::optional<MotionOutcome> outcome = supervisor.start(motion);
    if (!outcome) {
        Cause cause = Cause::None;
        outcome = follow(startedAt, progress, cause);
        progress.finish();
        if (!outcome) outcome = supervisor.stop(cause).outcomes.front();
    }
    outcome->seconds = timer.now() - startedAt;
    return *outcome;
}

std::optional<MotionOutcome> MotionRunner::follow(double startedAt, ProgressListener& progress, Cause& cause) {
    for (;;) {
        if (stopRequest.requested()) {
            cause = Cause::StopAsked;
            return std::nullopt;
        }
        if (timer.now() - startedAt >= timeout) {
            cause = Cause::TimedOut;
            return std::nullopt;
        }
        timer.sleep(period);
        if (stopRequest.requested()) continue;  // stop before asking the unit anything more
        MotionSupervisor::Poll poll = supervisor.poll();
        for (const MotionProgress& look : poll.progress) progress.sample(look);
        if (poll.outcomes.empty()) continue;
        MotionOutcome outcome = poll.outcomes.front();
        // An exchange cut short by the user's own stop is the stop, not the unit's fault.
        if (outcome.cause == Cause::PollFailed && stopRequest.requested()) outcome.cause = Cause::StopAsked;
        return outcome;
    }
}
