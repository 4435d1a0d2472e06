#pragma once

// Host-side core: asking the plug-in where the shutter stands. The INDI driver asks once linked.

#include "hostcore/shutterview.h"

class DomeDriverInterface;
class LineWatch;

// Where the shutter stands, as the plug-in's own close and open completion tests say it when
// no movement of the host's is under way (after a link, when the host knows nothing yet): Closed,
// Open, or Unknown when neither test says so (moving, part-way, no shutter unit, no number). The
// shutter codes stay the controller's to read; the host only asks its tests. The INDI driver
// asks once linked, so a client sees a closed shutter as closed.
ShutterView askShutter(DomeDriverInterface& dome, const LineWatch& line);
