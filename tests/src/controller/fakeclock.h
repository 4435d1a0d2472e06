#pragma once

#include "src/wallclock.h"

// A wall clock that only moves when the test moves it.
class FakeClock : public WallClock {
public:
    explicit FakeClock(std::int64_t seconds = 1767225600 /* 2026-01-01 00:00:00 UTC */, std::int32_t micros = 0)
        : t_{seconds, micros} {}
    TimeOfDay now() const override { return t_; }
    void set(std::int64_t seconds, std::int32_t micros = 0) { t_ = {seconds, micros}; }
    // Moves the clock by whole microseconds (negative to set it back).
    void advanceMicros(std::int64_t micros) {
        std::int64_t total = t_.seconds * 1000000 + t_.microseconds + micros;
        t_.seconds = total / 1000000;
        t_.microseconds = static_cast<std::int32_t>(total % 1000000);
        if (t_.microseconds < 0) {
            t_.microseconds += 1000000;
            t_.seconds -= 1;
        }
    }
    void advance(double seconds) {
        advanceMicros(static_cast<std::int64_t>(seconds * 1e6 + (seconds < 0 ? -0.5 : 0.5)));
    }

private:
    TimeOfDay t_;
};
