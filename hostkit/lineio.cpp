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

constexpr int timedOut = ReadAhead::timedOut;
// VTIME counts tenths of a second in one byte.
constexpr int longestTtyWaitMs = 255 * 100;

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

void LineIO::attachTty(int input, int output, const termios& lineSettings) {
    close();
    readFd = input;
    writeFd = output;
    tty = true;
    settings = lineSettings;
    pseudoTerminal = isPseudoTerminal(input);
}

void LineIO::attachSocket(int fd) {
    close();
    readFd = writeFd = fd;
    tty = false;
}

void LineIO::close() {
    if (writeFd >= 0 && writeFd != readFd) ::close(writeFd);
    if (readFd >= 0) ::close(readFd);
    readFd = writeFd = -1;
    appliedWait = -1;
    gone = false;
    lastErrno = 0;
    ahead.drop();
}

int LineIO::fill(int timeoutMs) {
    if (gone) return SerialCodes::Disconnected;
    if (!tty) return fillSocket(timeoutMs);
    if (timeoutMs % 100 == 0 && timeoutMs > 0 && timeoutMs <= longestTtyWaitMs) return fillTty(timeoutMs / 100);
    return fillTtyPolling(timeoutMs);
}

int LineIO::failedWith(int code, int error) {
    lastErrno = error;
    // A peer that has gone stays gone: a socket would otherwise take one more write after the
    // peer's close as if nothing had happened.
    if (code == SerialCodes::Disconnected) gone = true;
    return code;
}

// The line itself waits: one read that returns with the first bytes or after the time-out.
int LineIO::fillTty(int tenths) {
    if (const int rc = setTtyWait(tenths); rc != SerialCodes::NoError) return rc;
    for (int retried = 0;;) {
        const ssize_t n = ::read(readFd, ahead.space(), ahead.capacity());
        if (n > 0) return took(n);
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN would mean a descriptor left non-blocking: taken as nothing come, never spun on.
        if (n < 0 && errno != EAGAIN)
            return failedWith(isGone(errno) ? SerialCodes::Disconnected : SerialCodes::IoError, errno);
        // Nothing came: the wait ran out, or the line hung up and reads as empty for ever.
        if (ttyHungUp()) return failedWith(SerialCodes::Disconnected, 0);
        // A byte that came just as the wait ran out is taken, not left for the next command.
        if (retried++ == 0 && bytesWaiting() > 0) continue;
        return timedOut;
    }
}

// A wait the line cannot express: the line reads what has come at once and poll() waits.
int LineIO::fillTtyPolling(int timeoutMs) {
    if (const int rc = setTtyWait(0); rc != SerialCodes::NoError) return rc;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd pfd{readFd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, remainingMs(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return failedWith(SerialCodes::IoError, errno);
        }
        if (ready == 0) return timedOut;
        if (pfd.revents & POLLNVAL) return failedWith(SerialCodes::IoError, EBADF);
        const ssize_t n = ::read(readFd, ahead.space(), ahead.capacity());
        if (n > 0) return took(n);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return failedWith(isGone(errno) ? SerialCodes::Disconnected : SerialCodes::IoError, errno);
        // Readable and yet empty: the line hung up, or else waiting on would spin to the time-out.
        if (n == 0 && (pfd.revents & (POLLHUP | POLLERR)) != 0) return failedWith(SerialCodes::Disconnected, 0);
        if (remainingMs(deadline) == 0) return timedOut;
    }
}

int LineIO::fillSocket(int timeoutMs) {
    if (timeoutMs > 0) {
        if (const int rc = setSocketWait(timeoutMs); rc != SerialCodes::NoError) return rc;
    }
    // A receive time-out of 0 would mean no time-out at all, so a zero wait just looks.
    const int flags = timeoutMs > 0 ? 0 : MSG_DONTWAIT;
    for (;;) {
        const ssize_t n = ::recv(readFd, ahead.space(), ahead.capacity(), flags);
        if (n > 0) return took(n);
        if (n == 0) return failedWith(SerialCodes::Disconnected, 0);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return timedOut;
        return failedWith(isGone(errno) ? SerialCodes::Disconnected : SerialCodes::IoError, errno);
    }
}

int LineIO::setTtyWait(int tenths) {
    if (appliedWait == tenths) return SerialCodes::NoError;
    termios tio = settings;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = static_cast<cc_t>(tenths);
    if (::tcsetattr(readFd, TCSANOW, &tio) != 0)
        return failedWith(isGone(errno) ? SerialCodes::Disconnected : SerialCodes::IoError, errno);
    settings = tio;
    appliedWait = tenths;
    return SerialCodes::NoError;
}

int LineIO::setSocketWait(int timeoutMs) {
    if (appliedWait == timeoutMs) return SerialCodes::NoError;
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
    if (::setsockopt(readFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        return failedWith(SerialCodes::IoError, errno);
    appliedWait = timeoutMs;
    return SerialCodes::NoError;
}

bool LineIO::ttyHungUp() const {
    pollfd pfd{readFd, POLLIN, 0};
    return ::poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int LineIO::write(const void* buffer, unsigned long length, unsigned long& bytesWritten) {
    bytesWritten = 0;
    if (writeFd < 0) return SerialCodes::NotOpen;
    if (buffer == nullptr && length != 0) return SerialCodes::InvalidArgument;
    trace.bytes('>', buffer, length);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    auto failed = [&](int code, int error) {
        failedWith(code, error);
        trace.event("write failed after %lu of %lu bytes: %s", bytesWritten, length, reasonFor(code));
        return code;
    };
    if (gone) return failed(SerialCodes::Disconnected, 0);
    while (bytesWritten < length) {
        // A socket gone away must answer EPIPE, not end the program with SIGPIPE.
        const ssize_t n =
            tty ? ::write(writeFd, bytes + bytesWritten, length - bytesWritten)
                : ::send(writeFd, bytes + bytesWritten, length - bytesWritten, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            bytesWritten += static_cast<unsigned long>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && isGone(errno)) return failed(SerialCodes::Disconnected, errno);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return failed(SerialCodes::IoError, errno);

        // The device's buffer is full: wait until it takes more, but not forever.
        pollfd pfd{writeFd, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, writeTimeoutMs);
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
    if (readFd < 0) return SerialCodes::NotOpen;
    if (const int rc = dropReadAhead(); rc != SerialCodes::NoError) return rc;
    if (tty) {
        // Output is flushed only when some waits: on a pseudo-terminal none ever does (a write
        // hands its bytes straight to the other side), and flushing there would reach into the
        // other side's input.
        int unsent = 0;
        const int queue = ::ioctl(writeFd, TIOCOUTQ, &unsent) == 0 && unsent == 0 ? TCIFLUSH : TCIOFLUSH;
        return ::tcflush(readFd, queue) == 0 ? SerialCodes::NoError : failedWith(SerialCodes::IoError, errno);
    }
    // A socket has no flush of its own: what has come is read and dropped.
    for (;;) {
        const ssize_t n = ::recv(readFd, ahead.space(), ahead.capacity(), MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) return failedWith(SerialCodes::Disconnected, 0);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return SerialCodes::NoError;
        return failedWith(isGone(errno) ? SerialCodes::Disconnected : SerialCodes::IoError, errno);
    }
}

int LineIO::flush() {
    if (writeFd < 0) return SerialCodes::NotOpen;
    // A socket has handed its bytes on; so has a pseudo-terminal, to its other side.
    if (!tty || pseudoTerminal) return SerialCodes::NoError;
    while (::tcdrain(writeFd) != 0) {
        if (errno != EINTR) return failedWith(isGone(errno) ? SerialCodes::Disconnected : SerialCodes::IoError, errno);
    }
    return SerialCodes::NoError;
}

unsigned long LineIO::bytesWaiting() const {
    unsigned long waiting = ahead.size();
    int queued = 0;
    if (readFd >= 0 && ::ioctl(readFd, FIONREAD, &queued) == 0 && queued > 0)
        waiting += static_cast<unsigned long>(queued);
    return waiting;
}

const char* LineIO::reasonFor(int code) const {
    if (code == SerialCodes::IoError && lastErrno != 0) return std::strerror(lastErrno);
    return SerialCodes::describe(code);
}
