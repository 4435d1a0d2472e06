#pragma once

#include "sim/domemodel.h"
#include "sim/simclock.h"

// The unit as it leaves the factory, on a clock that moves only when the test says so: what the
// transports and the control console are put in front of. A fixture takes it as a base, so the
// model is there before any member the fixture builds on it.
struct UnitOnClock {
    zorvisim::ManualClock clock;
    zorvisim::DomeModel model{zorvisim::DomeConfig{}, clock};
};
