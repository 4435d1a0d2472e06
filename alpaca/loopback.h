#pragma once

// Whether an address is this machine's loopback: a server that listens on loopback only is
// reachable from this machine alone, and says so to nobody else.

#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace alpaca {

// A numeric address as --listen takes it: 127.0.0.0/8 or ::1.
inline bool isLoopbackAddress(const std::string& numeric) { return numeric.rfind("127.", 0) == 0 || numeric == "::1"; }

// The sender of a datagram: 127.0.0.0/8, ::1, or 127.0.0.0/8 mapped into IPv6.
inline bool isLoopbackSender(const sockaddr_storage& sender) {
    if (sender.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&sender);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (sender.ss_family != AF_INET6) return false;
    const unsigned char* bytes = reinterpret_cast<const sockaddr_in6*>(&sender)->sin6_addr.s6_addr;
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    bool isLoopback = true;
    bool isMapped = true;
    for (int i = 0; i < 16; ++i) isLoopback = isLoopback && bytes[i] == loopback[i];
    for (int i = 0; i < 12; ++i) isMapped = isMapped && bytes[i] == mapped[i];
    return isLoopback || (isMapped && bytes[12] == 127);
}

}  // namespace alpaca
