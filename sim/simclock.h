#pragma once

#include <atomic>
#include <chrono>

namespace zorvisim {

// Simulated time in seconds. The model asks for it at every command and never sleeps, so a
// test steps a ManualClock while a demo lets a ScaledClock run faster than the wall clock.
class SimClock {
public:
    virtual ~SimClock() = default;
    virtual double seconds() const = 0;
};

// Time that moves only when told to. The pty server reads it on its own thread while a test
// moves it on another, hence the atomic.
class ManualClock : public SimClock {
public:
    explicit ManualClock(double start = 0.0) : now(start) {}
    double seconds() const override { return now.load(); }
    void set(double seconds) { now.store(seconds); }
    void advance(double seconds);

private:
    std::atomic<double> now;
};

// Steady time since construction times a scale factor: with 10, a 36-second rotation is over
// in 3.6 real seconds.
class ScaledClock : public SimClock {
public:
    explicit ScaledClock(double scale = 1.0);
    double seconds() const override;
    double scale() const { return factor; }

private:
    std::chrono::steady_clock::time_point start;
    double factor;
};

}  // namespace zorvisim
