#pragma once

#include <cstdint>
#include <string>

#include "alpaca/sockets.h"

namespace alpaca {

// A bound, listening TCP socket the HTTP library is handed, so that the server knows exactly why
// a port could not be had ("port busy") and which port 0 became.
class ListenSocket {
public:
    ListenSocket() = default;
    ~ListenSocket();
    ListenSocket(ListenSocket&& other) noexcept;
    ListenSocket& operator=(ListenSocket&& other) noexcept;
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    // Binds `address` (a numeric IPv4 or IPv6 address; empty for every address of both) and
    // `port` (0 for one the system picks) and listens. Answers why not; empty on success.
    std::string open(const std::string& address, std::uint16_t port, int backlog);
    void close();
    // Hands the descriptor over to whoever closes it from now on.
    int release();

    int descriptor() const { return fd; }
    std::uint16_t port() const { return boundPort; }

private:
    // Winsock started for as long as the socket may be open.
    [[maybe_unused]] sockets::Session session;
    int fd = -1;
    std::uint16_t boundPort = 0;
};

}  // namespace alpaca
