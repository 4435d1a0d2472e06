#pragma once

// Host-side core: the signals that end a program of ours in order, whichever front end it is
// (zorvictl; the Alpaca server and the INDI driver can take the same). Ctrl-C, a kill, a dropped
// terminal and a reader that went away all become one stop request, and a program waiting
// between two polls wakes at the signal instead of after its sleep.

#include <memory>

#include "hostcore/polltimer.h"

// SIGINT, SIGTERM, SIGHUP and SIGPIPE as one stop request, for as long as the object lives.
//
// No signal ends the program by itself, the second or the tenth no more than the first: the
// dome may be turning, and only the program's own orderly STOP can stop it, so every signal asks
// for that and none may skip it. SIGQUIT (Ctrl-\) and SIGKILL are left alone for a user who wants
// the program gone at once, STOP or not.
//
// The handler only records the signal and writes a byte to a pipe, both async-signal-safe;
// everything else (talking to the driver, printing) happens in the program's own flow. System
// calls it interrupts carry on (SA_RESTART), so an exchange with the unit that is under way ends
// as the driver expects it to.
//
// A handler reaches no object, so what it records lives in the process: only one StopSignals may
// exist at a time. This file declares what every platform offers; stopsignals_posix.cpp implements
// it with sigaction and a self-pipe. A Windows build adds stopsignals_windows.cpp beside it, with
// a console control handler (Ctrl-C, Ctrl-Break, the console closing, a log-off, a shutdown) and
// an event for the wait, and answers -1 from wakeFd(). Windows ends the process when the handler
// of a closing console returns, so there the handler holds on a few seconds for the orderly STOP.
class StopSignals : public StopRequest {
public:
    StopSignals();            // installs the handlers
    ~StopSignals() override;  // puts back the handlers that were there before
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // True once any of the signals came.
    bool requested() const override;
    // Waits up to `seconds`, and ends at once when a signal comes that the program has not yet
    // seen, through requested() or an earlier wait; true when it ended so. A signal that came
    // just before the wait therefore still ends it, while the waits that confirm a stop already
    // asked for run their full length unless yet another signal comes.
    bool waitForRequest(double seconds) const override;

    // The signal that came first (SIGINT, SIGTERM, SIGHUP, SIGPIPE), 0 while none has. Shells
    // report a program ended by signal N as 128 + N; zorvictl keeps its own table. On Windows:
    // SIGINT for Ctrl-C, SIGBREAK for Ctrl-Break, SIGTERM for the console closing, a log-off or a
    // shutdown.
    int firstSignal() const;
    // How many of the signals came so far.
    int count() const;
    // Readable once a signal came, for a program that waits in poll() on sockets of its own (the
    // Alpaca server); never read from outside, so it stays readable. -1 where there is none.
    int wakeFd() const;

private:
    struct Installed;
    std::unique_ptr<Installed> installed;
};
