#pragma once

// zorvi-alpaca's stop signals, in the shape of the host-side core's StopSignals (SIGINT, SIGTERM,
// SIGHUP and SIGPIPE as a stop request, a wait the signal wakes, the signal that came first), so
// the program takes the core's one by changing the one alias in alpaca/main.cpp.

#include <signal.h>

#include "hostcore/polltimer.h"

namespace alpaca {

// The stop signals as a StopRequest. A handler can reach no object and may only do what is
// safe in it, so it records the first signal in the process and writes one byte into a pipe
// (the self-pipe): wait() sleeps in poll() on the pipe's other end, and wakes at once. A second
// SIGINT, SIGTERM or SIGHUP, from a user who will not wait for the orderly stop, ends the
// program the ordinary way; SIGPIPE asks for the same stop however often it comes, since every
// write to a reader that went away raises it again. One object at a time.
class StopSignals : public StopRequest {
public:
    StopSignals();            // installs the handlers
    ~StopSignals() override;  // puts back the ones that were there before
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool requested() const override;
    // Sleeps until a stop signal has come, or `seconds` have passed when not negative; true once
    // one has come.
    bool wait(double seconds = -1.0) const;
    // The signal that came first (SIGINT, ...); 0 before any.
    int first() const;
    // "SIGTERM": the name of `first()`.
    const char* firstName() const;

private:
    struct sigaction previous[4]{};
};

}  // namespace alpaca
