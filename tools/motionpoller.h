#pragma once

#include <functional>
#include <string>

class DomeDriverInterface;
class PollTimer;
class ProgressSink;
class StopRequest;

// A dome movement as a host runs it: one operation starts it and returns at once, a completion
// operation is then polled until it reports the movement done.
struct Motion {
    std::string target;                    // shown in the progress: "123.4", "park", "shutter open"
    std::function<int()> start;            // a dapi operation; a host result code
    std::function<int(bool*)> isComplete;  // the matching dapiIs...Complete
};

struct MotionResult {
    enum class Outcome {
        Completed,
        Failed,       // the start or a completion poll answered a nonzero host code
        TimedOut,     // not complete within the time-out; the dome was stopped
        Interrupted,  // the user asked to stop; the dome was stopped
    };
    Outcome outcome = Outcome::Failed;
    int hostCode = 0;          // the failing code, for Failed
    bool startFailed = false;  // the start operation itself failed, for Failed
    bool started = false;      // the start operation was sent and accepted
    double seconds = 0.0;      // from the start to the end of the wait
    double azimuth = 0.0;      // the last azimuth read
    double elevation = 0.0;
};

// Starts a motion and polls it to completion every `period` seconds, reading the azimuth and
// elevation for the progress after every poll. A motion that neither completes nor fails within
// `timeout` seconds, or a stop the user asks for, ends with dapiAbort so the dome is not left
// turning. A stop asked for before the start means the motion is never started.
class MotionPoller {
public:
    MotionPoller(DomeDriverInterface& dome, PollTimer& timer, const StopRequest& stop, ProgressSink& progress,
                 double timeoutSeconds, double periodSeconds = 0.5);

    MotionResult run(const Motion& motion);
    double timeoutSeconds() const { return timeout_; }

    // Stops the dome; the host gets 0 whenever linked, so there is nothing to examine.
    void abortMotion();

private:
    void look(const Motion& motion, double elapsed, MotionResult& result);

    DomeDriverInterface& dome_;
    PollTimer& timer_;
    const StopRequest& stop_;
    ProgressSink& progress_;
    double timeout_;
    double period_;
};
