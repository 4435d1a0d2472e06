#pragma once

// Host-side core: what asks a program of ours to end in order, whichever front end it is. Every
// such request becomes one stop request, and a program waiting between two polls can wake at it
// instead of sleeping on. On Windows (stopsignals_windows.cpp): Ctrl-C, Ctrl-Break and the
// console closing (or the user logging off, the machine shutting down), through a console control
// handler. The POSIX signals take the same shape.

#include <memory>

#include "hostcore/polltimer.h"

// The stop requests of the process, for as long as the object lives. None ends the program by
// itself, the second no more than the first: the dome may be turning, and only the program's own
// orderly STOP stops it. The handler only records the request and wakes a waiter; talking to the
// driver and printing happen in the program's own flow.
//
// A handler reaches no object, so what it records lives in the process: only one StopSignals may
// exist at a time.
class StopSignals : public StopRequest {
public:
    StopSignals();            // installs the handler
    ~StopSignals() override;  // removes it
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // True once any request came.
    bool requested() const override;
    // Waits up to `seconds`, and ends at once when a request comes that the program has not yet
    // seen, through requested() or an earlier wait; true when it ended so.
    bool waitForRequest(double seconds) const;

    // The request that came first as a signal number, 0 while none has: SIGINT for Ctrl-C,
    // SIGBREAK for Ctrl-Break, SIGTERM for the console closing, a log-off or a shutdown.
    int firstSignal() const;
    // How many requests came so far.
    int count() const;
    // A descriptor to poll() for the request; Windows has none to offer, so -1.
    int wakeFd() const;

private:
    struct Installed;
    std::unique_ptr<Installed> installed;
};
