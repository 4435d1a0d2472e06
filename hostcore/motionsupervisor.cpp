/*
 * Carries dome motions from a start command to an outcome, one poll at a time. A start that
 * succeeds puts the motion on the running list; each poll then asks the driver about the
 * unfinished parts, takes one position look shared by all motions, and checks arrivals against a
 * new reading. Trouble in a poll leads to a STOP, which ends everything else on the list as well.
 * An unconfirmed stop stays owed in the object, and outcomes left over from a failed start wait
 * there for the next poll or stop.
 */
#include "hostcore/motionsupervisor.h"

#include <cmath>
#include <utility>

#include "host/domedriverinterface.h"
#include "host/hostresultcodes.h"
#include "hostcore/azimuth.h"
#include "hostcore/linewatch.h"
#include "hostcore/polltimer.h"
#include "hostcore/unitverbs.h"

namespace {

using Cause = MotionOutcome::Cause;
using End = MotionOutcome::End;

bool movesShutter(const Motion& motion) { return motion.shutterGoing() != ShutterView::Unknown; }

// Two motions conflict when both turn the dome or both move the shutter; a plain rotation and a
// plain shutter movement do not, and may run together.
bool sharesPart(const Motion& a, const Motion& b) {
    return (a.turns() && b.turns()) || (movesShutter(a) && movesShutter(b));
}

End stopEnd(const StopReport& report) { return report.confirmed ? End::StoppedConfirmed : End::StoppedUnconfirmed; }

}  // namespace

// A part the motion lacks counts as done at once, so done() waits only for the parts it has.
MotionSupervisor::Running::Running(const Motion& motion, double startedAt)
    : motion(motion), startedAt(startedAt), rotationDone(!motion.turns()), shutterDone(!movesShutter(motion)) {}

MotionSupervisor::MotionSupervisor(DomeDriverInterface& dome, LineWatch& line, PollTimer& timer,
                                   StopConfirmation confirmation)
    : dome(dome), line(line), timer(timer), stopper(dome, line, timer, confirmation), reader(dome, line, timer) {}

// start() takes over conflicting motions before adding its own, so at most one on the list turns
// the dome and the first match is the only one.
std::optional<MotionKind> MotionSupervisor::rotation() const {
    for (const Running& each : running)
        if (each.motion.turns()) return each.motion.kind();
    return std::nullopt;
}

std::optional<MotionKind> MotionSupervisor::shutterMovement() const {
    for (const Running& each : running)
        if (movesShutter(each.motion)) return each.motion.kind();
    return std::nullopt;
}

// Drops the motions that share a part with the new one, without an outcome for them. With a
// rotation and a shutter movement under way, a new rotation replaces the first and leaves the
// second.
void MotionSupervisor::takeOver(const Motion& motion) {
    std::vector<Running> kept;
    for (Running& each : running)
        if (!sharesPart(each.motion, motion)) kept.push_back(std::move(each));
    running = std::move(kept);
}

std::optional<MotionOutcome> MotionSupervisor::start(const Motion& motion) {
    // Checked before takeOver(), so a refused motion leaves those under way untouched.
    if (const std::string why = motion.refusal(); !why.empty()) {
        Trouble trouble;
        trouble.cause = Cause::Refused;
        MotionOutcome outcome = outcomeOf(Running(motion, timer.now()), End::Failed, trouble);
        outcome.refusal = why;
        return outcome;
    }
    takeOver(motion);
    const double startedAt = timer.now();
    // The mark is taken before the command goes out, so that a failure is explained by this
    // command's exchanges and not by older ones.
    const std::size_t mark = line.exchanges();
    const int code = motion.start(dome);
    const double startSeconds = timer.now() - startedAt;
    if (code != HostResult::Ok) {
        MotionOutcome outcome = startFailed(motion, startedAt, code, mark);
        outcome.startSeconds = startSeconds;
        return outcome;
    }
    running.emplace_back(motion, startedAt);
    running.back().startSeconds = startSeconds;
    if (movesShutter(motion)) knowledge.started(motion.shutterGoing());
    // The unit has taken a new command: an older stop that was never confirmed is moot now.
    stopOwed = false;
    return std::nullopt;
}

// Only CommandFailed leaves open whether the unit acted, so only that code is followed by a STOP;
// other codes return at once and leave the shutter knowledge as it was.
MotionOutcome MotionSupervisor::startFailed(const Motion& motion, double startedAt, int code, std::size_t mark) {
    Trouble trouble;
    trouble.cause = Cause::StartFailed;
    trouble.hostCode = code;
    if (code != HostResult::CommandFailed) return outcomeOf(Running(motion, startedAt), End::Failed, trouble);
    trouble.finding = findAfter(line, mark, FailedOperation::Command);
    // A unit whose answer was lost may have acted on the command all the same.
    if (movesShutter(motion)) knowledge.started(motion.shutterGoing());
    std::vector<MotionOutcome> outcomes;
    stopAfter(Running(motion, startedAt), trouble, outcomes);
    // start() can return one outcome, and stopAfter() puts the failed motion's first. The rest,
    // ended by the same STOP, are kept for the next poll() or stop().
    endedByStart.insert(endedByStart.end(), outcomes.begin() + 1, outcomes.end());
    return outcomes.front();
}

// Asks the driver about each unfinished part, rotation before shutter, and gives up at the first
// failure. The done members are references, so setting one here updates the motion itself.
std::optional<MotionSupervisor::Trouble> MotionSupervisor::pollParts(Running& motion) {
    struct Part {
        bool& done;
        int (Motion::*poll)(DomeDriverInterface&, bool*) const;
        bool shutter;
    };
    const Part parts[] = {{motion.rotationDone, &Motion::rotationComplete, false},
                          {motion.shutterDone, &Motion::shutterComplete, true}};
    for (const Part& part : parts) {
        // A part once reported complete is not asked about again.
        if (part.done) continue;
        const std::size_t mark = line.exchanges();
        bool complete = false;
        const int code = (motion.motion.*part.poll)(dome, &complete);
        if (code != HostResult::Ok) {
            // No look at the azimuth now: a silent unit would cost a time-out for every exchange
            // of it, and the dome is to be stopped first.
            Trouble trouble;
            trouble.cause = Cause::PollFailed;
            trouble.hostCode = code;
            trouble.finding = findAfter(line, mark, FailedOperation::Test);
            return trouble;
        }
        part.done = complete;
        if (complete && part.shutter) knowledge.arrived();
    }
    return std::nullopt;
}

std::optional<MotionSupervisor::Trouble> MotionSupervisor::lookFailed(const PositionRead& look) {
    // Line noise here reads as azimuth 0.0 and is judged at the end; no answer at all means the
    // unit has dropped out of the motion, which is stopped now rather than one poll later.
    switch (look.finding.kind) {
        case LineFinding::Kind::PortFailed:
        case LineFinding::Kind::Silent:
        case LineFinding::Kind::CutOff: {
            // The driver answers a look with 0 whatever the unit did: there is no host code to show.
            Trouble trouble;
            trouble.cause = Cause::PollFailed;
            trouble.finding = look.finding;
            return trouble;
        }
        // Any other finding lets the motion go on.
        default: return std::nullopt;
    }
}

MotionSupervisor::Poll MotionSupervisor::poll() {
    Poll result;
    // Handed over first, so these outcomes are reported once, even when the poll returns early.
    result.outcomes = std::exchange(endedByStart, {});
    // An owed stop is tried again only with nothing under way, since a STOP would end a running
    // motion too.
    if (running.empty()) {
        if (stopOwed) result.retriedStop = stopEverything();
        return result;
    }
    for (std::size_t i = 0; i < running.size(); ++i) {
        if (std::optional<Trouble> trouble = pollParts(running[i])) {
            // Copied and taken off the list before the stop: endAll() reports whatever is still
            // listed, and would otherwise give this motion a second outcome.
            Running failed = running[i];
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            stopAfter(failed, *trouble, result.outcomes);
            return result;
        }
    }
    // A stop asked for during the polls: nothing but the stop is to be asked of the unit now.
    if (line.holdingBack()) return result;
    // The look comes before the arrivals, so a motion that finishes now still gets a last progress
    // entry. It may also empty the list, when the unit did not answer.
    look(result);
    if (!running.empty()) finishArrivals(result);
    return result;
}

void MotionSupervisor::look(Poll& result) {
    const PositionRead look = reader.read();
    if (look.fresh) knowledge.sawElevation(look.position.elevation);
    if (look.hostCode == HostResult::Ok)
        for (Running& each : running) each.seen = look.position;
    if (std::optional<Trouble> trouble = lookFailed(look)) {
        // The one look serves every motion, so its failure ends them all with the same cause.
        endAll(stopEverything(), *trouble, result.outcomes);
        return;
    }
    for (const Running& each : running)
        result.progress.push_back(MotionProgress{each.motion.kind(), each.motion.target(), timer.now() - each.startedAt,
                                                 look, knowledge.view(), each.done()});
}

// Parts reported done are not yet an arrival: checkArrival() must agree. A miss stops the dome,
// and with it the motions not yet examined, so the loop ends there.
void MotionSupervisor::finishArrivals(Poll& result) {
    for (std::size_t i = 0; i < running.size(); ++i) {
        if (!running[i].done()) continue;
        Running finished = running[i];
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        const Trouble trouble = checkArrival(finished);
        if (trouble.found()) {
            stopAfter(finished, trouble, result.outcomes);
            return;
        }
        result.outcomes.push_back(outcomeOf(finished, End::Arrived, trouble));
        // Erasing moved the next motion into this slot. At index 0 the unsigned value wraps round
        // and the loop's increment brings it back to 0, so no motion is skipped.
        --i;
    }
}

// Returns a Trouble without a cause when the motion ended where it should. A motion with neither a
// target azimuth nor a target elevation has nothing to compare and passes without a reading.
MotionSupervisor::Trouble MotionSupervisor::checkArrival(Running& motion) {
    const std::optional<double> azimuth = motion.motion.azimuth();
    const std::optional<double> elevation = motion.motion.elevation();
    Trouble arrived;
    if (!azimuth && !elevation) return arrived;
    Trouble missed;
    missed.cause = Cause::Missed;
    // Read anew: the poll's own reading is the one the driver judged, and line noise there reads
    // as azimuth 0.0, which lies at the target of many a goto.
    const std::size_t mark = line.exchanges();
    const PositionRead read = reader.read();
    if (!read.fresh) {
        missed.missed = "the final azimuth could not be read back (the unit gave no number)";
        return missed;
    }
    // Stored before the comparisons, so that a miss is reported with the position that showed it.
    motion.seen = read.position;
    knowledge.sawElevation(read.position.elevation);
    missed.azimuthChecked = arrived.azimuthChecked = azimuth.has_value();
    if (azimuth && !arrivedAt(read.position.azimuth, *azimuth)) {
        missed.missed =
            "the dome is at azimuth " + azimuthText(read.position.azimuth) + ", not at " + azimuthText(*azimuth);
        return missed;
    }
    // The elevation counts only if the shutter query made since the mark was answered with a
    // number; otherwise it proves nothing about the shutter.
    if (elevation && !answeredWithNumber(line, UnitVerbs::Shutter, mark)) {
        missed.missed = "the shutter's state could not be read back (the unit gave no number)";
        return missed;
    }
    if (elevation && std::fabs(read.position.elevation - *elevation) > arrivalToleranceDegrees) {
        missed.missed =
            "the host reads elevation " + azimuthText(read.position.elevation) + ", not " + azimuthText(*elevation);
        // The reading contradicts the arrival noted by pollParts(), so that knowledge is dropped.
        knowledge.forget();
        return missed;
    }
    return arrived;
}

// Call this after any stop: the duration runs to the present moment, so it includes the time the
// stop took, and the shutter view is the one the stop left behind.
MotionOutcome MotionSupervisor::outcomeOf(const Running& motion, End end, const Trouble& trouble) const {
    MotionOutcome outcome;
    outcome.kind = motion.motion.kind();
    outcome.target = motion.motion.target();
    outcome.end = end;
    outcome.cause = trouble.cause;
    outcome.hostCode = trouble.hostCode;
    outcome.finding = trouble.finding;
    outcome.missed = trouble.missed;
    outcome.azimuthChecked = trouble.azimuthChecked;
    // A refused or failed start counts as not started, even when the unit may have acted on the
    // command.
    outcome.started = trouble.cause != Cause::Refused && trouble.cause != Cause::StartFailed;
    outcome.seconds = timer.now() - motion.startedAt;
    outcome.startSeconds = motion.startSeconds;
    outcome.position = motion.seen;
    outcome.shutter = knowledge.view();
    return outcome;
}

void MotionSupervisor::stopAfter(Running failed, const Trouble& trouble, std::vector<MotionOutcome>& outcomes) {
    const StopReport report = stopEverything();
    // The stop's own azimuth is newer than the motion's last look; without one, the last look
    // stands.
    if (report.azimuth) failed.seen.azimuth = *report.azimuth;
    MotionOutcome outcome = outcomeOf(failed, stopEnd(report), trouble);
    outcome.stop = report;
    outcomes.push_back(outcome);
    // The others did nothing wrong themselves, so they get their own cause but share the report.
    Trouble along;
    along.cause = Cause::WithAnother;
    endAll(report, along, outcomes);
}

// Every STOP goes through here, which keeps the owed flag and the shutter knowledge in step with
// its result: a confirmed stop clears the debt, an unconfirmed one sets it.
StopReport MotionSupervisor::stopEverything() {
    const StopReport report = stopper.stop();
    stopOwed = !report.confirmed;
    knowledge.stopped(report.confirmed);
    return report;
}

void MotionSupervisor::endAll(const StopReport& report, const Trouble& trouble, std::vector<MotionOutcome>& outcomes) {
    for (Running& each : running) {
        if (report.azimuth) each.seen.azimuth = *report.azimuth;
        MotionOutcome outcome = outcomeOf(each, stopEnd(report), trouble);
        outcome.stop = report;
        outcomes.push_back(outcome);
    }
    running.clear();
}

// Sends STOP even when nothing is listed as running. Outcomes still waiting from a failed start
// come before those this stop ends.
MotionSupervisor::Stopped MotionSupervisor::stop(Cause cause) {
    Stopped stopped;
    stopped.report = stopEverything();
    stopped.outcomes = std::exchange(endedByStart, {});
    Trouble trouble;
    trouble.cause = cause;
    endAll(stopped.report, trouble, stopped.outcomes);
    return stopped;
}
