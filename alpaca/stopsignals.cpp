#include "alpaca/stopsignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace alpaca {

namespace {

// Written only by the handlers, read by StopSignals: what a handler may touch.
volatile sig_atomic_t firstSignal = 0;
int wakePipe[2] = {-1, -1};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void onStopSignal(int signalNumber) {
    const int savedErrno = errno;
    if (firstSignal != 0 && signalNumber != SIGPIPE) {
        signal(signalNumber, SIG_DFL);
        raise(signalNumber);
        return;
    }
    if (firstSignal == 0) firstSignal = signalNumber;
    if (wakePipe[1] >= 0) {
        const char byte = 1;
        // A full pipe already wakes the waiter: the byte not written is not missed.
        [[maybe_unused]] const ssize_t ignored = write(wakePipe[1], &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals() {
    firstSignal = 0;
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // An exchange under way when the signal comes still ends as the driver expects.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 4; ++i) sigaction(kStopSignals[i], &action, &previous[i]);
}

StopSignals::~StopSignals() {
    for (int i = 0; i < 4; ++i) sigaction(kStopSignals[i], &previous[i], nullptr);
    for (int& end : wakePipe) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

bool StopSignals::requested() const { return firstSignal != 0; }

bool StopSignals::wait(double seconds) const {
    if (requested() || wakePipe[0] < 0) return requested();
    pollfd waiting{wakePipe[0], POLLIN, 0};
    const int timeoutMs = seconds < 0.0 ? -1 : static_cast<int>(std::ceil(seconds * 1000.0));
    while (!requested() && poll(&waiting, 1, timeoutMs) < 0 && errno == EINTR) {
    }
    return requested();
}

int StopSignals::first() const { return firstSignal; }

const char* StopSignals::firstName() const {
    switch (firstSignal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGPIPE: return "SIGPIPE";
        default: return "no signal";
    }
}

}  // namespace alpaca
