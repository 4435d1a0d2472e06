#pragma once

// Time for the tests of our hosts: a poll timer whose time passes only when the host sleeps or a
// test moves it on (a read's time-out), carrying the simulated unit's clock along unless the
// unit is to look stuck; and the user's Ctrl-C, pressed at a moment of that time.

#include <functional>

#include "hostcore/polltimer.h"
#include "sim/simclock.h"

class SteppedTimer : public PollTimer {
public:
    explicit SteppedTimer(zorvisim::ManualClock& unitClock) : unitClock(unitClock) {}
    double now() const override { return nowSeconds; }
    void sleep(double seconds) override {
        ++sleeps;
        nowSeconds += seconds;
        if (unitRuns) unitClock.advance(seconds);
    }
    void advance(double seconds) {
        nowSeconds += seconds;
        unitClock.advance(seconds);
    }
    bool unitRuns = true;
    int sleeps = 0;

private:
    zorvisim::ManualClock& unitClock;
    double nowSeconds = 1000.0;
};

class StopAt : public StopRequest {
public:
    explicit StopAt(const PollTimer& timer, double pressedAt = 1e300) : at(pressedAt), timer(timer) {}
    bool requested() const override {
        const bool pressed = timer.now() >= at;
        if (pressed && onPress) {
            onPress();
            onPress = nullptr;
        }
        return pressed;
    }
    double at;
    mutable std::function<void()> onPress;  // what else happens at that moment

private:
    const PollTimer& timer;
};
