#pragma once

// Host-side core: one motion run to its end, blocking, for a front end that may wait (zorvictl's
// commands and its conformance run).

#include "hostcore/motion.h"

class LineWatch;
class MotionSupervisor;
class PollTimer;
class StopRequest;

// Where a blocking run hands each look at its motion, for a front end to show.
class ProgressListener {
public:
    virtual ~ProgressListener() = default;
    virtual void sample(const MotionProgress& progress) = 0;
    // The motion is over; whatever the listener keeps on screen is finished off.
    virtual void finish() = 0;
};

// One motion run to its end for a front end that may block (zorvictl's commands and its
// conformance run), on top of the supervisor's step API: start, then a poll every period, sleeping
// between them through the injected timer, until the motion ends, the time-out passes or the user
// asks for the stop; then STOP, believed only once confirmed. A stop asked for before the start
// means the motion is never started. While it runs the line holds back every command but the
// orderly stop once the stop is asked for, so an operation under way in the driver ends after its
// exchange in progress, not after several reply time-outs.
class MotionRunner {
public:
    MotionRunner(MotionSupervisor& supervisor, LineWatch& line, PollTimer& timer, const StopRequest& stop,
                 double timeoutSeconds, double periodSeconds = 0.5);

    MotionOutcome run(const Motion& motion, ProgressListener& progress);

    double timeoutSeconds() const { return timeout; }
    double periodSeconds() const { return period; }

private:
    // Polls until the motion ends; none when the stop or the time-out ends it first (`cause`).
    std::optional<MotionOutcome> follow(double startedAt, ProgressListener& progress, MotionOutcome::Cause& cause);

    MotionSupervisor& supervisor;
    LineWatch& line;
    PollTimer& timer;
    const StopRequest& stopRequest;
    double timeout;
    double period;
};
