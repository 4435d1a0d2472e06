#pragma once

// The dome side's failures as Alpaca numbers them: what the core found on the line, how a
// motion or a link ended, numbered by the driver error table (alpacaerrors.h) and worded by the
// core, so a client reads the same words zorvictl prints.

#include <string>

#include "alpaca/alpacaerrors.h"
#include "hostcore/linefinding.h"

struct LinkResult;
struct MotionOutcome;
struct StopReport;
class LineWatch;

namespace alpaca {

// The driver error a finding on the line is: silence and a cut-off answer are UnitSilent, an
// answer other than the acknowledgement UnitRefused, a reply without a number UnitNoise, a port
// that failed PortGone.
DriverError errorOf(LineFinding::Kind kind);

// A failed operation named `what` ("slewtoazimuth 200.0"): its finding's number and words, or,
// where the line showed nothing, the host code's; PortGone whenever the device went away.
AlpacaResult operationFailure(const std::string& what, int hostCode, const LineFinding& finding, const LineWatch& line);

// A motion that did not arrive: SlewMissed, MotionTimedOut, StopUnconfirmed, or the finding's
// error; success for one that arrived or was stopped on request.
AlpacaResult motionFailure(const MotionOutcome& outcome, const LineWatch& line);

// A stop that was not confirmed (StopUnconfirmed with the reason); success for one that was.
AlpacaResult stopFailure(const StopReport& report, const LineWatch& line);

// A link that failed: PortBusy or PortMissing when the port did not open (with the port's own
// reason), the finding's error when the unit did not answer as a unit does.
AlpacaResult linkFailure(const std::string& port, const LinkResult& link, const LineWatch& line);

}  // namespace alpaca
