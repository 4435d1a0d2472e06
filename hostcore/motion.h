#pragma once

// Host-side core: the motions a host asks of the dome, what each progress look shows and how a
// motion ended. The supervisor and the runner make them; front ends word and number outcomes.

#include <optional>
#include <string>

#include "hostcore/domestopper.h"
#include "hostcore/linefinding.h"
#include "hostcore/positionreader.h"
#include "hostcore/shutterview.h"

class DomeDriverInterface;

enum class MotionKind {
    Goto,
    Open,
    Close,
    Park,
    Unpark,
    FindHome,
};

// One motion a host asks of the dome, with what it takes and where it must end. A motion has a
// rotation part, a shutter part or both, each started by the one driver operation and followed
// with its own completion poll: the plug-in's park closes the shutter and parks, its unpark
// opens the shutter and is "complete" at once, so both are done only when the shutter is too.
class Motion {
public:
    // `requested` as the user gave it; the wire azimuth is what goes out and what it is judged by.
    static Motion gotoAzimuth(double requested);
    static Motion openShutter();
    static Motion closeShutter();
    // `parkAzimuth` and `homeAzimuth`: where the host knows the dome must then stand; without
    // one the final azimuth is not checked.
    static Motion park(std::optional<double> parkAzimuth = std::nullopt);
    static Motion unpark();
    static Motion findHome(std::optional<double> homeAzimuth = std::nullopt);

    MotionKind kind() const { return motionKind; }
    // Why the request is no motion to start (a goto to no azimuth), in words; empty otherwise.
    std::string refusal() const;
    // Where the dome must stand once done; none: not checked.
    std::optional<double> azimuth() const { return endAzimuth; }
    // The elevation the host must then read (90 open, 0 closed); none for a rotation alone.
    std::optional<double> elevation() const;
    bool turns() const { return motionKind != MotionKind::Open && motionKind != MotionKind::Close; }
    // Where the shutter goes while this runs: Opening, Closing, or Unknown for no shutter part.
    ShutterView shutterGoing() const;
    // What it heads for, as progress shows it: "123.4", "park", "home", "unpark", "shutter open",
    // "shutter closed".
    std::string target() const;

    // The driver operation that starts it, and the completion polls of its parts.
    int start(DomeDriverInterface& dome) const;
    int rotationComplete(DomeDriverInterface& dome, bool* complete) const;
    int shutterComplete(DomeDriverInterface& dome, bool* complete) const;

private:
    Motion(MotionKind kind, std::optional<double> azimuth) : motionKind(kind), endAzimuth(azimuth) {}

    MotionKind motionKind;
    std::optional<double> endAzimuth;
    double requested = 0.0;  // goto only
};

// One look at a motion under way.
struct MotionProgress {
    MotionKind kind = MotionKind::Goto;
    std::string target;
    double elapsed = 0.0;  // seconds since the motion was started
    PositionRead reading;  // the position read after the completion polls
    ShutterView shutter = ShutterView::Unknown;
    bool complete = false;  // the driver reported every part complete at this look
};

// How a motion ended, with what went wrong in words and what became of the stop that followed.
struct MotionOutcome {
    enum class End {
        Arrived,             // reported complete and found where it had to be
        StoppedConfirmed,    // it went wrong, and the STOP that followed was confirmed
        StoppedUnconfirmed,  // it went wrong, and the STOP is not confirmed: the dome may still be moving
        Failed,              // it went wrong where no STOP was called for (never started, not linked)
    };
    // What went wrong.
    enum class Cause {
        None,         // it arrived
        Refused,      // the request was no motion to start, or not now; nothing was sent
        StartFailed,  // the start operation answered a nonzero host code
        PollFailed,   // a completion poll or a look answered a failure or no answer
        Missed,       // reported complete, but not where it had to be
        TimedOut,     // not complete in the time a blocking run allows
        StopAsked,    // the user asked for the stop
        WithAnother,  // stopped because another motion under way went wrong
    };

    MotionKind kind = MotionKind::Goto;
    std::string target;
    End end = End::Failed;
    Cause cause = Cause::None;
    bool started = false;         // the start operation was sent and accepted
    int hostCode = 0;             // the failing code, for StartFailed and PollFailed
    LineFinding finding;          // what the line showed when the driver failed
    std::string missed;           // for Missed: what the host found instead ("the dome is at azimuth 3.1, not at 0.0")
    std::string refusal;          // for Refused: why
    double seconds = 0.0;         // from the start to the end
    double startSeconds = 0.0;    // how long the start operation itself took
    Position position;            // where it ended, as last read by the host
    bool azimuthChecked = false;  // the final azimuth was read anew and compared with the motion's
    ShutterView shutter = ShutterView::Unknown;  // as the motion left it, as far as the host knows
    StopReport stop;                             // the STOP that followed, when one was sent

    bool arrived() const { return end == End::Arrived; }
    // The reason in words, as a front end shows it after "<what> failed: ": the missed position,
    // the refusal, what the line showed, or the host code's meaning.
    std::string reason() const;
};
