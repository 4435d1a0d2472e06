// The server's sockets on Winsock; sockets_posix.cpp is the POSIX side.
#include "alpaca/sockets.h"

#include <iphlpapi.h>

namespace alpaca::sockets {

int lastError() { return ::WSAGetLastError(); }

Failure classify(int error) {
    switch (error) {
        case WSAEADDRINUSE: return Failure::InUse;
        case WSAEACCES: return Failure::Denied;
        case WSAEADDRNOTAVAIL: return Failure::NoSuchAddress;
        case WSAEAFNOSUPPORT: return Failure::FamilyUnsupported;
        default: return Failure::Other;
    }
}

std::string message(int error) { return WinSystem::message(static_cast<unsigned long>(error)); }

int open(int family, int type, int& error) {
    const int protocol = type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP;
    const SOCKET socket =
        ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return -1;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    error = 0;
    return descriptorOf(socket);
}

// No SO_REUSEADDR: on Windows it would let this socket take a port another program listens on.
// Without it Windows already lets a restarted server listen where connections of the one before
// are still in TIME_WAIT.
void allowRestartOnPort(int /*descriptor*/) {}

void close(int& descriptor) {
    if (descriptor >= 0) ::closesocket(handle(descriptor));
    descriptor = -1;
}

int waitForAny(Watched* watched, std::size_t count) {
    std::vector<WSAPOLLFD> polled;
    for (std::size_t i = 0; i < count; ++i) polled.push_back({handle(watched[i].descriptor), POLLRDNORM, 0});
    if (::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), -1) == SOCKET_ERROR) return ::WSAGetLastError();
    for (std::size_t i = 0; i < count; ++i) watched[i].ready = polled[i].revents != 0;
    return 0;
}

// WSAPoll waits on sockets alone, so the waker is a datagram socket on loopback and one
// connected to it.
int openWaker(int& readEnd, int& writeEnd) {
    int error = 0;
    readEnd = open(AF_INET, SOCK_DGRAM, error);
    if (readEnd < 0) return error;
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(handle(readEnd), reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) != 0)
        return ::WSAGetLastError();
    writeEnd = open(AF_INET, SOCK_DGRAM, error);
    if (writeEnd < 0) return error;
    loopback.sin_port = htons(boundPort(readEnd));
    if (::connect(handle(writeEnd), reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) != 0)
        return ::WSAGetLastError();
    return 0;
}

void wake(int writeEnd) {
    const char byte = 0;
    ::send(handle(writeEnd), &byte, 1, 0);
}

// The interfaces that are up, loopback included, by their IPv6 index: wine leaves that 0, and
// gives the one index an interface has under every family.
std::vector<unsigned int> multicastInterfaces() {
    std::vector<unsigned int> found;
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

}  // namespace alpaca::sockets
