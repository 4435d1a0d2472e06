#pragma once

// The two ends of a line as the host service tests drive them: our port, read a byte at a time
// as the driver reads it, and the far end's descriptor (a pseudo-terminal's master, a socket),
// read as it arrives.

#include <chrono>
#include <cstddef>
#include <string>

#include <poll.h>
#include <unistd.h>

#include "hostkit/posixserialport.h"
#include "tests/hostkit/portchecks.h"

// Up to `count` bytes from `fd`, waiting at most `timeoutMs` in all.
inline std::string receiveFrom(int fd, std::size_t count, int timeoutMs) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
        char chunk[4096];
        const std::size_t want = count - got.size() < sizeof chunk ? count - got.size() : sizeof chunk;
        const ssize_t n = ::read(fd, chunk, want);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
}
