/*
 * Turns what the core reports of a failed exchange, stop, motion or link into one AlpacaResult, a
 * number plus words. The motion and link functions first pick out the cases with a meaning of
 * their own and leave the rest to operationFailure, which numbers a line finding through errorOf.
 * Nothing is stored here: the LineWatch is only asked what it saw, so it must still describe the
 * operation that failed.
 */
#include "alpaca/driverwords.h"

#include "contract/hostcodes.h"
#include "host/hostresultcodes.h"
#include "hostcore/azimuth.h"
#include "hostcore/domelink.h"
#include "hostcore/linewatch.h"
#include "hostcore/motion.h"

namespace alpaca {

DriverError errorOf(LineFinding::Kind kind) {
    switch (kind) {
        case LineFinding::Kind::PortFailed: return DriverError::PortGone;
        case LineFinding::Kind::Silent:
        case LineFinding::Kind::CutOff: return DriverError::UnitSilent;
        case LineFinding::Kind::Refused:
        case LineFinding::Kind::TestFailed: return DriverError::UnitRefused;
        case LineFinding::Kind::NoNumber: return DriverError::UnitNoise;
        // No finding means the line explains nothing, so the number falls to PluginFailed below.
        case LineFinding::Kind::Nothing: break;
    }
    return DriverError::PluginFailed;
}

AlpacaResult operationFailure(const std::string& what, int hostCode, const LineFinding& finding,
                              const LineWatch& line) {
    // The order ranks the causes: a device that went away outranks the finding, which may only be
    // its symptom, and the host code speaks last.
    if (line.wentAway()) return driverError(DriverError::PortGone, what + " failed: the device went away");
    if (finding.found()) return driverError(errorOf(finding.kind), what + " failed: " + finding.words);
    if (hostCode == HostResult::NotLinked)
        return reservedError(AlpacaCodes::NotConnected, what + " failed: the dome is not connected");
    return driverError(DriverError::PluginFailed, what + " failed: " + describeHostCode(hostCode));
}

AlpacaResult stopFailure(const StopReport& report, const LineWatch& line) {
    if (report.confirmed) return {};
    std::string words = report.problem;
    // The figure is fixed text, not read from the line's settings, so it must be kept in step with
    // the real time-out.
    if (line.unitSilent()) words += " within the 5 s reply time-out";
    return driverError(DriverError::StopUnconfirmed, words);
}

AlpacaResult motionFailure(const MotionOutcome& outcome, const LineWatch& line) {
    using Cause = MotionOutcome::Cause;
    // A requested stop succeeds here even if unconfirmed; stopFailure judges that from the
    // StopReport.
    if (outcome.arrived() || outcome.cause == Cause::StopAsked) return {};
    const std::string what = outcome.target;
    // Tested before the cause, since a dome that may still be moving matters more than why its
    // motion failed.
    if (outcome.end == MotionOutcome::End::StoppedUnconfirmed)
        return driverError(DriverError::StopUnconfirmed,
                           outcome.stop.problem + ", after the motion to " + what + " failed: " + outcome.reason());
    switch (outcome.cause) {
        case Cause::Missed:
            return driverError(DriverError::SlewMissed, "the motion to " + what + ": " + outcome.reason());
        case Cause::TimedOut:
            return driverError(DriverError::MotionTimedOut, "the motion to " + what + " was stopped: it did not end");
        case Cause::Refused: return reservedError(AlpacaCodes::InvalidValue, outcome.refusal);
        case Cause::PollFailed:
            // The plug-in's completion test of a rotation fails when the unit stands, but not in its
            // window round the target: the dome stopped short (a slipping drive, an obstacle).
            if (outcome.finding.kind == LineFinding::Kind::TestFailed && outcome.kind != MotionKind::Open &&
                outcome.kind != MotionKind::Close) {
                // The azimuth is optional; without one the message just omits the position.
                const std::string where = outcome.stop.azimuth
                                              ? "it stands at azimuth " + azimuthText(*outcome.stop.azimuth) + ": "
                                              : std::string();
                return driverError(DriverError::SlewMissed,
                                   "the motion to " + what + ": " + where + "the driver's test of its end failed");
            }
            break;
        default: break;
    }
    return operationFailure("the motion to " + what, outcome.hostCode, outcome.finding, line);
}

AlpacaResult linkFailure(const std::string& port, const LinkResult& link, const LineWatch& line) {
    if (link.hostCode == HostResult::PortOpenFailed) {
        const std::string& reason = line.openFailureReason();
        // The choice rests on the wording: a reason containing "busy" gives PortBusy, any other,
        // even an empty one, PortMissing.
        const bool busy = reason.find("busy") != std::string::npos;
        return driverError(busy ? DriverError::PortBusy : DriverError::PortMissing,
                           port + (reason.empty() ? std::string() : " (" + reason + ")"));
    }
    if (link.hostCode != 0) return operationFailure("the link to " + port, link.hostCode, link.finding, line);
    // With host code 0 and no finding, NoNumber stands in, so the client gets UnitNoise rather
    // than PluginFailed.
    return driverError(errorOf(link.finding.found() ? link.finding.kind : LineFinding::Kind::NoNumber),
                       "the link to " + port + " failed: " + link.problem);
}

}  // namespace alpaca
