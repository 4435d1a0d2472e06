#include "zorvictl/polltiming.h"

#include <signal.h>

#include <chrono>
#include <thread>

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

double SteadyPollTimer::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SteadyPollTimer::sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

SignalStop::SignalStop() {
    stopSignalled = 0;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls carry on, so an exchange that is under way when the user presses
    // Ctrl-C still ends as the driver expects; the poll loop sees the flag right after it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
    struct sigaction pipe {};
    pipe.sa_handler = onBrokenPipe;
    sigemptyset(&pipe.sa_mask);
    pipe.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &pipe, &previousPipe_);
}

SignalStop::~SignalStop() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    sigaction(SIGPIPE, &previousPipe_, nullptr);
}

bool SignalStop::requested() const { return stopSignalled != 0; }
