#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "alpaca/sockets.h"

namespace alpaca {

// Alpaca's UDP discovery: a datagram beginning "alpacadiscovery1", sent to the discovery port as
// an IPv4 broadcast, to the IPv6 multicast group ff12::a1:9aca or to this machine directly, is
// answered to its sender with {"AlpacaPort": PORT}. Anything else is ignored.
class DiscoveryResponder {
public:
    using Log = std::function<void(const std::string&)>;

    explicit DiscoveryResponder(Log log = {});
    ~DiscoveryResponder();  // stops
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    // Answers on `discoveryPort` with `httpPort`. Other Alpaca servers on this machine may share
    // the port. Answers why not, empty once answering; without IPv6 it answers on IPv4 alone.
    // With `loopbackOnly` (the HTTP server listens on loopback alone) only questions from this
    // machine are answered: a client elsewhere could not reach the port it would be told.
    std::string start(std::uint16_t discoveryPort, std::uint16_t httpPort, bool loopbackOnly = false);
    void stop();

    // The port it answers on: the one asked for, or the one the system picked for 0.
    std::uint16_t port() const { return answerPort; }

    static constexpr const char* multicastGroup = "ff12::a1:9aca";
    static constexpr const char* question = "alpacadiscovery1";

private:
    void serve();
    void answer(int fd);

    Log logSink;
    // Winsock started for as long as the sockets may be open.
    [[maybe_unused]] sockets::Session session;
    int ipv4 = -1;
    int ipv6 = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::uint16_t answerPort = 0;
    bool answerLoopbackOnly = false;
    std::string reply;
    std::thread thread;
};

}  // namespace alpaca
