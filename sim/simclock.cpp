#include "sim/simclock.h"

namespace zorvisim {

void ManualClock::advance(double seconds) {
    double expected = now_.load();
    while (!now_.compare_exchange_weak(expected, expected + seconds)) {
    }
}

ScaledClock::ScaledClock(double scale) : start_(std::chrono::steady_clock::now()), scale_(scale) {}

double ScaledClock::seconds() const {
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    return elapsed.count() * scale_;
}

}  // namespace zorvisim
