// The server's sockets on POSIX; sockets_windows.cpp is the Winsock side.
#include "alpaca/sockets.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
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
    // Both flags go in with the type, so the descriptor is never open without them: a child
    // process started by another thread between socket() and a later fcntl() would inherit it.
    const int descriptor = ::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    error = descriptor < 0 ? errno : 0;
    return descriptor;
}

// On Linux SO_REUSEADDR still refuses a port another socket listens on.
void allowRestartOnPort(int descriptor) { setOption(descriptor, SOL_SOCKET, SO_REUSEADDR, 1); }

void close(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    // With -1 left behind, a second close does nothing instead of closing a number the system has
    // since given to something else.
    descriptor = -1;
}

int waitForAny(Watched* watched, std::size_t count) {
    std::vector<pollfd> polled;
    // poll() passes over a negative descriptor and leaves its revents at 0, so an entry of -1 is
    // never ready.
    for (std::size_t i = 0; i < count; ++i) polled.push_back({watched[i].descriptor, POLLIN, 0});
    // A signal ends poll() with EINTR; having no timeout, the wait can simply start again.
    while (::poll(polled.data(), polled.size(), -1) < 0)
        if (errno != EINTR) return errno;
    // POLLERR, POLLHUP and POLLNVAL are reported unasked, so a failed descriptor counts as ready
    // too.
    for (std::size_t i = 0; i < count; ++i) watched[i].ready = polled[i].revents != 0;
    return 0;
}

int openWaker(int& readEnd, int& writeEnd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
    readEnd = ends[0];
    writeEnd = ends[1];
    return 0;
}

// The byte stays in the pipe until it is read, so a wake sent before the wait begins still ends
// it.
void wake(int writeEnd) {
    const char byte = 0;
    while (::write(writeEnd, &byte, 1) < 0 && errno == EINTR) {
    }
}

std::vector<unsigned int> multicastInterfaces() {
    std::vector<unsigned int> found;
    if (struct if_nameindex* interfaces = ::if_nameindex()) {
        // An entry with index 0 closes the array.
        for (const struct if_nameindex* i = interfaces; i->if_index != 0; ++i) found.push_back(i->if_index);
        ::if_freenameindex(interfaces);
    }
    return found;
}

}  // namespace alpaca::sockets
