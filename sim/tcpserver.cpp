#include "sim/tcpserver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "hostkit/tcpaddress.h"

namespace zorvisim {

namespace {

void closeOne(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// "tcp://127.0.0.1:4001" or "tcp://[::1]:4001", written as the driver's serial service reads it.
std::string describe(const sockaddr_storage& bound) {
    char host[INET6_ADDRSTRLEN] = "";
    if (bound.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(bound).sin6_addr, host, sizeof host);
        return TcpAddress::format(host, ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port));
    }
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(bound).sin_addr, host, sizeof host);
    return TcpAddress::format(host, ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port));
}

unsigned short boundPort(const sockaddr_storage& bound) {
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(bound).sin6_port
                                             : reinterpret_cast<const sockaddr_in&>(bound).sin_port);
}

class TcpEndpoint : public Endpoint {
public:
    explicit TcpEndpoint(ListenAddress address) : listenAddress(std::move(address)) {}
    ~TcpEndpoint() override { close(); }

    bool open(std::string& address, std::string& error) override {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const std::string port = std::to_string(listenAddress.port);
        if (int failed = getaddrinfo(listenAddress.host.c_str(), port.c_str(), &hints, &found)) {
            error = "cannot resolve " + listenAddress.host + ": " + gai_strerror(failed);
            return false;
        }
        error = "no address for " + listenAddress.host;
        for (addrinfo* candidate = found; candidate && listener < 0; candidate = candidate->ai_next) {
            listenOn(*candidate, error);
        }
        freeaddrinfo(found);
        if (listener < 0) {
            return false;
        }
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
        // Coming back after a stop, the unit is found where it was.
        listenAddress.port = boundPort(bound);
        address = describe(bound);
        return true;
    }

    // The door first: once a driver sees its link closed, nobody can connect any more.
    void close() override {
        closeOne(listener);
        closeOne(client);
    }

    int link() const override { return client; }
    int door() const override { return listener; }

    bool admit() override {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        if (client >= 0 && !leaving(client)) {
            // One driver at a time, as on a serial line: the newcomer sees its link closed.
            ::close(fd);
            return false;
        }
        closeOne(client);
        // Each byte goes out when it is due, not gathered up with the next.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        client = fd;
        return true;
    }

    bool hangUp() override {
        closeOne(client);
        return true;
    }

private:
    // A driver that closes and at once connects again must not find its own old connection
    // in the way: one whose peer has shut down is gone, though its last bytes are unread.
    static bool leaving(int fd) {
        pollfd p{fd, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }

    void listenOn(const addrinfo& candidate, std::string& error) {
        int fd =
            ::socket(candidate.ai_family, candidate.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, candidate.ai_protocol);
        if (fd < 0) {
            error = std::string("socket: ") + std::strerror(errno);
            return;
        }
        // A restart on the same port must not wait for the last connection's TIME_WAIT.
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, candidate.ai_addr, candidate.ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
            error = "cannot listen on " + listenAddress.host + ":" + std::to_string(listenAddress.port) + ": " +
                    std::strerror(errno);
            ::close(fd);
            return;
        }
        listener = fd;
    }

    ListenAddress listenAddress;
    int listener = -1;
    int client = -1;
};

}  // namespace

std::optional<ListenAddress> parseListenAddress(std::string_view text) {
    TcpAddress::HostPort address;
    if (!TcpAddress::parse(text, address, TcpAddress::PortZero::Allowed)) {
        return std::nullopt;
    }
    return ListenAddress{address.host, static_cast<unsigned short>(std::stoul(address.port))};
}

TcpServer::TcpServer(DomeModel& dome, const ListenAddress& address, LinkOptions linkOptions)
    : LinkServer(dome, std::make_unique<TcpEndpoint>(address), std::move(linkOptions)) {}

}  // namespace zorvisim
