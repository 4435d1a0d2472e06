#include "alpaca/listensocket.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace alpaca {

namespace {

std::string bindFailure(int error, const std::string& address, std::uint16_t port) {
    const std::string where =
        address.empty() ? fmt::format("TCP port {}", port) : fmt::format("{} port {}", address, port);
    switch (error) {
        case EADDRINUSE: return fmt::format("port busy: {} is in use by another program", where);
        case EACCES:
            return fmt::format("{} needs privileges this program does not have: {}", where, std::strerror(error));
        case EADDRNOTAVAIL: return fmt::format("{}: no such address on this machine", where);
        default: return fmt::format("{} cannot be listened on: {}", where, std::strerror(error));
    }
}

// One attempt on one address; answers the descriptor or -1 with errno set.
int listenOn(const sockaddr* address, socklen_t length, bool dualStack, int backlog) {
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const int on = 1;
    // A restart finds its port in TIME_WAIT; on Linux this still refuses a port another socket listens on.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (address->sa_family == AF_INET6) {
        const int v6only = dualStack ? 0 : 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    }
    if (::bind(fd, address, length) != 0 || ::listen(fd, backlog) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

ListenSocket::~ListenSocket() { close(); }

ListenSocket::ListenSocket(ListenSocket&& other) noexcept
    : fd(std::exchange(other.fd, -1)), boundPort(std::exchange(other.boundPort, 0)) {}

ListenSocket& ListenSocket::operator=(ListenSocket&& other) noexcept {
    if (this != &other) {
        close();
        fd = std::exchange(other.fd, -1);
        boundPort = std::exchange(other.boundPort, 0);
    }
    return *this;
}

std::string ListenSocket::open(const std::string& address, std::uint16_t port, int backlog) {
    close();
    if (address.empty()) {
        // Every address: IPv6 and IPv4 on one socket, or IPv4 alone where the system has no IPv6.
        sockaddr_in6 any6{};
        any6.sin6_family = AF_INET6;
        any6.sin6_addr = in6addr_any;
        any6.sin6_port = htons(port);
        fd = listenOn(reinterpret_cast<const sockaddr*>(&any6), sizeof any6, true, backlog);
        if (fd < 0 && (errno == EAFNOSUPPORT || errno == EADDRNOTAVAIL)) {
            sockaddr_in any4{};
            any4.sin_family = AF_INET;
            any4.sin_addr.s_addr = htonl(INADDR_ANY);
            any4.sin_port = htons(port);
            fd = listenOn(reinterpret_cast<const sockaddr*>(&any4), sizeof any4, false, backlog);
        }
        if (fd < 0) return bindFailure(errno, address, port);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(port);
        if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || !found)
            return fmt::format("\"{}\" is not a numeric IPv4 or IPv6 address", address);
        fd = listenOn(found->ai_addr, found->ai_addrlen, false, backlog);
        const int error = errno;
        ::freeaddrinfo(found);
        if (fd < 0) return bindFailure(error, address, port);
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                                  : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    return {};
}

int ListenSocket::release() {
    boundPort = 0;
    return std::exchange(fd, -1);
}

void ListenSocket::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    boundPort = 0;
}

}  // namespace alpaca
