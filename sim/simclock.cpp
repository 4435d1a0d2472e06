/*
 * Supplies simulated time, either stepped by hand or scaled from the steady clock.
 */
#include "sim/simclock.h"

namespace zorvisim {

void ManualClock::advance(double seconds) {
    double expected = now.load();
    // A failed exchange reloads expected, so no concurrent change is lost.
    while (!now.compare_exchange_weak(expected, expected + seconds)) {
    }
}

ScaledClock::ScaledClock(double scale) : start(std::chrono::steady_clock::now()), factor(scale) {}

double ScaledClock::seconds() const {
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() * factor;
}

}  // namespace zorvisim
