#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "hostcore/azimuth.h"
#include "zorvictl/progressprinter.h"

class DomeDriverInterface;
class PollTimer;
class ProgressSink;
class StopRequest;
class WireWitness;

// A dome movement as a host runs it: one operation starts it and returns at once, a completion
// operation is then polled until it reports the movement done.
struct Motion {
    Motion() = default;
    Motion(std::string target_, std::function<int()> start_, std::function<int(bool*)> isComplete_)
        : target(std::move(target_)), start(std::move(start_)), isComplete(std::move(isComplete_)) {}

    std::string target;                    // shown in the progress: "123.4", "park", "shutter open"
    std::function<int()> start;            // a dapi operation; a host result code
    std::function<int(bool*)> isComplete;  // the matching dapiIs...Complete
    // Where the dome must stand once the driver calls the motion complete; none: not checked.
    std::optional<double> azimuth;
    // The elevation the host must then read (90 open, 0 closed); none: not checked.
    std::optional<double> elevation;
    // What the host knows of the shutter while this runs: Opening or Closing for a shutter
    // movement, else what an earlier movement left it knowing.
    ShutterView shutter = ShutterView::Unknown;
};

// What became of the STOP the host sent after a motion went wrong.
struct StopReport {
    bool sent = false;
    bool confirmed = false;  // the unit answered "A" and then reported no motion
    std::string problem;     // why it is not confirmed, for the user
};

struct MotionResult {
    enum class Outcome {
        Completed,
        Missed,       // the driver called it complete, but the dome is not where it had to be
        Failed,       // the start or a completion poll answered a nonzero host code
        TimedOut,     // not complete within the time-out
        Interrupted,  // the user asked to stop
    };
    Outcome outcome = Outcome::Failed;
    int hostCode = 0;          // the failing code, for Failed
    bool startFailed = false;  // the start operation itself failed, for Failed
    bool started = false;      // the start operation was sent and accepted
    double seconds = 0.0;      // from the start to the end of the wait
    double azimuth = 0.0;      // the last azimuth read
    double elevation = 0.0;
    bool azimuthChecked = false;                 // the final azimuth was read back and compared with the motion's
    std::string missed;                          // for Missed: what was found instead, for the user
    std::string detail;                          // for Failed: what the host saw on the line, when it can tell
    ShutterView shutter = ShutterView::Unknown;  // as the motion left it, as far as the host knows
    StopReport stop;                             // for every outcome but Completed once the motion had begun
};

// Starts a motion and polls it to completion every `period` seconds, reading the azimuth and
// elevation for the progress after every poll. A finished motion is read back and compared with
// where it had to end. A motion that goes wrong in any way (a failed poll, the time-out, the
// user's stop, a wrong final position) ends with STOP, and the stop is believed only when the
// unit answered it and then reported no motion. A stop asked for before the start means the
// motion is never started.
class MotionPoller {
public:
    MotionPoller(DomeDriverInterface& dome, PollTimer& timer, const StopRequest& stop, ProgressSink& progress,
                 double timeoutSeconds, double periodSeconds = 0.5);

    // The host's view of the line; without one, no stop can be confirmed and no reply judged.
    void setWitness(WireWitness* witness) { witness_ = witness; }
    WireWitness* witness() const { return witness_; }
    PollTimer& timer() const { return timer_; }
    const StopRequest& stopRequest() const { return stop_; }
    DomeDriverInterface& dome() const { return dome_; }
    ProgressSink& progress() const { return progress_; }

    MotionResult run(const Motion& motion);
    double timeoutSeconds() const { return timeout_; }
    double periodSeconds() const { return period_; }

    // Sends STOP and finds out whether the unit took it; `azimuth` receives where it stands then.
    StopReport stopDome(double* azimuth = nullptr);

private:
    void look(const Motion& motion, double elapsed, bool complete, MotionResult& result);
    void checkArrival(const Motion& motion, MotionResult& result);
    void stopAfter(MotionResult& result);
    // True when the latest exchange of `verb` is newer than `since` and answered with a number.
    bool answeredWithNumber(const char* verb, std::size_t since) const;
    // What the line showed of the exchanges after `since` that made an operation fail.
    // A refused start is told apart from a failed completion test.
    std::string lineShowed(std::size_t since, bool start) const;

    DomeDriverInterface& dome_;
    PollTimer& timer_;
    const StopRequest& stop_;
    ProgressSink& progress_;
    WireWitness* witness_ = nullptr;
    double timeout_;
    double period_;
};
