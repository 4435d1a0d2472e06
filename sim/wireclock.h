#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>

namespace zorvisim {

// Where a serving loop gets its time and does its waiting, so that a test can run the loop
// on time of its own and see when it would have sent each byte.
class WireClock {
public:
    using Time = std::chrono::steady_clock::time_point;

    virtual ~WireClock() = default;
    virtual Time now() const = 0;
    // Waits until one of the descriptors is ready or the deadline has come (Time::max():
    // no deadline); returns as poll() does, 0 for the deadline.
    virtual int wait(pollfd* fds, std::size_t count, Time deadline) = 0;
};

// The steady clock, waiting in the kernel to the nanosecond.
class SteadyWireClock : public WireClock {
public:
    Time now() const override { return std::chrono::steady_clock::now(); }
    int wait(pollfd* fds, std::size_t count, Time deadline) override;
};

}  // namespace zorvisim
