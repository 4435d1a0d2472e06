/*
 * Turns an absolute deadline into the relative timeout that ppoll takes, at nanosecond resolution.
 */
#include "sim/wireclock.h"

#include <time.h>

namespace zorvisim {

int SteadyWireClock::wait(pollfd* fds, std::size_t count, Time deadline) {
    if (deadline == Time::max()) {
        return ::ppoll(fds, count, nullptr, nullptr);
    }
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now());
    // A deadline already past becomes a zero timeout, because ppoll rejects a negative one.
    const long long nanoseconds = left.count() > 0 ? left.count() : 0;
    timespec timeout{static_cast<time_t>(nanoseconds / 1000000000LL), static_cast<long>(nanoseconds % 1000000000LL)};
    return ::ppoll(fds, count, &timeout, nullptr);
}

}  // namespace zorvisim
