#pragma once

// Host-side core: declaring the dome's azimuth. zorvictl's sync, the INDI driver's DOME_SYNC and
// the conformance run's sync test use it; Alpaca's SyncToAzimuth will.

#include <string>

#include "hostcore/linefinding.h"

class DomeDriverInterface;
class LineWatch;

// What became of a sync.
struct SyncResult {
    double sent = 0.0;    // the azimuth declared, as the wire carries it
    std::string refusal;  // the request was no azimuth: nothing was sent
    int hostCode = 0;     // the driver's answer
    LineFinding finding;  // what the line showed when it failed
    bool ok() const { return refusal.empty() && hostCode == 0; }
};

// Declares `requested` to be the dome's present azimuth, as every front end's sync does: a
// request that is not finite or lies outside 0 to 360 is refused before anything is sent (the
// driver would send "ANGLE K nan"), and the rest goes out as the wire carries it (359.96 as 0.0).
SyncResult syncAzimuth(DomeDriverInterface& dome, const LineWatch& line, double requested);
