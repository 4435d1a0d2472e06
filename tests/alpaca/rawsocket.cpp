/*
 * Wraps one blocking IPv4 loopback socket, with a descriptor of -1 when there is no connection.
 * The constructor connects, and sending loops until all bytes are taken. The reading methods fix a
 * deadline on the steady clock, poll for what is left of it, and call recv only once poll reports
 * something. Bytes that one call reads are gone for the next.
 */
#include "tests/alpaca/rawsocket.h"

#include <cerrno>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RawSocket::RawSocket(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
}

RawSocket::~RawSocket() {
    if (fd >= 0) ::close(fd);
}

// The source is left with -1, so its destructor closes nothing; this lets a vector of sockets
// grow.
RawSocket::RawSocket(RawSocket&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

bool RawSocket::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // If the server has closed, this fails with an error instead of a SIGPIPE that would end
        // the test program.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string RawSocket::receive(std::chrono::milliseconds wait) { return receiveUntil({}, wait); }

std::string RawSocket::receiveUntil(const std::string& marker, std::chrono::milliseconds wait) {
    // The deadline covers the whole call: arriving bytes do not extend it.
    const auto end = std::chrono::steady_clock::now() + wait;
    std::string got;
    char buffer[4096];
    while (marker.empty() || got.find(marker) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd watched{fd, POLLIN, 0};
        // The sign is checked first because poll takes a negative time-out as forever.
        if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

bool RawSocket::closedWithin(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A reset counts as closed too, not just an orderly end.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
}
