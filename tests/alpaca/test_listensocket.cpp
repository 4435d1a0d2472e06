// The listening socket the HTTP library is handed: which addresses it takes, the words of every
// failure, and the hand-over of its descriptor.

#include <cstdint>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "alpaca/listensocket.h"

namespace {

// Whether a client on `address` (numeric) reaches `port`: -1 when this machine has no such
// family, else 1 or 0.
int reaches(const char* address, std::uint16_t port) {
    // sockaddr_storage has room and alignment for either family, and zeroing it clears the fields
    // not set below, such as the IPv6 scope.
    sockaddr_storage to{};
    socklen_t length = 0;
    if (std::string(address).find(':') == std::string::npos) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        ::inet_pton(AF_INET, address, &v4->sin_addr);
        length = sizeof *v4;
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        ::inet_pton(AF_INET6, address, &v6->sin6_addr);
        length = sizeof *v6;
    }
    const int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), length);
    // errno is saved before close(), which may overwrite it.
    const int error = errno;
    ::close(fd);
    if (result == 0) return 1;
    // Only a refusal proves that nobody listens. Other failures, such as no route to the address,
    // count as -1, like a missing family.
    return error == ECONNREFUSED ? 0 : -1;
}

TEST(ListenSocket, EveryAddressIsIpv6AndIpv4OnOneNonBlockingSocket) {
    alpaca::ListenSocket socket;
    // Port 0 lets the kernel choose a free port, so tests can run side by side; the number chosen
    // is then asked from port(). An empty text from open() means success.
    ASSERT_EQ(socket.open("", 0, 4), "");
    ASSERT_NE(socket.port(), 0);
    EXPECT_EQ(reaches("127.0.0.1", socket.port()), 1);
    const int overIpv6 = reaches("::1", socket.port());
    // -1 passes here, so a machine without IPv6 does not fail the test. Only 0, a refusal on a
    // working IPv6 stack, does.
    EXPECT_NE(overIpv6, 0) << "the IPv6 side is not listening";
    // libmicrohttpd takes it as it is: it must not block its event loop, nor leak into children.
    EXPECT_NE(::fcntl(socket.descriptor(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(socket.descriptor(), F_GETFD) & FD_CLOEXEC, 0);
}

struct OneAddress {
    const char* listen;
    const char* reached;
    const char* notReached;
};

class ListenSocketOn : public ::testing::TestWithParam<OneAddress> {};

TEST_P(ListenSocketOn, AnAddressAloneAndNotTheOtherFamily) {
    alpaca::ListenSocket socket;
    const std::string opened = socket.open(GetParam().listen, 0, 4);
    if (!opened.empty() && std::string(GetParam().listen) == "::1") GTEST_SKIP() << "no IPv6 here: " << opened;
    ASSERT_EQ(opened, "");
    EXPECT_EQ(reaches(GetParam().reached, socket.port()), 1);
    // The check is "not 1" rather than 0, because "::1" gives -1 on a machine without IPv6.
    EXPECT_NE(reaches(GetParam().notReached, socket.port()), 1);
}

INSTANTIATE_TEST_SUITE_P(Loopback, ListenSocketOn,
                         ::testing::Values(OneAddress{"127.0.0.1", "127.0.0.1", "::1"},
                                           OneAddress{"::1", "::1", "127.0.0.1"}));

TEST(ListenSocket, APortInUseIsBusyOnEveryAddressAsOnOne) {
    alpaca::ListenSocket first;
    ASSERT_EQ(first.open("", 0, 4), "");
    const std::string port = std::to_string(first.port());
    alpaca::ListenSocket second;
    // `first` stays open through both attempts, so its port is taken for every address and for one
    // alone. The text names the address only when one was given.
    EXPECT_EQ(second.open("", first.port(), 4), "port busy: TCP port " + port + " is in use by another program");
    EXPECT_EQ(second.open("127.0.0.1", first.port(), 4),
              "port busy: 127.0.0.1 port " + port + " is in use by another program");
    // A failed open leaves nothing half done: after two failures the object still has no
    // descriptor and reports port 0.
    EXPECT_EQ(second.descriptor(), -1);
    EXPECT_EQ(second.port(), 0);
}

struct Refused {
    const char* address;
    const char* reason;
};

class ListenSocketRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(ListenSocketRefuses, WithItsReason) {
    alpaca::ListenSocket socket;
    // The whole text is compared, so a change of wording in open() has to be made in the table
    // below as well.
    EXPECT_EQ(socket.open(GetParam().address, 0, 4), GetParam().reason);
    EXPECT_EQ(socket.descriptor(), -1);
}

// 192.0.2.1 is kept for documentation, so it is no address of this machine; a name is not
// looked up, even one that every machine knows.
INSTANTIATE_TEST_SUITE_P(Addresses, ListenSocketRefuses,
                         ::testing::Values(Refused{"192.0.2.1", "192.0.2.1 port 0: no such address on this machine"},
                                           Refused{"localhost", "\"localhost\" is not a numeric IPv4 or IPv6 address"},
                                           Refused{"127.0.0.256",
                                                   "\"127.0.0.256\" is not a numeric IPv4 or IPv6 address"}));

TEST(ListenSocket, ReleaseHandsTheListeningDescriptorOver) {
    int released = -1;
    std::uint16_t port = 0;
    {
        alpaca::ListenSocket opened;
        ASSERT_EQ(opened.open("127.0.0.1", 0, 4), "");
        // The descriptor goes through a move construction, a move assignment and release(). Each
        // step must leave its source without it: all three objects are destroyed at the end of
        // this block, and one that still held the descriptor would close it.
        alpaca::ListenSocket moved(std::move(opened));
        port = moved.port();
        alpaca::ListenSocket holder;
        holder = std::move(moved);
        EXPECT_EQ(holder.port(), port);
        released = holder.release();
        EXPECT_EQ(holder.descriptor(), -1);
    }
    ASSERT_GE(released, 0);
    // No accept() is needed: the kernel completes the connection from the listen backlog.
    EXPECT_EQ(reaches("127.0.0.1", port), 1) << "closed by the object that let it go";
    ::close(released);
    // A refusal after this one close() shows that no duplicate of the descriptor was left open
    // along the way.
    EXPECT_EQ(reaches("127.0.0.1", port), 0);
}

}  // namespace
