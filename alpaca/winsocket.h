#pragma once

// Winsock for the server's own sockets on Windows: the listening socket handed to libmicrohttpd
// and discovery's datagram sockets. Their classes keep a descriptor in an int, as on POSIX; a
// SOCKET is a kernel handle, and Windows keeps handles within 32 bits so that 32- and 64-bit
// programs can share them, so it fits.

// Winsock's headers before windows.h, which would bring in its first version.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

namespace alpaca::winsocket {

inline SOCKET asSocket(int descriptor) { return descriptor < 0 ? INVALID_SOCKET : static_cast<SOCKET>(descriptor); }
inline int asDescriptor(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket); }

// Winsock counts its users (WSAStartup, WSACleanup): each socket of ours holds one use from
// open() to close(), so nothing starts Winsock for the whole program. open() answers the
// socket, not inherited by child processes, or -1 with the Winsock error in `error`.
int open(int family, int type, int protocol, int& error);
// Closes the socket, if any, and lets go of its use.
void close(int& descriptor);

// One use for as long as the object lives, for the calls that need Winsock started but open no
// socket (getaddrinfo).
class Use {
public:
    Use();
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    int startError;
};

// The system's words for a Winsock error code, without the full stop, to read after a colon.
std::string message(int code);

}  // namespace alpaca::winsocket
