/*
 * Opens one listening TCP socket and turns a failure into a sentence for the user. open() drops
 * the socket held before, tries the address through listenOn and, on success, reads back the port;
 * bindFailure words the error code of the last attempt. The descriptor has one owner at a time:
 * moves and release() leave -1 behind, and what is still held goes with the destructor.
 */
#include "alpaca/listensocket.h"

#include <utility>

#include <fmt/format.h>

#include "alpaca/sockets.h"

namespace alpaca {

namespace {

std::string bindFailure(int error, const std::string& address, std::uint16_t port) {
    const std::string where =
        address.empty() ? fmt::format("TCP port {}", port) : fmt::format("{} port {}", address, port);
    switch (sockets::classify(error)) {
        case sockets::Failure::InUse: return fmt::format("port busy: {} is in use by another program", where);
        case sockets::Failure::Denied:
            return fmt::format("{} needs privileges this program does not have: {}", where, sockets::message(error));
        case sockets::Failure::NoSuchAddress: return fmt::format("{}: no such address on this machine", where);
        default: return fmt::format("{} cannot be listened on: {}", where, sockets::message(error));
    }
}

// One attempt on one address; the descriptor, or -1 with the error in `error`.
int listenOn(const sockaddr* address, sockets::Length length, bool dualStack, int backlog, int& error) {
    int descriptor = sockets::open(address->sa_family, SOCK_STREAM, error);
    if (descriptor < 0) return -1;
    sockets::allowRestartOnPort(descriptor);
    // Has to be set before bind, and explicitly both ways, since the system's default varies; 0
    // lets an IPv6 socket take IPv4 clients too.
    if (address->sa_family == AF_INET6) sockets::setOption(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, dualStack ? 0 : 1);
    const sockets::Handle socket = sockets::handle(descriptor);
    if (::bind(socket, address, length) != 0 || ::listen(socket, backlog) != 0) {
        // Saved first, because closing the descriptor may overwrite the last error.
        error = sockets::lastError();
        sockets::close(descriptor);
        return -1;
    }
    return descriptor;
}

}  // namespace

ListenSocket::~ListenSocket() { close(); }

// The session is not taken over: the new object starts its own as a default member.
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
        const sockets::Failure failure = sockets::classify(error);
        // A busy port is not tried again on IPv4, so it is reported as busy.
        if (fd < 0 && (failure == sockets::Failure::FamilyUnsupported || failure == sockets::Failure::NoSuchAddress)) {
            sockaddr_in any4{};
            any4.sin_family = AF_INET;
            any4.sin_addr.s_addr = htonl(INADDR_ANY);
            any4.sin_port = htons(port);
            fd = listenOn(reinterpret_cast<const sockaddr*>(&any4), sizeof any4, false, backlog, error);
        }
        if (fd < 0) return bindFailure(error, address, port);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // No name lookup takes place, so "localhost" is refused.
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(port);
        if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || !found)
            return fmt::format("\"{}\" is not a numeric IPv4 or IPv6 address", address);
        // The address lies in the list getaddrinfo made, so the list is freed only after the
        // attempt.
        fd = listenOn(found->ai_addr, static_cast<sockets::Length>(found->ai_addrlen), false, backlog, error);
        ::freeaddrinfo(found);
        if (fd < 0) return bindFailure(error, address, port);
    }
    // Read from the socket, since with port 0 the number is known only after bind.
    boundPort = sockets::boundPort(fd);
    return {};
}

// The socket outlives this object's Winsock session: libmicrohttpd, which closes it, holds a
// use of its own for as long as it is linked in.
int ListenSocket::release() {
    boundPort = 0;
    return std::exchange(fd, -1);
}

void ListenSocket::close() {
    sockets::close(fd);
    boundPort = 0;
}

}  // namespace alpaca
