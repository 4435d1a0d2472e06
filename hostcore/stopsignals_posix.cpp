#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "hostcore/stopsignals.h"

namespace {

// What the handler records. A handler can reach no object, so this is the one piece of the
// process's own state here; lock-free atomics are what a handler may touch besides write().
struct HandlerState {
    std::atomic<int> count{0};
    std::atomic<int> first{0};
    std::atomic<int> wakeWriteFd{-1};
    std::atomic<bool> taken{false};  // a StopSignals exists
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

HandlerState handlerState;

constexpr int stopSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void onStopSignal(int signalNumber) {
    const int savedErrno = errno;  // the interrupted code may be about to read it
    int none = 0;
    handlerState.first.compare_exchange_strong(none, signalNumber);
    handlerState.count.fetch_add(1);
    if (const int fd = handlerState.wakeWriteFd.load(); fd >= 0) {
        const char byte = 1;
        // A full pipe already wakes every waiter; nothing to do about a failed write here.
        if (write(fd, &byte, 1) < 0) errno = savedErrno;
    }
    errno = savedErrno;
}

}  // namespace

struct StopSignals::Installed {
    struct sigaction previous[std::size(stopSignalNumbers)]{};
    int wakePipe[2] = {-1, -1};
    // The count of signals the program has seen, through requested() or a wait.
    mutable std::atomic<int> seen{0};

    void drain() const {
        char bytes[64];
        while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
        }
    }
};

StopSignals::StopSignals() : installed(std::make_unique<Installed>()) {
    if (handlerState.taken.exchange(true)) throw std::logic_error("only one StopSignals may exist at a time");
    handlerState.count = 0;
    handlerState.first = 0;
    // Without a pipe the waits still end at a signal, only a few milliseconds later (see below).
    if (pipe2(installed->wakePipe, O_CLOEXEC | O_NONBLOCK) == 0)
        handlerState.wakeWriteFd = installed->wakePipe[1];
    else
        installed->wakePipe[0] = installed->wakePipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Every one of them is held back while the handler runs, so two never race for `first`.
    for (const int signalNumber : stopSignalNumbers) sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(stopSignalNumbers); ++i)
        sigaction(stopSignalNumbers[i], &action, &installed->previous[i]);
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < std::size(stopSignalNumbers); ++i)
        sigaction(stopSignalNumbers[i], &installed->previous[i], nullptr);
    handlerState.wakeWriteFd = -1;
    for (const int fd : installed->wakePipe)
        if (fd >= 0) close(fd);
    handlerState.taken = false;
}

bool StopSignals::requested() const {
    const int count = handlerState.count.load();
    installed->seen = count;
    return count > 0;
}

bool StopSignals::waitForRequest(double seconds) const {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        const int count = handlerState.count.load();
        if (count != installed->seen.load()) {
            installed->seen = count;
            if (installed->wakePipe[0] >= 0) installed->drain();
            return true;
        }
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        int milliseconds = static_cast<int>(std::ceil(left * 1000.0));
        if (installed->wakePipe[0] < 0) milliseconds = std::min(milliseconds, 10);
        pollfd wake{installed->wakePipe[0], POLLIN, 0};
        // Woken, interrupted or timed out: the count above decides each time round.
        poll(&wake, 1, milliseconds);
        if (wake.revents & POLLIN) installed->drain();
    }
}

int StopSignals::firstSignal() const { return handlerState.first.load(); }

int StopSignals::count() const { return handlerState.count.load(); }

int StopSignals::wakeFd() const { return installed->wakePipe[0]; }
