#pragma once

#include "src/wallclock.h"

// A wall clock that only moves when the test moves it.
class FakeClock : public WallClock {
public:
    explicit FakeClock(std::int64_t seconds = 1767225600 /* 2026-01-01 00:00:00 UTC */, std::int32_t micros = 0)
        : t{seconds, micros} {}
    TimeOfDay now() const override { return t; }
    void set(std::int64_t seconds, std::int32_t micros = 0) { t = {seconds, micros}; }
    // Moves the clock by whole microseconds (negative to set it back).
    void advanceMicros(std::int64_t micros) {
        std::int64_t total = t.seconds * 1000000 + t.microseconds + micros;
        t.seconds = total / 1000000;
        t.microseconds = static_cast<std::int32_t>(total % 1000000);
        if (t.microseconds < 0) {
            t.microseconds += 1000000;
            t.seconds -= 1;
        }
    }
    void advance(double seconds) {
        advanceMicros(static_cast<std::int64_t>(seconds * 1e6 + (seconds < 0 ? -0.5 : 0.5)));
    }

private:
    TimeOfDay t;
};
