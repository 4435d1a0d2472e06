#pragma once

#include <cstdint>
#include <string>

#include "hostkit/tcpaddress.h"

struct addrinfo;

// A unit behind a network serial server (ser2net in raw mode and the like, or zorvi-sim
// --listen): the port name "tcp://HOST:PORT" names a raw TCP byte stream. This class reads the
// name and makes the connection; the bytes then go through the same line I/O as a tty's.
class TcpEndpoint {
public:
    // The reason an open gives for a "tcp://" name that is not an address.
    static constexpr const char* addressForm =
        "not a network address of the form tcp://HOST:PORT (a port 1-65535, IPv6 in brackets)";
    // How long a connection may take to be made before the open gives up.
    static constexpr int connectTimeoutMs = 5000;
    // Sent bytes the peer has not acknowledged for this long end the connection. Shorter than
    // the driver's 5 s reply time-out, so a server that vanished without a word is reported as
    // gone while the driver still waits for its answer, not as a mere silent unit.
    static constexpr int unacknowledgedMs = 4000;

    using Address = TcpAddress::HostPort;
#ifdef _WIN32
    // A Winsock SOCKET, which is no file descriptor.
    using Socket = std::uintptr_t;
    static constexpr Socket noSocket = ~Socket{0};
#else
    using Socket = int;
    static constexpr Socket noSocket = -1;
#endif

    // Whether `name` asks for a TCP connection at all.
    static bool names(const char* name);
    // `name` without its scheme must be HOST:PORT exactly, as TcpAddress::parse reads it.
    static bool parse(const char* name, Address& address);
    // A connected, blocking socket with TCP_NODELAY to the first of the host's addresses that
    // takes the connection, or noSocket with `reason` in the system's words ("Connection
    // refused", "Name or service not known", "Connection timed out"). On Windows Winsock must
    // have been started (WinsockSession).
    static Socket connect(const Address& address, int timeoutMs, std::string& reason);

private:
    // What each system does its own way, one file per system (posixtcpendpoint.cpp,
    // wintcpendpoint.cpp): a connected socket to `to`, prepared as connect() promises, or
    // noSocket with `error` the system's error code; the words for a failed look-up's answer
    // `rc`, and for an error code; the error when no address was tried.
    static Socket connectTo(const addrinfo& to, int timeoutMs, int& error);
    static std::string lookupFailure(int rc);
    static std::string errorText(int error);
    static const int unreachable;
};
