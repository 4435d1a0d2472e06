#pragma once

#include <string>

#include "hostcore/motion.h"

// How zorvictl words a motion's outcome: the exit status it gives, the words of the result
// record, the line a person reads when it ended well and the message when it did not.
struct MotionReport {
    int status = 0;
    std::string message;  // for every status but ExitOk: what went wrong, and what became of the stop
    std::string done;     // for ExitOk: "arrived at azimuth 90.0", "parked at azimuth 180.0", ...

    // `what`: the motion as the command names it ("goto 90.0", "park"); `timeoutSeconds`: the
    // --timeout a timed-out motion did not complete within; `reason`: the port's reason for a
    // failure the line shows nothing of.
    static MotionReport of(const MotionOutcome& outcome, const std::string& what, double timeoutSeconds,
                           const std::string& reason);
};

// "completed", "missed", "failed", "timed-out", "interrupted": the result record's outcome.
const char* outcomeWord(const MotionOutcome& outcome);
// "none", "confirmed", "unconfirmed": the result record's stop.
const char* stopWord(const StopReport& stop);
