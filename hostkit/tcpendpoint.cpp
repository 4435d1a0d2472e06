/*
 * Recognises network port names, hands the part after the scheme to TcpAddress::parse, and
 * resolves and connects the parsed address. Addresses are tried one after another in the order
 * getaddrinfo lists them, until connectTo returns a socket.
 */
#include "hostkit/tcpendpoint.h"

#include <cstring>

#ifdef _WIN32
// Winsock's headers before windows.h, which would bring in its first version.
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

bool TcpEndpoint::names(const char* name) {
    return name != nullptr && std::strncmp(name, TcpAddress::Scheme, std::strlen(TcpAddress::Scheme)) == 0;
}

bool TcpEndpoint::parse(const char* name, Address& address) {
    return names(name) && TcpAddress::parse(name + std::strlen(TcpAddress::Scheme), address);
}

TcpEndpoint::Socket TcpEndpoint::connect(const Address& address, int timeoutMs, std::string& reason) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found); rc != 0) {
        reason = lookupFailure(rc);
        return noSocket;
    }
    int error = unreachable;
    Socket connected = noSocket;
    // Each address gets the full timeoutMs, so two that stay silent take about twice that. A later
    // failure overwrites error, so the reason describes the last address tried.
    for (const addrinfo* a = found; a != nullptr && connected == noSocket; a = a->ai_next)
        connected = connectTo(*a, timeoutMs, error);
    ::freeaddrinfo(found);
    if (connected == noSocket) reason = errorText(error);
    return connected;
}
