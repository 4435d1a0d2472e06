#include "hostkit/tcpendpoint.h"

#include <chrono>

// Winsock's headers before windows.h, which would bring in its first version.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include "hostkit/winsystem.h"

namespace {

// TCP_MAXRT of ws2ipdef.h, which MinGW's headers lack: how long, in whole seconds, sent data may
// go unacknowledged before the connection is dropped.
constexpr int tcpMaxRetransmitTime = 5;

// Waits for a non-blocking connect to finish; 0 or the Winsock error that ended it.
int finishConnect(SOCKET socket, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const long leftMs = left.count() > 0 ? static_cast<long>(left.count()) : 0;
        // Winsock tells a refused connection in the exception set, not the write set.
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, &writable);
        FD_SET(socket, &failed);
        timeval wait{leftMs / 1000, (leftMs % 1000) * 1000};
        const int ready = ::select(0, nullptr, &writable, &failed, &wait);
        if (ready == SOCKET_ERROR) {
            const int error = ::WSAGetLastError();
            if (error == WSAEINTR) continue;
            return error;
        }
        if (ready == 0) return WSAETIMEDOUT;
        if (!FD_ISSET(socket, &failed)) return 0;
        int error = 0;
        int size = sizeof error;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
            return ::WSAGetLastError();
        return error != 0 ? error : WSAECONNREFUSED;
    }
}

// The stream as the line I/O wants it: blocking, each write sent at once, and a dead peer
// noticed within the reply time-out.
int prepare(SOCKET socket) {
    u_long blocking = 0;
    if (::ioctlsocket(socket, FIONBIO, &blocking) != 0) return ::WSAGetLastError();
    const BOOL on = TRUE;
    if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return ::WSAGetLastError();
    // Whole seconds, rounded up: still inside the driver's 5 s reply time-out.
    const DWORD unacknowledged = (TcpEndpoint::unacknowledgedMs + 999) / 1000;
    ::setsockopt(socket, IPPROTO_TCP, tcpMaxRetransmitTime, reinterpret_cast<const char*>(&unacknowledged),
                 sizeof unacknowledged);
    ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    return 0;
}

}  // namespace

const int TcpEndpoint::unreachable = WSAEHOSTUNREACH;

// Winsock's getaddrinfo answers a Winsock error code ("No such host is known").
std::string TcpEndpoint::lookupFailure(int rc) { return WinSystem::message(static_cast<unsigned long>(rc)); }

std::string TcpEndpoint::errorText(int error) { return WinSystem::message(static_cast<unsigned long>(error)); }

TcpEndpoint::Socket TcpEndpoint::connectTo(const addrinfo& to, int timeoutMs, int& error) {
    // Not inherited by programs the host starts, as SOCK_CLOEXEC keeps it on POSIX.
    const SOCKET socket =
        ::WSASocketW(to.ai_family, to.ai_socktype, to.ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return noSocket;
    }
    u_long nonBlocking = 1;
    error = ::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0 ? 0 : ::WSAGetLastError();
    if (error == 0) {
        error = ::connect(socket, to.ai_addr, static_cast<int>(to.ai_addrlen)) == 0 ? 0 : ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) error = finishConnect(socket, timeoutMs);
    }
    if (error == 0) error = prepare(socket);
    if (error == 0) return static_cast<Socket>(socket);
    ::closesocket(socket);
    return noSocket;
}
