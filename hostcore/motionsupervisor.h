#pragma once

// Host-side core: following the dome's motions step by step, for a front end on an event loop or
// a poller thread (the INDI driver now, the Alpaca server next), and under MotionRunner.

#include <optional>
#include <vector>

#include "hostcore/domestopper.h"
#include "hostcore/motion.h"
#include "hostcore/positionreader.h"
#include "hostcore/shutterview.h"

class DomeDriverInterface;
class LineWatch;
class PollTimer;

// Follows the dome's motions as every host of ours must: started through the driver, polled to
// completion through its own completion operations, and believed only as far as the line and a
// fresh reading bear out. A motion is done when every part of it is (a park's shutter too) and
// a fresh numeric azimuth lies within arrivalToleranceDegrees of where it had to end; anything
// that goes wrong (a failed start the unit may have acted on, a failed poll, an unanswered look,
// a wrong final position) is followed by STOP, and the stop is believed only as DomeStopper
// believes it. A stop that is not confirmed is owed: while nothing else runs, every poll tries
// it again, so a unit that answers again after a silent spell is stopped, and confirmed, then.
//
// This is the step API for front ends on an event loop or a poller thread (the INDI driver, the
// Alpaca server): start, then poll once a period, then read progress or outcomes off each poll;
// stop when the user asks. MotionRunner (motionrunner.h) runs one motion to its end on top of it
// for a front end that blocks (zorvictl and its conformance run). A rotation and a shutter
// movement may run side by side, as clients ask for them; a park or unpark takes both. One STOP
// stops everything, so it ends every motion under way. Not thread-safe: one caller at a time.
class MotionSupervisor {
public:
    MotionSupervisor(DomeDriverInterface& dome, LineWatch& line, PollTimer& timer, StopConfirmation confirmation = {});

    // Starts `motion`. Empty once it is under way; else how it ended at once: refused (nothing
    // sent), or its start failed, with the stop that followed when the unit may have acted on it.
    // A motion that needs the rotation or the shutter takes it over from the one that had it:
    // the unit has taken the new command, so the old one is no longer followed.
    std::optional<MotionOutcome> start(const Motion& motion);

    struct Poll {
        std::vector<MotionProgress> progress;   // one a motion still under way, or arriving now
        std::vector<MotionOutcome> outcomes;    // every motion that ended at this poll
        std::optional<StopReport> retriedStop;  // an owed stop, tried again
    };
    // One poll of everything under way, then one look at the position.
    Poll poll();

    struct Stopped {
        StopReport report;
        std::vector<MotionOutcome> outcomes;  // the motions the stop ended
    };
    // Stops every motion at once; `cause` says why, for the motions it ends.
    Stopped stop(MotionOutcome::Cause cause = MotionOutcome::Cause::StopAsked);

    bool moving() const { return !running.empty(); }
    // The last stop was not confirmed, and no motion has been started since.
    bool owesStop() const { return stopOwed; }
    bool busy() const { return moving() || stopOwed; }
    // The motion turning the dome, and the one moving the shutter (a park or unpark is both).
    std::optional<MotionKind> rotation() const;
    std::optional<MotionKind> shutterMovement() const;

    ShutterKnowledge& shutter() { return knowledge; }
    const ShutterKnowledge& shutter() const { return knowledge; }
    PositionReader& position() { return reader; }

private:
    struct Running {
        Running(const Motion& motion, double startedAt);
        Motion motion;
        double startedAt;
        double startSeconds = 0.0;  // how long the start operation took
        bool rotationDone;          // a part the motion does not have is done from the start
        bool shutterDone;
        Position seen;  // this motion's latest look or reading
        bool done() const { return rotationDone && shutterDone; }
    };
    struct Trouble {
        MotionOutcome::Cause cause = MotionOutcome::Cause::None;
        int hostCode = 0;
        LineFinding finding;
        std::string missed;
        bool azimuthChecked = false;
        bool found() const { return cause != MotionOutcome::Cause::None; }
    };

    void takeOver(const Motion& motion);
    std::optional<Trouble> pollParts(Running& motion);
    static std::optional<Trouble> lookFailed(const PositionRead& look);
    void look(Poll& result);
    void finishArrivals(Poll& result);
    Trouble checkArrival(Running& motion);
    MotionOutcome outcomeOf(const Running& motion, MotionOutcome::End end, const Trouble& trouble) const;
    // Stops after `failed` (no longer among the running) went wrong: its outcome first, then
    // those of the motions the same STOP ended.
    void stopAfter(Running failed, const Trouble& trouble, std::vector<MotionOutcome>& outcomes);
    StopReport stopEverything();
    // Ends every motion under way with the stop's end and `trouble`.
    void endAll(const StopReport& report, const Trouble& trouble, std::vector<MotionOutcome>& outcomes);
    MotionOutcome startFailed(const Motion& motion, double startedAt, int code, std::size_t mark);

    DomeDriverInterface& dome;
    LineWatch& line;
    PollTimer& timer;
    DomeStopper stopper;
    PositionReader reader;
    ShutterKnowledge knowledge;
    std::vector<Running> running;
    std::vector<MotionOutcome> endedByStart;  // motions a failed start's stop ended, for the next poll
    bool stopOwed = false;
};
