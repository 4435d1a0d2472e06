// The server's sockets on POSIX; sockets_windows.cpp is the Winsock side.
#include "alpaca/sockets.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace alpaca::sockets {

int lastError() { return errno; }

Failure classify(int error) {
    switch (error) {
        case EADDRINUSE: return Failure::InUse;
        case EACCES: return Failure::Denied;
        case EADDRNOTAVAIL: return Failure::NoSuchAddress;
        case EAFNOSUPPORT: return Failure::FamilyUnsupported;
        default: return Failure::Other;
    }
}

std::string message(int error) { return std::strerror(error); }

int open(int family, int type, int& error) {
    const int descriptor = ::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    error = descriptor < 0 ? errno : 0;
    return descriptor;
}

// On Linux SO_REUSEADDR still refuses a port another socket listens on.
void allowRestartOnPort(int descriptor) { setOption(descriptor, SOL_SOCKET, SO_REUSEADDR, 1); }

void close(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

}  // namespace alpaca::sockets
