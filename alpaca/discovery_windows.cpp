// Discovery on Winsock; discovery.cpp is the POSIX one. The loop waits in WSAPoll, and stop()
// wakes it with a datagram to a socket of its own on loopback, in place of POSIX's pipe.
#include "alpaca/discovery.h"

#include <cstring>
#include <vector>

#include "alpaca/winsocket.h"

#include <iphlpapi.h>

#include <fmt/format.h>

namespace alpaca {

namespace {

void setOption(int descriptor, int level, int name, DWORD value) {
    ::setsockopt(winsocket::asSocket(descriptor), level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// A UDP socket bound to the port of one address of the family (every address when `loopback`
// is false); -1 with the Winsock error in `error` otherwise.
int bindUdp(int family, std::uint16_t port, bool loopback, int& error) {
    int descriptor = winsocket::open(family, SOCK_DGRAM, IPPROTO_UDP, error);
    if (descriptor < 0) return -1;
    const SOCKET socket = winsocket::asSocket(descriptor);
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    // Several Alpaca servers on one machine each hear the broadcasts and the multicasts.
    if (!loopback) setOption(descriptor, SOL_SOCKET, SO_REUSEADDR, 1);
    int result = 0;
    if (family == AF_INET) {
        if (!loopback) setOption(descriptor, SOL_SOCKET, SO_BROADCAST, 1);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
        any.sin_port = htons(port);
        result = ::bind(socket, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    } else {
        setOption(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, 1);
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        any.sin6_port = htons(port);
        result = ::bind(socket, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    }
    if (result != 0) {
        error = ::WSAGetLastError();
        winsocket::close(descriptor);
        return -1;
    }
    return descriptor;
}

// The interfaces that are up, loopback included, by their IPv6 index: wine leaves that 0, and
// gives the one index an interface has under every family.
std::vector<ULONG> ipv6Interfaces() {
    std::vector<ULONG> found;
    ULONG size = 16384;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the call that sizes it and the one that fills it.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = ::GetAdaptersAddresses(AF_INET6,
                                        GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                                            GAA_FLAG_SKIP_DNS_SERVER,
                                        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) return found;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next)
        if (adapter->OperStatus == IfOperStatusUp)
            found.push_back(adapter->Ipv6IfIndex != 0 ? adapter->Ipv6IfIndex : adapter->IfIndex);
    return found;
}

// Joins the discovery group on every interface that has one, loopback included, so that a
// client on this machine finds the server the same way as one on the network.
int joinGroup(int descriptor) {
    ipv6_mreq request{};
    ::inet_pton(AF_INET6, DiscoveryResponder::multicastGroup, &request.ipv6mr_multiaddr);
    int joined = 0;
    for (const ULONG index : ipv6Interfaces()) {
        request.ipv6mr_interface = index;
        if (::setsockopt(winsocket::asSocket(descriptor), IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP,
                         reinterpret_cast<const char*>(&request), sizeof request) == 0)
            ++joined;
    }
    return joined;
}

std::uint16_t boundPort(int descriptor) {
    sockaddr_storage bound{};
    int length = sizeof bound;
    ::getsockname(winsocket::asSocket(descriptor), reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                             : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
}

// The waker: a datagram socket on loopback the loop watches, and one connected to it for stop().
int wakePair(int& readEnd, int& writeEnd) {
    int error = 0;
    readEnd = bindUdp(AF_INET, 0, true, error);
    if (readEnd < 0) return error;
    writeEnd = winsocket::open(AF_INET, SOCK_DGRAM, IPPROTO_UDP, error);
    if (writeEnd < 0) return error;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(boundPort(readEnd));
    if (::connect(winsocket::asSocket(writeEnd), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return ::WSAGetLastError();
    return 0;
}

}  // namespace

DiscoveryResponder::DiscoveryResponder(Log log) : logSink(std::move(log)) {}

DiscoveryResponder::~DiscoveryResponder() { stop(); }

std::string DiscoveryResponder::start(std::uint16_t discoveryPort, std::uint16_t httpPort) {
    stop();
    int error = 0;
    ipv4 = bindUdp(AF_INET, discoveryPort, false, error);
    if (ipv4 < 0) {
        if (error == WSAEADDRINUSE)
            return fmt::format("port busy: UDP port {} (discovery) is in use by a program that does not share it",
                               discoveryPort);
        return fmt::format("discovery cannot listen on UDP port {}: {}", discoveryPort, winsocket::message(error));
    }
    answerPort = boundPort(ipv4);
    ipv6 = bindUdp(AF_INET6, answerPort, false, error);
    if (ipv6 < 0) {
        if (logSink)
            logSink(
                fmt::format("discovery: IPv4 only, IPv6 on UDP port {}: {}", answerPort, winsocket::message(error)));
    } else if (joinGroup(ipv6) == 0 && logSink) {
        logSink(fmt::format("discovery: the multicast group {} could not be joined on any interface", multicastGroup));
    }
    if (const int wakeError = wakePair(wakeRead, wakeWrite); wakeError != 0) {
        stop();
        return fmt::format("discovery cannot start: {}", winsocket::message(wakeError));
    }
    reply = fmt::format("{{\"AlpacaPort\": {}}}", httpPort);
    thread = std::thread([this] { serve(); });
    return {};
}

void DiscoveryResponder::stop() {
    if (thread.joinable()) {
        const char byte = 0;
        ::send(winsocket::asSocket(wakeWrite), &byte, 1, 0);
        thread.join();
    }
    winsocket::close(ipv4);
    winsocket::close(ipv6);
    winsocket::close(wakeRead);
    winsocket::close(wakeWrite);
    answerPort = 0;
}

void DiscoveryResponder::serve() {
    WSAPOLLFD watched[3] = {{winsocket::asSocket(wakeRead), POLLRDNORM, 0},
                            {winsocket::asSocket(ipv4), POLLRDNORM, 0},
                            {winsocket::asSocket(ipv6), POLLRDNORM, 0}};
    const ULONG count = ipv6 >= 0 ? 3 : 2;
    while (true) {
        if (::WSAPoll(watched, count, -1) == SOCKET_ERROR) {
            if (logSink) logSink(fmt::format("discovery stopped: {}", winsocket::message(::WSAGetLastError())));
            return;
        }
        if (watched[0].revents != 0) return;
        // An error too is read, and so cleared: an unreachable sender's ICMP reply stays on a
        // Windows datagram socket, which WSAPoll would otherwise report again at once.
        for (ULONG i = 1; i < count; ++i)
            if (watched[i].revents != 0) answer(winsocket::asDescriptor(watched[i].fd));
    }
}

void DiscoveryResponder::answer(int fd) {
    // A question is 16 bytes; more is read so that a long datagram is taken whole, and ignored.
    // A datagram longer still fails with WSAEMSGSIZE, and is ignored as well.
    char datagram[1500];
    sockaddr_storage sender{};
    int senderLength = sizeof sender;
    const SOCKET socket = winsocket::asSocket(fd);
    const int size =
        ::recvfrom(socket, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    const int questionLength = static_cast<int>(std::strlen(question));
    if (size < questionLength || std::memcmp(datagram, question, questionLength) != 0) return;
    ::sendto(socket, reply.data(), static_cast<int>(reply.size()), 0, reinterpret_cast<const sockaddr*>(&sender),
             senderLength);
}

}  // namespace alpaca
