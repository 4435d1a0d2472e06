#pragma once

#include <cstdint>

// A wall-clock reading: seconds and microseconds since the Unix epoch.
struct TimeOfDay {
    std::int64_t seconds;
    std::int32_t microseconds;
};

// The controller's source of wall time: the shutter poll interval and the event-log timestamps
// come from here, so tests can set the time instead of waiting for it.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual TimeOfDay now() const = 0;
};

// The operating system's clock. Stateless, so one shared instance serves every controller.
const WallClock& systemWallClock();
