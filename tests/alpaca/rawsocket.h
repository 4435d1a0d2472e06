#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// A plain TCP connection to the server, for what no HTTP client sends: junk, a request cut
// short, bytes one at a time, or nothing at all.
class RawSocket {
public:
    explicit RawSocket(std::uint16_t port);
    ~RawSocket();
    RawSocket(RawSocket&& other) noexcept;
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    bool connected() const { return fd >= 0; }
    bool send(const std::string& bytes);
    // What arrives until the server closes the connection or `wait` passes without a byte.
    std::string receive(std::chrono::milliseconds wait);
    // What arrives until it holds `marker`, the server closes the connection or `wait` passes.
    std::string receiveUntil(const std::string& marker, std::chrono::milliseconds wait);
    // Whether the server closed the connection within `wait` (what it sent first is dropped).
    bool closedWithin(std::chrono::milliseconds wait);

private:
    int fd = -1;
};
