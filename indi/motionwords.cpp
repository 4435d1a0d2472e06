/*
 * Builds the sentences a client reads about a failed command or motion. motionFailure() names the
 * motion, adds the cause, and ends with what became of the stop; the other functions each supply
 * one of those parts.
 */
#include "indi/motionwords.h"

#include "contract/hostcodes.h"
#include "hostcore/azimuth.h"

std::string motionName(MotionKind kind, const std::string& target) {
    switch (kind) {
        case MotionKind::Goto: return "Goto " + target;
        case MotionKind::Park: return "Park";
        case MotionKind::Unpark: return "Unpark";
        case MotionKind::FindHome: return "Find home";
        case MotionKind::Open: return "Opening the shutter";
        case MotionKind::Close: return "Closing the shutter";
    }
    // Reached only by a value outside the cases above; the switch has no default.
    return "Motion";
}

std::string commandFailure(const std::string& what, int hostCode, const LineFinding& finding) {
    std::string text = what + " failed: ";
    // The separator is added only when a finding follows, so a code on its own does not end in ";
    // ".
    if (hostCode != 0) text += describeHostCode(hostCode) + (finding.found() ? "; " : "");
    if (!finding.found()) return text;
    text += finding.words;
    // A client waits on the driver through that time-out: it says how long the unit had.
    if (finding.kind == LineFinding::Kind::Silent) text += " within the 5 s reply time-out";
    return text;
}

std::string stopWords(const StopReport& stop) {
    // The order matters: without a stop sent there is nothing to add, and an azimuth is reported
    // only for a confirmed stop.
    if (!stop.sent) return {};
    if (!stop.confirmed) return "; the dome may still be moving (" + stop.problem + ")";
    return stop.azimuth ? "; stopped at azimuth " + azimuthText(*stop.azimuth) : "; stopped";
}

std::string motionFailure(const MotionOutcome& outcome) {
    const std::string what = motionName(outcome.kind, outcome.target);
    std::string text;
    switch (outcome.cause) {
        // These two causes carry a host code and a line finding; the others are worded by the
        // outcome's own reason().
        case MotionOutcome::Cause::StartFailed:
        case MotionOutcome::Cause::PollFailed: text = commandFailure(what, outcome.hostCode, outcome.finding); break;
        default: text = what + " failed: " + outcome.reason(); break;
    }
    return text + stopWords(outcome.stop);
}
