/*
 * Makes one connection attempt to one resolved address on POSIX systems and turns errno and
 * look-up codes into text. The socket starts non-blocking so that poll can bound the wait for the
 * connection, and is switched to blocking once connected. Each step yields 0 or an errno, later
 * steps run only after 0, and a failure closes the descriptor.
 */
#include "hostkit/tcpendpoint.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits for a non-blocking connect to finish; 0 or the errno that ended it.
int finishConnect(int fd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Rounded up, so 0.4 ms left waits 1 ms rather than 0. Taken anew on each pass, so
        // interrupting signals do not extend the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) return ETIMEDOUT;
        // Readiness only says that the attempt has ended; SO_ERROR holds its outcome, for instance
        // ECONNREFUSED.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
        return error;
    }
}

// The stream as the line I/O wants it: blocking, each write sent at once, and a dead peer
// noticed within the reply time-out.
int prepare(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return errno;
    const unsigned int unacknowledged = TcpEndpoint::unacknowledgedMs;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    return 0;
}

}  // namespace

const int TcpEndpoint::unreachable = EHOSTUNREACH;

// For EAI_SYSTEM the cause is in errno, so no other call may come between the look-up and this.
std::string TcpEndpoint::lookupFailure(int rc) { return rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc); }

std::string TcpEndpoint::errorText(int error) { return std::strerror(error); }

TcpEndpoint::Socket TcpEndpoint::connectTo(const addrinfo& to, int timeoutMs, int& error) {
    const int fd = ::socket(to.ai_family, to.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, to.ai_protocol);
    if (fd < 0) {
        error = errno;
        return noSocket;
    }
    error = ::connect(fd, to.ai_addr, to.ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) error = finishConnect(fd, timeoutMs);
    if (error == 0) error = prepare(fd);
    if (error == 0) return fd;
    ::close(fd);
    return noSocket;
}
