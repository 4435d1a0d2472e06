#pragma once

#include <signal.h>

#include <atomic>

// How the command-line host waits between completion polls. Tests substitute a timer whose time
// moves only when they say, so a time-out of minutes is checked without waiting for it.
class PollTimer {
public:
    virtual ~PollTimer() = default;
    // Seconds since an arbitrary fixed start.
    virtual double now() const = 0;
    virtual void sleep(double seconds) = 0;
};

class SteadyPollTimer : public PollTimer {
public:
    double now() const override;
    void sleep(double seconds) override;
};

// Asked between polls whether the user wants the run to stop.
class StopRequest {
public:
    virtual ~StopRequest() = default;
    virtual bool requested() const = 0;
};

// A stop that a test, or another part of the program, raises by hand.
class ManualStop : public StopRequest {
public:
    void request() { flag_ = true; }
    bool requested() const override { return flag_; }

private:
    std::atomic<bool> flag_{false};
};

// Ctrl-C (SIGINT) and SIGTERM. The handler only raises a flag: stopping the dome means talking
// to the driver, which must not happen inside a signal handler. A signal handler can reach no
// object, so the flag itself lives in the process; this class only installs and reads it.
// A second signal ends the program at once. A broken pipe (SIGPIPE) asks for the same orderly
// stop, however often it comes.
class SignalStop : public StopRequest {
public:
    SignalStop();            // installs the handlers
    ~SignalStop() override;  // puts back the handlers that were there before
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;
    bool requested() const override;

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
    struct sigaction previousPipe_ {};
};
