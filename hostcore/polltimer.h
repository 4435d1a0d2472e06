#pragma once

// Host-side core: time as the core waits through it, and the user's stop request. Every front end
// hands the core a timer (the steady one below in the programs); tests hand one whose time moves
// only when they say. The blocking runner asks the stop request between polls.

#include <atomic>

// Time as the core waits through it: between completion polls, between the looks that confirm a
// stop, and for the age of a reading; tests check a time-out of minutes, or a stop confirmed over
// seconds, without waiting for it.
class PollTimer {
public:
    virtual ~PollTimer() = default;
    // Seconds since an arbitrary fixed start.
    virtual double now() const = 0;
    virtual void sleep(double seconds) = 0;
};

class StopRequest;

// The steady clock. Its sleeps end early at a stop request the program has not yet seen when it
// is given one (the programs' stop signals), so a Ctrl-C between two polls is acted on at once.
class SteadyPollTimer : public PollTimer {
public:
    SteadyPollTimer() = default;
    explicit SteadyPollTimer(const StopRequest& wakeOn) : wakeOn(&wakeOn) {}
    double now() const override;
    void sleep(double seconds) override;

private:
    const StopRequest* wakeOn = nullptr;
};

// Asked by the blocking motion runner between polls whether the user wants the motion stopped
// (Ctrl-C in zorvictl).
class StopRequest {
public:
    virtual ~StopRequest() = default;
    virtual bool requested() const = 0;
    // Waits up to `seconds`, ending early when a stop request comes in meanwhile; true when it
    // ended so. This one only sleeps: a request that can wake a waiter says how it does.
    virtual bool waitForRequest(double seconds) const;
};

// A stop that a test, or another part of a program, raises by hand.
class ManualStop : public StopRequest {
public:
    void request() { flag = true; }
    bool requested() const override { return flag; }

private:
    std::atomic<bool> flag{false};
};
