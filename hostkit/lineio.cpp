#include "hostkit/lineio.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int kTimedOut = ReadAhead::kTimedOut;
// VTIME counts tenths of a second in one byte.
constexpr int kLongestTtyWaitMs = 255 * 100;

bool isGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE || error == ECONNRESET ||
           error == ETIMEDOUT || error == ENOTCONN || error == EHOSTUNREACH || error == ENETUNREACH;
}

// The device side of a Unix98 pseudo-terminal (/dev/pts/N): majors 136-143 on Linux.
bool isPseudoTerminal(int fd) {
#ifdef __linux__
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
#else
    (void)fd;
    return false;
#endif
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

void LineIO::attachTty(int readFd, int writeFd, const termios& settings) {
    close();
    readFd_ = readFd;
    writeFd_ = writeFd;
    tty_ = true;
    settings_ = settings;
    pseudoTerminal_ = isPseudoTerminal(readFd);
}

void LineIO::attachSocket(int fd) {
    close();
    readFd_ = writeFd_ = fd;
    tty_ = false;
}

void LineIO::close() {
    if (writeFd_ >= 0 && writeFd_ != readFd_) ::close(writeFd_);
    if (readFd_ >= 0) ::close(readFd_);
    readFd_ = writeFd_ = -1;
    appliedWait_ = -1;
    gone_ = false;
    lastErrno_ = 0;
    ahead_.drop();
}

int LineIO::readSlow(void* buffer, unsigned long count, unsigned long& bytesRead, unsigned long timeoutMs) {
    bytesRead = 0;
    if (readFd_ < 0) return SerialCodes::NotOpen;
    return ahead_.read(
        buffer, count, bytesRead, timeoutMs, trace_, [this](int waitMs) { return fill(waitMs); },
        [this](int code) { return reasonFor(code); });
}

int LineIO::fill(int timeoutMs) {
    if (gone_) return SerialCodes::Disconnected;
    if (!tty_) return fillSocket(timeoutMs);
    if (timeoutMs % 100 == 0 && timeoutMs > 0 && timeoutMs <= kLongestTtyWaitMs) return fillTty(timeoutMs / 100);
    return fillTtyPolling(timeoutMs);
}

int LineIO::took(long n) {
    ahead_.filled(static_cast<std::size_t>(n), trace_);
    return SerialCodes::NoError;
}

int LineIO::failedWith(int code, int error) {
    lastErrno_ = error;
    // A peer that has gone stays gone: a socket would otherwise take one more write after the
    // peer's close as if nothing had happened.
    if (code == SerialCodes::Disconnected) gone_ = true;
    return code;
}

// The line itself waits: one read that returns with the first bytes or after the time-out.
int LineIO::fillTty(int tenths) {
    if (const int rc = setTtyWait(tenths); rc != SerialCodes::NoError) return rc;
    for (int retried = 0;;) {
        const ssize_t n = ::read(readFd_, ahead_.space(), ahead_.capacity());
        if (n > 0) return took(n);
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN would mean a descriptor left non-blocking: taken as nothing come, never spun on.
        if (n < 0 && errno != EAGAIN)
            return failedWith(isGone(errno) ? SerialCodes::Disconnected : SerialCodes::IoError, errno);
        // Nothing came: the wait ran out, or the line hung up and reads as empty for ever.
        if (ttyHungUp()) return failedWith(SerialCodes::Disconnected, 0);
        // A byte that came just as the wait ran out is taken, not left for the next command.
        if (retried++ == 0 && bytesWaiting() > 0) continue;
        return kTimedOut;
    }
}

// A wait the line cannot express: the line reads what has come at once and poll() waits.
int LineIO::fillTtyPolling(int timeoutMs) {
    if (const int rc = setTtyWait(0); rc != SerialCodes::NoError) return rc;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd pfd{readFd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, remainingMs(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return failedWith(SerialCodes::IoError, errno);
        }
        if (ready == 0) return kTimedOut;
        if (pfd.revents & POLLNVAL) return failedWith(SerialCodes::IoError, EBADF);
        const ssize_t n = ::read(readFd_, ahead_.space(), ahead_.capacity());
        if (n > 0) return took(n);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return failedWith(isGone(errno) ? SerialCodes::Disconnected : SerialCodes::IoError, errno);
        // Readable and yet empty: the line hung up, or else waiting on would spin to the time-out.
        if (n == 0 && (pfd.revents & (POLLHUP | POLLERR)) != 0) return failedWith(SerialCodes::Disconnected, 0);
        if (remainingMs(deadline) == 0) return kTimedOut;
    }
}

int LineIO::fillSocket(int timeoutMs) {
    if (timeoutMs > 0) {
        if (const int rc = setSocketWait(timeoutMs); rc != SerialCodes::NoError) return rc;
    }
    // A receive time-out of 0 would mean no time-out at all, so a zero wait just looks.
    const int flags = timeoutMs > 0 ? 0 : MSG_DONTWAIT;
    for (;;) {
        const ssize_t n = ::recv(readFd_, ahead_.space(), ahead_.capacity(), flags);
        if (n > 0) return took(n);
        if (n == 0) return failedWith(SerialCodes::Disconnected, 0);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return kTimedOut;
        return failedWith(isGone(errno) ? SerialCodes::Disconnected : SerialCodes::IoError, errno);
    }
}

int LineIO::setTtyWait(int tenths) {
    if (appliedWait_ == tenths) return SerialCodes::NoError;
    termios tio = settings_;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = static_cast<cc_t>(tenths);
    if (::tcsetattr(readFd_, TCSANOW, &tio) != 0)
        return failedWith(isGone(errno) ? SerialCodes::Disconnected : SerialCodes::IoError, errno);
    settings_ = tio;
    appliedWait_ = tenths;
    return SerialCodes::NoError;
}

int LineIO::setSocketWait(int timeoutMs) {
    if (appliedWait_ == timeoutMs) return SerialCodes::NoError;
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
    if (::setsockopt(readFd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        return failedWith(SerialCodes::IoError, errno);
    appliedWait_ = timeoutMs;
    return SerialCodes::NoError;
}

bool LineIO::ttyHungUp() const {
    pollfd pfd{readFd_, POLLIN, 0};
    return ::poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int LineIO::write(const void* buffer, unsigned long length, unsigned long& bytesWritten) {
    bytesWritten = 0;
    if (writeFd_ < 0) return SerialCodes::NotOpen;
    if (buffer == nullptr && length != 0) return SerialCodes::InvalidArgument;
    trace_.bytes('>', buffer, length);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    auto failed = [&](int code, int error) {
        failedWith(code, error);
        trace_.event("write failed after %lu of %lu bytes: %s", bytesWritten, length, reasonFor(code));
        return code;
    };
    if (gone_) return failed(SerialCodes::Disconnected, 0);
    while (bytesWritten < length) {
        // A socket gone away must answer EPIPE, not end the program with SIGPIPE.
        const ssize_t n =
            tty_ ? ::write(writeFd_, bytes + bytesWritten, length - bytesWritten)
                 : ::send(writeFd_, bytes + bytesWritten, length - bytesWritten, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            bytesWritten += static_cast<unsigned long>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && isGone(errno)) return failed(SerialCodes::Disconnected, errno);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return failed(SerialCodes::IoError, errno);

        // The device's buffer is full: wait until it takes more, but not forever.
        pollfd pfd{writeFd_, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, kWriteTimeoutMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return failed(SerialCodes::IoError, errno);
        }
        if (ready == 0) return failed(SerialCodes::WriteTimedOut, 0);
        if (pfd.revents & POLLNVAL) return failed(SerialCodes::IoError, EBADF);
        if ((pfd.revents & POLLOUT) == 0 && (pfd.revents & (POLLHUP | POLLERR)) != 0)
            return failed(SerialCodes::Disconnected, 0);
    }
    return SerialCodes::NoError;
}

int LineIO::purge() {
    if (readFd_ < 0) return SerialCodes::NotOpen;
    const std::size_t dropped = ahead_.drop();
    if (trace_.on()) {
        if (dropped != 0)
            trace_.event("purge (%zu bytes read ahead dropped)", dropped);
        else
            trace_.event("purge");
    }
    if (gone_) return SerialCodes::Disconnected;
    if (tty_) {
        // Output is flushed only when some waits: on a pseudo-terminal none ever does (a write
        // hands its bytes straight to the other side), and flushing there would reach into the
        // other side's input.
        int unsent = 0;
        const int queue = ::ioctl(writeFd_, TIOCOUTQ, &unsent) == 0 && unsent == 0 ? TCIFLUSH : TCIOFLUSH;
        return ::tcflush(readFd_, queue) == 0 ? SerialCodes::NoError : failedWith(SerialCodes::IoError, errno);
    }
    // A socket has no flush of its own: what has come is read and dropped.
    for (;;) {
        const ssize_t n = ::recv(readFd_, ahead_.space(), ahead_.capacity(), MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) return failedWith(SerialCodes::Disconnected, 0);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return SerialCodes::NoError;
        return failedWith(isGone(errno) ? SerialCodes::Disconnected : SerialCodes::IoError, errno);
    }
}

int LineIO::flush() {
    if (writeFd_ < 0) return SerialCodes::NotOpen;
    // A socket has handed its bytes on; so has a pseudo-terminal, to its other side.
    if (!tty_ || pseudoTerminal_) return SerialCodes::NoError;
    while (::tcdrain(writeFd_) != 0) {
        if (errno != EINTR) return failedWith(isGone(errno) ? SerialCodes::Disconnected : SerialCodes::IoError, errno);
    }
    return SerialCodes::NoError;
}

unsigned long LineIO::bytesWaiting() const {
    unsigned long waiting = ahead_.size();
    int queued = 0;
    if (readFd_ >= 0 && ::ioctl(readFd_, FIONREAD, &queued) == 0 && queued > 0)
        waiting += static_cast<unsigned long>(queued);
    return waiting;
}

const char* LineIO::reasonFor(int code) const {
    if (code == SerialCodes::IoError && lastErrno_ != 0) return std::strerror(lastErrno_);
    return SerialCodes::describe(code);
}
