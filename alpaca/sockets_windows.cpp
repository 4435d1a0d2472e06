// The server's sockets on Winsock; sockets_posix.cpp is the POSIX side.
#include "alpaca/sockets.h"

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

}  // namespace alpaca::sockets
