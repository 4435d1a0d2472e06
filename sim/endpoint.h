#pragma once

#include <string>

namespace zorvisim {

// Where a driver reaches the simulated unit: a pseudo-terminal, or a TCP port that takes one
// connection at a time. The serving loop reads and writes link() and knocks at door().
class Endpoint {
public:
    virtual ~Endpoint() = default;

    // Opens it; address is what a driver opens (a device path, or tcp://HOST:PORT).
    virtual bool open(std::string& address, std::string& error) = 0;
    virtual void close() = 0;
    // The descriptor the bytes come and go on; -1 while no driver is connected.
    virtual int link() const = 0;
    // Readable when a driver asks to connect; -1 when there is nothing to ask.
    virtual int door() const { return -1; }
    // Takes the driver that asked, or turns it away while another one is connected. True
    // when link() is now a new connection.
    virtual bool admit() { return false; }
    // The link read its end or failed, or is to be dropped: true when the link is now
    // closed, false when it stays (a pseudo-terminal's master lives as long as the device).
    virtual bool hangUp() { return false; }
};

}  // namespace zorvisim
