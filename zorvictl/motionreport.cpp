/*
 * Turns the outcome of a motion into an exit status and the words a user reads. An arrival is
 * worded by the motion's kind; otherwise the status and the message both come from the cause. The
 * fate of the STOP is then added to the message, and an unconfirmed one replaces the status. The
 * two word functions at the end serve the result record and do not use the message.
 */
#include "zorvictl/motionreport.h"

#include <cstdio>

#include "hostcore/azimuth.h"
#include "zorvictl/exitstatus.h"
#include "zorvictl/failure.h"

namespace {

using Cause = MotionOutcome::Cause;

// What a motion that arrived says, by the command's kind.
std::string doneText(const MotionOutcome& outcome) {
    const std::string at = azimuthText(outcome.position.azimuth);
    switch (outcome.kind) {
        case MotionKind::Goto: return "arrived at azimuth " + at;
        case MotionKind::Open: return "shutter open";
        case MotionKind::Close: return "shutter closed";
        case MotionKind::Unpark: return "unparked";
        case MotionKind::Park:
            return "parked at azimuth " + at +
                   (outcome.azimuthChecked ? "" : " (the host does not know the park azimuth, so it was not checked)");
        case MotionKind::FindHome:
            return "at home, azimuth " + at +
                   (outcome.azimuthChecked ? "" : " (the host does not know the home azimuth, so it was not checked)");
    }
    // Reached only by a kind that no case above names; the text is then empty.
    return {};
}

std::string troubleText(const MotionOutcome& outcome, const std::string& what, double timeoutSeconds,
                        const std::string& reason) {
    switch (outcome.cause) {
        case Cause::Missed: return what + " failed: the driver reported it complete, but " + outcome.missed;
        case Cause::TimedOut: {
            char text[64];
            // %g leaves out trailing zeros, so 180.0 reads "180 s" and 2.5 reads "2.5 s". Its
            // output is short enough for the whole text to fit the buffer.
            std::snprintf(text, sizeof text, " did not complete within %g s (--timeout)", timeoutSeconds);
            return what + text;
        }
        case Cause::StopAsked: return "interrupted during " + what;
        case Cause::StartFailed:
        case Cause::PollFailed:
            // What the host saw on the line says more than the code's general meaning, and holds
            // the port's own words when the port failed.
            if (!outcome.finding.found()) return failureText({what + " failed", outcome.hostCode, reason});
            // The finding's words stand alone here, because a code of 0 would tell the reader
            // nothing about a failure.
            if (outcome.hostCode == 0) return what + " failed: " + outcome.finding.words;
            return what + " failed: host code " + std::to_string(outcome.hostCode) + ": " + outcome.finding.words;
        default: return what + " failed: " + outcome.reason();
    }
}

int troubleStatus(Cause cause) {
    switch (cause) {
        case Cause::TimedOut: return ExitTimedOut;
        case Cause::StopAsked: return ExitInterrupted;
        default: return ExitFailed;
    }
}

}  // namespace

MotionReport MotionReport::of(const MotionOutcome& outcome, const std::string& what, double timeoutSeconds,
                              const std::string& reason) {
    MotionReport report;
    if (outcome.arrived()) {
        report.status = ExitOk;
        report.done = doneText(outcome);
        return report;
    }
    report.status = troubleStatus(outcome.cause);
    report.message = troubleText(outcome, what, timeoutSeconds, reason);
    if (!outcome.stop.sent) return report;
    if (outcome.stop.confirmed) {
        report.message += "; the dome was stopped at azimuth " + azimuthText(outcome.position.azimuth);
    } else {
        report.message += "; the stop is not confirmed: " + outcome.stop.problem;
        // Takes precedence over the status of the cause: a time-out whose STOP was not confirmed
        // ends with ExitMayBeMoving, not with ExitTimedOut.
        report.status = ExitMayBeMoving;
    }
    return report;
}

const char* outcomeWord(const MotionOutcome& outcome) {
    switch (outcome.cause) {
        // No cause is not yet a success: arrived() decides, as it does in MotionReport::of(), so
        // that "completed" goes together with ExitOk.
        case Cause::None: return outcome.arrived() ? "completed" : "failed";
        case Cause::Missed: return "missed";
        case Cause::TimedOut: return "timed-out";
        case Cause::StopAsked: return "interrupted";
        default: return "failed";
    }
}

const char* stopWord(const StopReport& stop) {
    if (!stop.sent) return "none";
    return stop.confirmed ? "confirmed" : "unconfirmed";
}
