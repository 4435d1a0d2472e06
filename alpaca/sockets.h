#pragma once

// The server's own sockets (the listening one handed to libmicrohttpd, discovery's datagram
// sockets) on the system's socket calls: what POSIX and Winsock do alike is called directly
// through handle(), and what they do differently is here, in sockets_posix.cpp and
// sockets_windows.cpp.
//
// A socket is kept as an int descriptor on both: a Winsock SOCKET is a kernel handle, and
// Windows keeps handles within 32 bits so that 32- and 64-bit programs can share them, so it fits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
// Winsock's headers before windows.h, which would bring in its first version.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "hostkit/winsystem.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace alpaca::sockets {

#ifdef _WIN32
using Handle = SOCKET;
// The length of an address, and of a buffer sent or received.
using Length = int;
using BufferLength = int;

inline Handle handle(int descriptor) { return descriptor < 0 ? INVALID_SOCKET : static_cast<SOCKET>(descriptor); }
inline int descriptorOf(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket); }

// Winsock counts its users (WSAStartup, WSACleanup): whatever opens sockets of ours holds a
// session for as long as it lives, so nothing starts Winsock for the whole program.
using Session = WinsockSession;
#else
using Handle = int;
using Length = socklen_t;
using BufferLength = std::size_t;

inline Handle handle(int descriptor) { return descriptor; }

// POSIX sockets need nothing started.
class Session {};
#endif

// What a failed call's error code means to the caller; Other for everything else.
enum class Failure {
    InUse,
    Denied,
    NoSuchAddress,
    FamilyUnsupported,
    Other
};

// The error code of the socket call that just failed (errno, WSAGetLastError).
int lastError();
Failure classify(int error);
// The system's words for an error code, without a full stop, to read after a colon.
std::string message(int error);

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) for `family`, non-blocking and not inherited by
// child processes; -1 with the error in `error` otherwise.
int open(int family, int type, int& error);
// Lets a listening socket take its port while connections of the server before it are still
// in TIME_WAIT, and never while another socket listens there.
void allowRestartOnPort(int descriptor);
// Closes the descriptor, if any (a socket or the waker's ends), and sets it to -1.
void close(int& descriptor);

// One descriptor waited on, and whether it then has something to read or an error to be read.
struct Watched {
    int descriptor = -1;
    bool ready = false;
};
// Waits until at least one of `count` descriptors is ready; 0, or the error that ended the wait.
int waitForAny(Watched* watched, std::size_t count);

// A pair of descriptors for waking a thread in waitForAny(): `readEnd` turns ready once
// wake(writeEnd) is called. 0, or the error.
int openWaker(int& readEnd, int& writeEnd);
void wake(int writeEnd);

// The indexes of the interfaces the IPv6 discovery group is joined on, loopback included.
std::vector<unsigned int> multicastInterfaces();

inline int setOption(int descriptor, int level, int name, int value) {
    return ::setsockopt(handle(descriptor), level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// The port a bound socket has: the one asked for, or the one the system picked for 0.
inline std::uint16_t boundPort(int descriptor) {
    sockaddr_storage bound{};
    Length length = sizeof bound;
    ::getsockname(handle(descriptor), reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                             : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
}

}  // namespace alpaca::sockets
