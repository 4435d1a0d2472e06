/*
 * Maps each kind of motion to its driver operation, its completion polls and the end state to
 * check. A motion is built by a factory, started once with start(), then followed through
 * rotationComplete() and shutterComplete(). A part that the motion lacks reports complete at once,
 * so a caller can poll both parts without asking for the kind. The shutter's direction is decided
 * in shutterGoing(), from which the expected elevation and the shutter poll follow.
 */
#include "hostcore/motion.h"

#include "contract/hostcodes.h"
#include "host/domedriverinterface.h"
#include "hostcore/azimuth.h"

Motion Motion::gotoAzimuth(double requested) {
    // An invalid request leaves the azimuth empty but keeps the raw value, from which refusal()
    // later words its answer.
    const bool valid = azimuthRefusal(requested).empty();
    Motion motion(MotionKind::Goto, valid ? std::optional<double>(wireAzimuth(requested)) : std::nullopt);
    motion.requested = requested;
    return motion;
}

Motion Motion::openShutter() { return Motion(MotionKind::Open, std::nullopt); }
Motion Motion::closeShutter() { return Motion(MotionKind::Close, std::nullopt); }
Motion Motion::park(std::optional<double> parkAzimuth) { return Motion(MotionKind::Park, parkAzimuth); }
Motion Motion::unpark() { return Motion(MotionKind::Unpark, std::nullopt); }
Motion Motion::findHome(std::optional<double> homeAzimuth) { return Motion(MotionKind::FindHome, homeAzimuth); }

std::string Motion::refusal() const {
    return motionKind == MotionKind::Goto ? azimuthRefusal(requested) : std::string();
}

// Follows the shutter, not the kind: an unpark expects 90 and a park 0, just as a plain open and
// close do.
std::optional<double> Motion::elevation() const {
    switch (shutterGoing()) {
        case ShutterView::Opening: return 90.0;
        case ShutterView::Closing: return 0.0;
        default: return std::nullopt;
    }
}

ShutterView Motion::shutterGoing() const {
    // Without a default case, compilers that check enum switches can point out a newly added kind
    // here.
    switch (motionKind) {
        case MotionKind::Open:
        case MotionKind::Unpark: return ShutterView::Opening;
        case MotionKind::Close:
        case MotionKind::Park: return ShutterView::Closing;
        case MotionKind::Goto:
        case MotionKind::FindHome: break;
    }
    return ShutterView::Unknown;
}

std::string Motion::target() const {
    switch (motionKind) {
        // Shows the wire azimuth that is really sent; a refused goto has none, so the user's own
        // number appears.
        case MotionKind::Goto: return azimuthText(endAzimuth.value_or(requested));
        case MotionKind::Open: return "shutter open";
        case MotionKind::Close: return "shutter closed";
        case MotionKind::Park: return "park";
        case MotionKind::Unpark: return "unpark";
        case MotionKind::FindHome: return "home";
    }
    return {};
}

int Motion::start(DomeDriverInterface& dome) const {
    switch (motionKind) {
        // Call this only when refusal() is empty: a goto without a valid azimuth would fall back
        // to 0.0.
        case MotionKind::Goto: return dome.dapiGotoAzEl(endAzimuth.value_or(0.0), 0.0);
        case MotionKind::Open: return dome.dapiOpen();
        case MotionKind::Close: return dome.dapiClose();
        case MotionKind::Park: return dome.dapiPark();
        case MotionKind::Unpark: return dome.dapiUnpark();
        case MotionKind::FindHome: return dome.dapiFindHome();
    }
    return 0;
}

int Motion::rotationComplete(DomeDriverInterface& dome, bool* complete) const {
    switch (motionKind) {
        case MotionKind::Goto: return dome.dapiIsGotoComplete(complete);
        case MotionKind::Park: return dome.dapiIsParkComplete(complete);
        case MotionKind::Unpark: return dome.dapiIsUnparkComplete(complete);
        case MotionKind::FindHome: return dome.dapiIsFindHomeComplete(complete);
        // No rotation to wait for, so the poll reports complete with code 0 and asks the driver
        // nothing.
        case MotionKind::Open:
        case MotionKind::Close: break;
    }
    *complete = true;
    return 0;
}

int Motion::shutterComplete(DomeDriverInterface& dome, bool* complete) const {
    // A park reaches the close poll here as well as its own park poll above, and is done only when
    // both say so.
    switch (shutterGoing()) {
        case ShutterView::Opening: return dome.dapiIsOpenComplete(complete);
        case ShutterView::Closing: return dome.dapiIsCloseComplete(complete);
        default: break;
    }
    *complete = true;
    return 0;
}

std::string MotionOutcome::reason() const {
    switch (cause) {
        case Cause::None: return {};
        case Cause::Refused: return refusal;
        case Cause::StartFailed:
        // What was seen on the line is more specific than a host code, so the code's description
        // serves only when the finding is Nothing.
        case Cause::PollFailed: return finding.found() ? finding.words : describeHostCode(hostCode);
        case Cause::Missed: return "the driver reported it complete, but " + missed;
        case Cause::TimedOut: return "it did not complete in the time allowed";
        case Cause::StopAsked: return "it was stopped on request";
        case Cause::WithAnother: return "it was stopped because another motion went wrong";
    }
    return {};
}
