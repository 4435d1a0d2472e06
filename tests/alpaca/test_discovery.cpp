// UDP discovery on loopback: IPv4 directly and as a broadcast, IPv6 directly and to the group.

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "alpaca/discovery.h"
#include "tests/alpaca/serverfixture.h"

namespace {

// One client socket: sends a datagram and waits a little for an answer.
class Asker {
public:
    explicit Asker(int addressFamily)
        : family(addressFamily), fd(::socket(addressFamily, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        // Without this option the system refuses to send to a broadcast address.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    ~Asker() { ::close(fd); }
    Asker(const Asker&) = delete;
    Asker& operator=(const Asker&) = delete;

    // Sends `text` to `address` (numeric) and `port`; false when the system would not send it.
    bool send(const std::string& text, const char* address, std::uint16_t port, unsigned int interface = 0) {
        if (family == AF_INET) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            ::inet_pton(AF_INET, address, &to.sin_addr);
            // An empty datagram is sent with a result of 0, so 0 counts as success.
            return ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0;
        }
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(port);
        // An IPv6 address of link scope means nothing without its interface; 0 leaves the choice
        // to the system.
        to.sin6_scope_id = interface;
        ::inet_pton(AF_INET6, address, &to.sin6_addr);
        if (interface != 0) {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &interface, sizeof interface);
            // Lets the multicast datagram come back to sockets on this same machine, where the
            // responder listens.
            const int loop = 1;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loop, sizeof loop);
        }
        return ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0;
    }

    // Sends from `address` (numeric IPv4, this machine's), not from whatever the route picks.
    bool bindTo(const char* address) {
        // The port stays 0, so the system picks one and only the address is fixed.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &from.sin_addr);
        return ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
    }

    // Empty when nothing came in time or the read failed; an empty datagram would give an empty
    // string instead. A wait for silence lasts the full `waitMs`, so tests that expect none pass a
    // shorter one.
    std::optional<std::string> answer(int waitMs = 2000) {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, waitMs) <= 0) return std::nullopt;
        char buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

private:
    int family;
    int fd;
};

class Discovery : public ::testing::Test {
protected:
    // Port 0 lets the system pick the discovery port, which the tests read back with port(). 4242
    // is merely the HTTP port to announce; these tests do not connect to it.
    void SetUp() override { ASSERT_EQ(responder.start(0, 4242), ""); }
    alpaca::DiscoveryResponder responder;
};

TEST_F(Discovery, AnswersAQuestionSentToThisMachine) {
    Asker asker(AF_INET);
    ASSERT_TRUE(asker.send("alpacadiscovery1", "127.0.0.1", responder.port()));
    const auto answer = asker.answer();
    ASSERT_TRUE(answer.has_value());
    // Compared as parsed JSON, so spacing does not matter here; the broadcast and IPv6 tests
    // compare the exact text.
    EXPECT_EQ(nlohmann::json::parse(*answer), nlohmann::json::parse(R"({"AlpacaPort": 4242})"));
}

// This machine's first IPv4 address that is not loopback, numeric; empty when it has none.
std::string otherLocalAddress() {
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) return "";
    std::string found;
    for (const ifaddrs* a = all; a && found.empty(); a = a->ifa_next) {
        // An interface may have no address at all, which getifaddrs reports as a null pointer.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        if (std::string(text).rfind("127.", 0) != 0) found = text;
    }
    ::freeifaddrs(all);
    return found;
}

// A server on loopback alone tells only this machine's clients where it is: one elsewhere would
// be sent to a port it cannot reach.
TEST(DiscoveryOnLoopback, AnswersThisMachineAloneAndIgnoresOtherSenders) {
    alpaca::DiscoveryResponder responder;
    ASSERT_EQ(responder.start(0, 4242, true), "");
    Asker fromLoopback(AF_INET);
    ASSERT_TRUE(fromLoopback.send("alpacadiscovery1", "127.0.0.1", responder.port()));
    // Shows that the responder is up, so that the silence further down means a refusal and not a
    // dead responder.
    EXPECT_TRUE(fromLoopback.answer().has_value());

    const std::string other = otherLocalAddress();
    if (other.empty()) GTEST_SKIP() << "this machine has no address but loopback";
    Asker fromOther(AF_INET);
    ASSERT_TRUE(fromOther.bindTo(other.c_str()));
    // Both ends use the machine's own outside address, so the responder sees a sender that is not
    // 127.x although the datagram never leaves the machine.
    ASSERT_TRUE(fromOther.send("alpacadiscovery1", other.c_str(), responder.port()));
    EXPECT_FALSE(fromOther.answer(300).has_value()) << "answered a question from " << other;
}

TEST_F(Discovery, AnswersABroadcast) {
    Asker asker(AF_INET);
    ASSERT_TRUE(asker.send("alpacadiscovery1", "127.255.255.255", responder.port()));
    const auto answer = asker.answer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, R"({"AlpacaPort": 4242})");
}

TEST_F(Discovery, AnswersWhatBeginsWithTheQuestionAndIgnoresAllElse) {
    Asker asker(AF_INET);
    ASSERT_TRUE(asker.send("alpacadiscovery1 and more", "127.0.0.1", responder.port()));
    EXPECT_TRUE(asker.answer().has_value());
    // In turn: one character short, another last digit, the wrong case, an empty datagram, and a
    // long one without the question. Each must be met with silence before the next goes out, so a
    // late answer cannot be taken for another's.
    for (const std::string& other : {std::string("alpacadiscovery"), std::string("alpacadiscovery2"),
                                     std::string("ALPACADISCOVERY1"), std::string(), std::string(1400, 'x')}) {
        ASSERT_TRUE(asker.send(other, "127.0.0.1", responder.port()));
        EXPECT_FALSE(asker.answer(200).has_value()) << other;
    }
    ASSERT_TRUE(asker.send("alpacadiscovery1", "127.0.0.1", responder.port()));
    EXPECT_TRUE(asker.answer().has_value()) << "still answering";
}

TEST_F(Discovery, AnswersOverIpv6) {
    Asker asker(AF_INET6);
    // The send itself fails where IPv6 is missing, which makes it the check for skipping.
    if (!asker.send("alpacadiscovery1", "::1", responder.port())) GTEST_SKIP() << "no IPv6 on this machine";
    const auto answer = asker.answer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, R"({"AlpacaPort": 4242})");
}

// A multicast datagram goes out on a network interface, so this runs only in a network namespace
// of its own (ctest's alpaca.discovery_multicast makes one, with a veth pair named in
// ZORVI_MULTICAST_IF), never onto a real network.
TEST_F(Discovery, AnswersTheIpv6MulticastGroup) {
    const char* name = std::getenv("ZORVI_MULTICAST_IF");
    if (!name) GTEST_SKIP() << "runs in a network namespace of its own: ctest -R alpaca.discovery_multicast";
    // Gives 0 for a name that no interface has, and 0 would also make send() skip the multicast
    // options.
    const unsigned int interface = ::if_nametoindex(name);
    ASSERT_NE(interface, 0u) << name;
    Asker asker(AF_INET6);
    ASSERT_TRUE(asker.send("alpacadiscovery1", alpaca::DiscoveryResponder::multicastGroup, responder.port(), interface))
        << std::strerror(errno);
    const auto answer = asker.answer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, R"({"AlpacaPort": 4242})");
}

TEST_F(Discovery, SharesItsPortWithAnotherServer) {
    alpaca::DiscoveryResponder second;
    // Binds the very port the first responder holds, which works only if both sockets are set to
    // share it.
    EXPECT_EQ(second.start(responder.port(), 4343), "");
    Asker asker(AF_INET);
    // A broadcast is delivered to each socket sharing the port, while a datagram to one address
    // would reach just one of them.
    ASSERT_TRUE(asker.send("alpacadiscovery1", "127.255.255.255", responder.port()));
    // A set, because either server may answer first. Two answers from the same server would leave
    // it one short and fail the comparison.
    std::set<std::string> answers;
    for (int i = 0; i < 2; ++i)
        if (const auto answer = asker.answer()) answers.insert(*answer);
    EXPECT_EQ(answers, (std::set<std::string>{R"({"AlpacaPort": 4242})", R"({"AlpacaPort": 4343})"}));
}

// A discovery port nobody uses: the one the system picks, let go again; 0 when it picks none.
std::uint16_t freeUdpPort() {
    // Bound to port 0 to get a number from the system, then closed so that the caller can bind it.
    // Nothing reserves the port in between.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    socklen_t length = sizeof any;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length) == 0;
    ::close(fd);
    return bound ? ntohs(any.sin_port) : 0;
}

TEST(DiscoveryOfTheServer, IsRefusedAPortHeldByAProgramThatDoesNotShareIt) {
    // Bound without any option for sharing, so a later bind to this port fails even if the
    // newcomer is willing to share.
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    socklen_t length = sizeof any;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&any), &length);
    const std::uint16_t held = ntohs(any.sin_port);

    FakeDome dome;
    alpaca::MemorySettings settings;
    alpaca::ServerOptions options;
    options.address = "127.0.0.1";
    options.httpPort = 0;
    options.discoveryPort = held;
    alpaca::AlpacaServer server(dome, settings, options);
    EXPECT_EQ(server.start(), "port busy: UDP port " + std::to_string(held) +
                                  " (discovery) is in use by a program that does not share it");
    // The HTTP port was free and only discovery failed, yet the whole start is undone: the port
    // reads 0.
    EXPECT_EQ(server.httpPort(), 0) << "nothing is left serving";
    ::close(holder);
}

TEST(DiscoveryOfTheServer, TellsTheHttpPortItServesOn) {
    FakeDome dome;
    alpaca::MemorySettings settings;
    alpaca::ServerOptions options;
    options.address = "127.0.0.1";
    options.httpPort = 0;
    // A real number is needed here: 0 would turn discovery off, and the system's pick could not be
    // asked for from the test's side.
    options.discoveryPort = freeUdpPort();
    ASSERT_NE(options.discoveryPort, 0) << "no UDP port is free";
    alpaca::AlpacaServer server(dome, settings, options);
    ASSERT_EQ(server.start(), "");
    Asker asker(AF_INET);
    ASSERT_TRUE(asker.send("alpacadiscovery1", "127.0.0.1", options.discoveryPort));
    const auto answer = asker.answer();
    ASSERT_TRUE(answer.has_value());
    // The announced port must be the one the system picked, not the 0 in the options; the request
    // below proves that it is served.
    EXPECT_EQ(nlohmann::json::parse(*answer)["AlpacaPort"], server.httpPort());
    HttpClient client(server.httpPort());
    EXPECT_EQ(client.get("/api/v1/dome/0/azimuth").status, 200);
}

}  // namespace
