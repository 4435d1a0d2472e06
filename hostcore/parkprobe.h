#pragma once

// Host-side core: asking the plug-in whether the dome stands parked. The INDI driver asks once
// linked; the Alpaca server's AtPark asks the same way.

#include <optional>

#include "hostcore/linefinding.h"

class DomeDriverInterface;
class LineWatch;

// Whether the dome stands at its park position, as the plug-in's park completion test says it
// when no motion of the host's is under way: a park made by another host (zorvictl, a hand
// controller) or before the host started is the unit's to know, not the host's.
struct ParkAnswer {
    std::optional<bool> parked;  // none: the test failed
    int hostCode = 0;            // the failing code
    LineFinding finding;         // what the line showed when it failed
};

// Noise reads as "not at park" in the plug-in, so a parked answer is believed only when the
// unit answered the park query with a number.
ParkAnswer askParked(DomeDriverInterface& dome, const LineWatch& line);
