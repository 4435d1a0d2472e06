#pragma once

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "tests/hostkit/lineends.h"

// A pseudo-terminal pair standing in for a serial cable: the port under test opens slavePath(),
// the test plays the device on the master side, which is raw so bytes pass untouched.
class PtyPair {
public:
    PtyPair() {
        deviceEnd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (deviceEnd < 0 || ::grantpt(deviceEnd) != 0 || ::unlockpt(deviceEnd) != 0 ||
            ::ptsname_r(deviceEnd, name, sizeof name) != 0) {
            throw std::runtime_error("cannot make a pseudo-terminal");
        }
        portPath = name;
        termios tio{};
        ::tcgetattr(deviceEnd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(deviceEnd, TCSANOW, &tio);
    }
    ~PtyPair() { closeMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return portPath; }
    int master() const { return deviceEnd; }

    // The device sends `bytes`.
    void send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(deviceEnd, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (errno != EINTR)
                throw std::runtime_error("pty master write failed");
        }
    }

    // What the device received: up to `count` bytes, waiting at most `timeoutMs` in all.
    std::string receive(std::size_t count, int timeoutMs = 2000) { return receiveFrom(deviceEnd, count, timeoutMs); }

    // The device goes away, as when a USB adapter is pulled.
    void closeMaster() {
        if (deviceEnd >= 0) ::close(deviceEnd);
        deviceEnd = -1;
    }

private:
    int deviceEnd = -1;
    std::string portPath;
};
