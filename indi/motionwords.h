#pragma once

#include <string>

#include "hostcore/linefinding.h"
#include "hostcore/motion.h"

// How the INDI driver words what the host-side core found, in the messages a client shows: the
// same words zorvictl uses for the same fault, with the host code and its meaning in front, as
// INDI users read them in the client's log.

// "Goto 90.0", "Park", "Unpark", "Find home", "Opening the shutter", "Closing the shutter".
std::string motionName(MotionKind kind, const std::string& target);

// "Goto 90.0 failed: host code 206: a command failed (...); the unit did not answer "MSTATE"
// within the 5 s reply time-out": the code, then what the line showed.
std::string commandFailure(const std::string& what, int hostCode, const LineFinding& finding);

// What went wrong with a motion and what became of the stop that followed: "Goto 120.0 failed:
// ...; stopped at azimuth 112.5", or "...; the dome may still be moving (STOP got no answer)".
std::string motionFailure(const MotionOutcome& outcome);

// "; stopped at azimuth 112.5", "; stopped", "; the dome may still be moving (why)".
std::string stopWords(const StopReport& stop);
