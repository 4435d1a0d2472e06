// The listening socket on Winsock; listensocket.cpp is the POSIX one.
#include "alpaca/listensocket.h"

#include <utility>

#include <fmt/format.h>

#include "alpaca/winsocket.h"

namespace alpaca {

namespace {

std::string bindFailure(int error, const std::string& address, std::uint16_t port) {
    const std::string where =
        address.empty() ? fmt::format("TCP port {}", port) : fmt::format("{} port {}", address, port);
    switch (error) {
        case WSAEADDRINUSE: return fmt::format("port busy: {} is in use by another program", where);
        case WSAEACCES:
            return fmt::format("{} needs privileges this program does not have: {}", where, winsocket::message(error));
        case WSAEADDRNOTAVAIL: return fmt::format("{}: no such address on this machine", where);
        default: return fmt::format("{} cannot be listened on: {}", where, winsocket::message(error));
    }
}

// One attempt on one address; the descriptor, or -1 with the Winsock error in `error`.
//
// No SO_REUSEADDR: on Windows it would let this socket take a port another program listens on.
// Without it Windows already lets a restarted server listen where connections of the one before
// are still in TIME_WAIT.
int listenOn(const sockaddr* address, int length, bool dualStack, int backlog, int& error) {
    int descriptor = winsocket::open(address->sa_family, SOCK_STREAM, IPPROTO_TCP, error);
    if (descriptor < 0) return -1;
    const SOCKET socket = winsocket::asSocket(descriptor);
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    if (address->sa_family == AF_INET6) {
        const DWORD v6only = dualStack ? 0 : 1;
        ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&v6only), sizeof v6only);
    }
    if (::bind(socket, address, length) != 0 || ::listen(socket, backlog) != 0) {
        error = ::WSAGetLastError();
        winsocket::close(descriptor);
        return -1;
    }
    return descriptor;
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
    int error = 0;
    if (address.empty()) {
        // Every address: IPv6 and IPv4 on one socket, or IPv4 alone where the system has no IPv6.
        sockaddr_in6 any6{};
        any6.sin6_family = AF_INET6;
        any6.sin6_addr = in6addr_any;
        any6.sin6_port = htons(port);
        fd = listenOn(reinterpret_cast<const sockaddr*>(&any6), sizeof any6, true, backlog, error);
        if (fd < 0 && (error == WSAEAFNOSUPPORT || error == WSAEADDRNOTAVAIL)) {
            sockaddr_in any4{};
            any4.sin_family = AF_INET;
            any4.sin_addr.s_addr = htonl(INADDR_ANY);
            any4.sin_port = htons(port);
            fd = listenOn(reinterpret_cast<const sockaddr*>(&any4), sizeof any4, false, backlog, error);
        }
        if (fd < 0) return bindFailure(error, address, port);
    } else {
        const winsocket::Use winsock;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(port);
        if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || !found)
            return fmt::format("\"{}\" is not a numeric IPv4 or IPv6 address", address);
        fd = listenOn(found->ai_addr, static_cast<int>(found->ai_addrlen), false, backlog, error);
        ::freeaddrinfo(found);
        if (fd < 0) return bindFailure(error, address, port);
    }
    sockaddr_storage bound{};
    int length = sizeof bound;
    ::getsockname(winsocket::asSocket(fd), reinterpret_cast<sockaddr*>(&bound), &length);
    boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                                  : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    return {};
}

// The socket's Winsock use goes with it; libmicrohttpd, which closes it, holds its own use for
// as long as it is linked in, so the one left here is never the last.
int ListenSocket::release() {
    boundPort = 0;
    return std::exchange(fd, -1);
}

void ListenSocket::close() {
    winsocket::close(fd);
    boundPort = 0;
}

}  // namespace alpaca
