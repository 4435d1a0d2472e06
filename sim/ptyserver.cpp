#include "ptyserver.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "linesplitter.h"

namespace zorvisim {

namespace {

// How long one poll waits: the bound on how late stop() takes effect.
const int pollMs = 20;
// A reply nobody reads for this long is dropped, as bytes on a line nobody listens to.
const double sendGiveUpSeconds = 2.0;
const double secondsPerByteAt115200 = 10.0 / 115200.0;

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

PtyServer::PtyServer(DomeModel& model, PtyOptions options) : model_(model), options_(std::move(options)) {}

PtyServer::~PtyServer() { stop(); }

bool PtyServer::start(std::string& slavePath, std::string& error) {
    if (running()) {
        error = "the pseudo-terminal is already being served";
        return false;
    }
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) {
        error = systemError("posix_openpt");
        return false;
    }
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
        error = systemError("cannot prepare the pseudo-terminal");
        closeDescriptors();
        return false;
    }
    slaveHold_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slaveHold_ < 0) {
        error = systemError("cannot open the pseudo-terminal's slave side");
        closeDescriptors();
        return false;
    }
    // The settings belong to the slave side and stay until a driver changes them: raw, so a
    // driver that sets nothing still sees CR as CR and no echo.
    termios settings{};
    if (tcgetattr(slaveHold_, &settings) != 0) {
        error = systemError("tcgetattr");
        closeDescriptors();
        return false;
    }
    cfmakeraw(&settings);
    cfsetispeed(&settings, B115200);
    cfsetospeed(&settings, B115200);
    if (tcsetattr(slaveHold_, TCSANOW, &settings) != 0) {
        error = systemError("tcsetattr");
        closeDescriptors();
        return false;
    }
    int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = systemError("fcntl");
        closeDescriptors();
        return false;
    }
    stopping_ = false;
    thread_ = std::thread([this] { serve(); });
    slavePath = name;
    return true;
}

void PtyServer::stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    closeDescriptors();
}

void PtyServer::closeDescriptors() {
    if (slaveHold_ >= 0) {
        ::close(slaveHold_);
        slaveHold_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void PtyServer::serve() {
    LineSplitter splitter;
    char buffer[256];
    while (!stopping_) {
        pollfd fd{master_, POLLIN, 0};
        int ready = poll(&fd, 1, pollMs);
        if (ready <= 0 || !(fd.revents & POLLIN)) {
            if (ready > 0) {
                // A hang-up without data: nothing to do but not spin on it.
                std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
            }
            continue;
        }
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            continue;
        }
        splitter.feed(buffer, static_cast<std::size_t>(n), [this](const std::string& line) { answer(line); });
    }
}

void PtyServer::answer(const std::string& line) {
    if (stopping_) {
        return;
    }
    Reply reply = model_.respond(line);
    if (reply.delaySeconds > 0.0 && !waitFor(reply.delaySeconds)) {
        return;
    }
    send(reply.bytes);
    if (options_.onExchange) {
        options_.onExchange(line, reply.bytes);
    }
}

// Sleeps in short slices so that stop() is not held up; false when stopping.
bool PtyServer::waitFor(double seconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        if (now >= end) {
            return true;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(pollMs)));
    }
    return false;
}

void PtyServer::send(const std::string& bytes) {
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    auto lastProgress = begin;
    std::size_t sent = 0;
    while (sent < bytes.size() && !stopping_) {
        std::size_t chunk = bytes.size() - sent;
        if (options_.paceBaud) {
            // Each byte leaves when the line would have finished the one before it.
            std::this_thread::sleep_until(begin + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(sent * secondsPerByteAt115200)));
            chunk = 1;
        }
        ssize_t n = ::write(master_, bytes.data() + sent, chunk);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            lastProgress = Clock::now();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return;
        }
        if (Clock::now() - lastProgress > std::chrono::duration<double>(sendGiveUpSeconds)) {
            return;
        }
        pollfd fd{master_, POLLOUT, 0};
        poll(&fd, 1, pollMs);
    }
}

}  // namespace zorvisim
