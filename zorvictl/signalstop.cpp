#include "zorvictl/signalstop.h"

#include <signal.h>

namespace {

// Written only by the handler, read by SignalStop; sig_atomic_t is what a handler may touch.
volatile sig_atomic_t stopSignalled = 0;

// The first signal asks for an orderly stop; a second one, from a user who will not wait for
// it, ends the program the ordinary way. signal() and raise() are safe inside a handler.
extern "C" void onStopSignal(int signalNumber) {
    if (stopSignalled) {
        signal(signalNumber, SIG_DFL);
        raise(signalNumber);
        return;
    }
    stopSignalled = 1;
}

// The reader of our output went away (`zorvictl goto 300 | head -3`): nobody watches the dome
// any more, so it is stopped as for Ctrl-C. Never the escalation of a second signal, though:
// every later write raises this again, and the orderly stop still has lines to write.
extern "C" void onBrokenPipe(int) { stopSignalled = 1; }

}  // namespace

SignalStop::SignalStop() {
    stopSignalled = 0;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls carry on, so an exchange that is under way when the user presses
    // Ctrl-C still ends as the driver expects; the poll loop sees the flag right after it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
    struct sigaction pipe {};
    pipe.sa_handler = onBrokenPipe;
    sigemptyset(&pipe.sa_mask);
    pipe.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &pipe, &previousPipe);
}

SignalStop::~SignalStop() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
}

bool SignalStop::requested() const { return stopSignalled != 0; }
