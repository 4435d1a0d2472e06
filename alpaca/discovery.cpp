#include "alpaca/discovery.h"

#include "alpaca/loopback.h"

#include <cstring>

#include <fmt/format.h>

namespace alpaca {

namespace {

// A UDP socket bound to the port on every address of one family; -1 with the error in `error`
// otherwise.
int bindUdp(int family, std::uint16_t port, int& error) {
    int descriptor = sockets::open(family, SOCK_DGRAM, error);
    if (descriptor < 0) return -1;
    // Several Alpaca servers on one machine each hear the broadcasts and the multicasts.
    sockets::setOption(descriptor, SOL_SOCKET, SO_REUSEADDR, 1);
    const sockets::Handle socket = sockets::handle(descriptor);
    int result = 0;
    if (family == AF_INET) {
        sockets::setOption(descriptor, SOL_SOCKET, SO_BROADCAST, 1);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(port);
        result = ::bind(socket, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    } else {
        sockets::setOption(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, 1);
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        any.sin6_port = htons(port);
        result = ::bind(socket, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    }
    if (result != 0) {
        error = sockets::lastError();
        sockets::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Joins the discovery group on every interface that has one, loopback included, so that a
// client on this machine finds the server the same way as one on the network.
int joinGroup(int descriptor) {
    ipv6_mreq request{};
    ::inet_pton(AF_INET6, DiscoveryResponder::multicastGroup, &request.ipv6mr_multiaddr);
    int joined = 0;
    for (const unsigned int index : sockets::multicastInterfaces()) {
        request.ipv6mr_interface = index;
        if (::setsockopt(sockets::handle(descriptor), IPPROTO_IPV6, IPV6_JOIN_GROUP,
                         reinterpret_cast<const char*>(&request), sizeof request) == 0)
            ++joined;
    }
    return joined;
}

}  // namespace

DiscoveryResponder::DiscoveryResponder(Log log) : logSink(std::move(log)) {}

DiscoveryResponder::~DiscoveryResponder() { stop(); }

std::string DiscoveryResponder::start(std::uint16_t discoveryPort, std::uint16_t httpPort, bool loopbackOnly) {
    answerLoopbackOnly = loopbackOnly;
    stop();
    int error = 0;
    ipv4 = bindUdp(AF_INET, discoveryPort, error);
    if (ipv4 < 0) {
        if (sockets::classify(error) == sockets::Failure::InUse)
            return fmt::format("port busy: UDP port {} (discovery) is in use by a program that does not share it",
                               discoveryPort);
        return fmt::format("discovery cannot listen on UDP port {}: {}", discoveryPort, sockets::message(error));
    }
    answerPort = sockets::boundPort(ipv4);
    ipv6 = bindUdp(AF_INET6, answerPort, error);
    if (ipv6 < 0) {
        if (logSink)
            logSink(fmt::format("discovery: IPv4 only, IPv6 on UDP port {}: {}", answerPort, sockets::message(error)));
    } else if (joinGroup(ipv6) == 0 && logSink) {
        logSink(fmt::format("discovery: the multicast group {} could not be joined on any interface", multicastGroup));
    }
    if (const int wakeError = sockets::openWaker(wakeRead, wakeWrite); wakeError != 0) {
        stop();
        return fmt::format("discovery cannot start: {}", sockets::message(wakeError));
    }
    reply = fmt::format("{{\"AlpacaPort\": {}}}", httpPort);
    thread = std::thread([this] { serve(); });
    return {};
}

void DiscoveryResponder::stop() {
    if (thread.joinable()) {
        sockets::wake(wakeWrite);
        thread.join();
    }
    sockets::close(ipv4);
    sockets::close(ipv6);
    sockets::close(wakeRead);
    sockets::close(wakeWrite);
    answerPort = 0;
}

void DiscoveryResponder::serve() {
    sockets::Watched watched[3] = {{wakeRead}, {ipv4}, {ipv6}};
    const std::size_t count = ipv6 >= 0 ? 3 : 2;
    while (true) {
        if (const int error = sockets::waitForAny(watched, count); error != 0) {
            if (logSink) logSink(fmt::format("discovery stopped: {}", sockets::message(error)));
            return;
        }
        if (watched[0].ready) return;
        // An error too is read, and so cleared: an unreachable sender's ICMP reply stays on a
        // Windows datagram socket, which WSAPoll would otherwise report again at once.
        for (std::size_t i = 1; i < count; ++i)
            if (watched[i].ready) answer(watched[i].descriptor);
    }
}

void DiscoveryResponder::answer(int fd) {
    // A question is 16 bytes; more is read so that a long datagram is taken whole, and ignored.
    // On Winsock a datagram longer still fails with WSAEMSGSIZE, and is ignored as well.
    char datagram[1500];
    sockaddr_storage sender{};
    sockets::Length senderLength = sizeof sender;
    const sockets::Handle socket = sockets::handle(fd);
    const auto size =
        ::recvfrom(socket, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    const std::size_t questionLength = std::strlen(question);
    if (size < 0 || static_cast<std::size_t>(size) < questionLength ||
        std::memcmp(datagram, question, questionLength) != 0)
        return;
    if (answerLoopbackOnly && !isLoopbackSender(sender)) return;
    ::sendto(socket, reply.data(), static_cast<sockets::BufferLength>(reply.size()), 0,
             reinterpret_cast<const sockaddr*>(&sender), senderLength);
}

}  // namespace alpaca
