#include "alpaca/discovery.h"

#include "alpaca/loopback.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace alpaca {

namespace {

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A UDP socket bound to the port on every address of one family; -1 with errno set otherwise.
int bindUdp(int family, std::uint16_t port) {
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    // Several Alpaca servers on one machine each hear the broadcasts and the multicasts.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int result = 0;
    if (family == AF_INET) {
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(port);
        result = ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    } else {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        any.sin6_port = htons(port);
        result = ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    }
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Joins the discovery group on every interface that has one, loopback included, so that a
// client on this machine finds the server the same way as one on the network.
int joinGroup(int fd) {
    ipv6_mreq request{};
    ::inet_pton(AF_INET6, DiscoveryResponder::multicastGroup, &request.ipv6mr_multiaddr);
    int joined = 0;
    if (struct if_nameindex* interfaces = ::if_nameindex()) {
        for (const struct if_nameindex* i = interfaces; i->if_index != 0; ++i) {
            request.ipv6mr_interface = i->if_index;
            if (::setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request) == 0) ++joined;
        }
        ::if_freenameindex(interfaces);
    }
    return joined;
}

std::uint16_t boundPort(int fd) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                             : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
}

}  // namespace

DiscoveryResponder::DiscoveryResponder(Log log) : logSink(std::move(log)) {}

DiscoveryResponder::~DiscoveryResponder() { stop(); }

std::string DiscoveryResponder::start(std::uint16_t discoveryPort, std::uint16_t httpPort, bool loopbackOnly) {
    answerLoopbackOnly = loopbackOnly;
    stop();
    ipv4 = bindUdp(AF_INET, discoveryPort);
    if (ipv4 < 0) {
        const int error = errno;
        if (error == EADDRINUSE)
            return fmt::format("port busy: UDP port {} (discovery) is in use by a program that does not share it",
                               discoveryPort);
        return fmt::format("discovery cannot listen on UDP port {}: {}", discoveryPort, std::strerror(error));
    }
    answerPort = boundPort(ipv4);
    ipv6 = bindUdp(AF_INET6, answerPort);
    if (ipv6 < 0) {
        if (logSink)
            logSink(fmt::format("discovery: IPv4 only, IPv6 on UDP port {}: {}", answerPort, std::strerror(errno)));
    } else if (joinGroup(ipv6) == 0 && logSink) {
        logSink(fmt::format("discovery: the multicast group {} could not be joined on any interface", multicastGroup));
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        const int error = errno;
        stop();
        return fmt::format("discovery cannot start: {}", std::strerror(error));
    }
    wakeRead = wake[0];
    wakeWrite = wake[1];
    reply = fmt::format("{{\"AlpacaPort\": {}}}", httpPort);
    thread = std::thread([this] { serve(); });
    return {};
}

void DiscoveryResponder::stop() {
    if (thread.joinable()) {
        const char byte = 0;
        while (::write(wakeWrite, &byte, 1) < 0 && errno == EINTR) {
        }
        thread.join();
    }
    closeFd(ipv4);
    closeFd(ipv6);
    closeFd(wakeRead);
    closeFd(wakeWrite);
    answerPort = 0;
}

void DiscoveryResponder::serve() {
    pollfd watched[3] = {{wakeRead, POLLIN, 0}, {ipv4, POLLIN, 0}, {ipv6, POLLIN, 0}};
    const nfds_t count = ipv6 >= 0 ? 3 : 2;
    while (true) {
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR) continue;
            if (logSink) logSink(fmt::format("discovery stopped: {}", std::strerror(errno)));
            return;
        }
        if (watched[0].revents != 0) return;
        for (nfds_t i = 1; i < count; ++i)
            if (watched[i].revents & POLLIN) answer(watched[i].fd);
    }
}

void DiscoveryResponder::answer(int fd) {
    // A question is 16 bytes; more is read so that a long datagram is taken whole, and ignored.
    char datagram[1500];
    sockaddr_storage sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t size =
        ::recvfrom(fd, datagram, sizeof datagram, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    const std::size_t questionLength = std::strlen(question);
    if (size < static_cast<ssize_t>(questionLength) || std::memcmp(datagram, question, questionLength) != 0) return;
    if (answerLoopbackOnly && !isLoopbackSender(sender)) return;
    ::sendto(fd, reply.data(), reply.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&sender), senderLength);
}

}  // namespace alpaca
