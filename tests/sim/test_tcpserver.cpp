/*
 * Checks how listen addresses are read and how the TCP server treats the drivers that connect to
 * it. Address texts go through parseListenAddress, alone and side by side with the driver's own
 * TcpEndpoint::parse. The servers mostly start on port 0, so the system picks a free port, and the
 * tests take the real one from the address text that start() hands back. Clients use real loopback
 * sockets, while the model behind the server runs on a manual clock, so a long turn costs no
 * waiting.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "hostkit/tcpendpoint.h"
#include "sim/domemodel.h"
#include "sim/tcpserver.h"
#include "tests/sim/unitonclock.h"

using namespace zorvisim;

namespace {

struct ListenCase {
    const char* text;
    const char* host;  // nullptr: refused
    unsigned short port;
};

class ListenAddressTest : public ::testing::TestWithParam<ListenCase> {};

}  // namespace

TEST_P(ListenAddressTest, TakesAHostAndAPortAndNothingElse) {
    const ListenCase& c = GetParam();
    std::optional<ListenAddress> address = parseListenAddress(c.text);
    if (!c.host) {
        EXPECT_FALSE(address) << c.text;
        return;
    }
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
}

// 65535 is the highest port taken and 65536 the first refused. A sign or a trailing letter refuses
// the text even where a plain number conversion would take it, and an IPv6 host needs brackets,
// which are not part of the resulting host.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListenAddressTest,
    ::testing::Values(ListenCase{"127.0.0.1:0", "127.0.0.1", 0}, ListenCase{"localhost:4001", "localhost", 4001},
                      ListenCase{"[::1]:65535", "::1", 65535},
                      ListenCase{":4001", nullptr, 0},  // every interface only when asked
                      ListenCase{"127.0.0.1", nullptr, 0}, ListenCase{"127.0.0.1:", nullptr, 0},
                      ListenCase{"127.0.0.1:65536", nullptr, 0}, ListenCase{"127.0.0.1:-1", nullptr, 0},
                      ListenCase{"127.0.0.1:+80", nullptr, 0}, ListenCase{"127.0.0.1:80x", nullptr, 0},
                      ListenCase{"::1:4001", nullptr, 0}, ListenCase{"[]:4001", nullptr, 0}));

namespace {

// The simulator listens on what the driver would connect to, and on nothing it would refuse:
// both read addresses by one grammar. Port 0 alone differs, as only a listener can ask for "any".
class ListenAddressAgreesWithTheDriver : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(ListenAddressAgreesWithTheDriver, AcceptsAndRefusesTheSameForms) {
    const std::string text = GetParam();
    TcpEndpoint::Address driver;
    const bool driverTakes = TcpEndpoint::parse(("tcp://" + text).c_str(), driver);
    const std::optional<ListenAddress> sim = parseListenAddress(text);
    ASSERT_EQ(sim.has_value(), driverTakes) << text;
    if (driverTakes) {
        EXPECT_EQ(sim->host, driver.host);
        // The driver keeps the port as text. A row with a leading zero passes only when both
        // refuse it or the driver's text has lost the zero: "04001" would not equal "4001".
        EXPECT_EQ(std::to_string(sim->port), driver.port);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ListenAddressAgreesWithTheDriver,
                         ::testing::Values("127.0.0.1:4001", "localhost:4001", "dome-1.example.org:65535", "[::1]:4001",
                                           "[fe80::1]:1", "my_host:4001", "127.0.0.1:04001", "127.0.0.1:00",
                                           "[fe80::zz]:4001", "[127.0.0.1]:4001", "-host:4001", ".host:4001",
                                           "host:65536", "host:+80", " host:4001", "host:4001 ", "[::1]4001",
                                           "[::1]:", "a:b:4001", "host:4001/x", "tcp://host:4001"));

TEST(ListenAddressTest, PortZeroIsForTheListenerOnly) {
    TcpEndpoint::Address driver;
    EXPECT_FALSE(TcpEndpoint::parse("tcp://127.0.0.1:0", driver));
    ASSERT_TRUE(parseListenAddress("127.0.0.1:0"));
}

TEST(TcpServerStart, PrintsAnAddressTheDriverOpens) {
    ManualClock clock;
    DomeModel model{DomeConfig{}, clock};
    for (const char* host : {"127.0.0.1", "localhost", "::1"}) {
        TcpServer server(model, ListenAddress{host, 0});
        std::string address;
        std::string error;
        if (!server.start(address, error)) {
            // A machine without IPv6 on loopback has no [::1] to listen on.
            EXPECT_STREQ(host, "::1") << error;
            continue;
        }
        TcpEndpoint::Address parsed;
        EXPECT_TRUE(TcpEndpoint::parse(address.c_str(), parsed)) << address;
        server.stop();
    }
}

namespace {

// A driver's TCP connection to the server.
class TcpClient {
public:
    // Success means the kernel finished the handshake, which it can do before the server has
    // accepted the client. A client that is then turned away may still count as connected, so the
    // tests tell that case by the "EOF" from readLine().
    explicit TcpClient(unsigned short port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        linked = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TcpClient() { ::close(fd); }

    bool connected() const { return linked; }
    void send(const std::string& bytes) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error; SIGPIPE would end the whole
        // test program.
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // Up to and including the next CR; "EOF" when the server closed the connection.
    std::string readLine(int waitMs = 2000) {
        std::string line;
        pollfd p{fd, POLLIN, 0};
        char c;
        // The wait starts anew for each byte. On a timeout the bytes read so far come back without
        // "EOF", possibly none. Reading one byte at a time leaves whatever follows the CR for the
        // next call.
        while (poll(&p, 1, waitMs) == 1) {
            if (::recv(fd, &c, 1, 0) != 1) {
                return line + "EOF";
            }
            line += c;
            if (c == '\r') {
                break;
            }
        }
        return line;
    }
    std::string exchange(const std::string& command) {
        send(command + "\r");
        return readLine();
    }

private:
    int fd = -1;
    bool linked = false;
};

// As a base, UnitOnClock is destroyed after the server member, so the model and its clock outlive
// the server.
class TcpServerTest : public ::testing::Test, protected UnitOnClock {
protected:
    void SetUp() override {
        server = std::make_unique<TcpServer>(model, ListenAddress{"127.0.0.1", 0});
        std::string error;
        ASSERT_TRUE(server->start(address, error)) << error;
        ASSERT_EQ(address.rfind("tcp://127.0.0.1:", 0), 0u) << address;
        port = static_cast<unsigned short>(std::stoi(address.substr(address.rfind(':') + 1)));
        ASSERT_NE(port, 0);
    }

    std::unique_ptr<TcpServer> server;
    std::string address;
    unsigned short port = 0;
};

}  // namespace

TEST_F(TcpServerTest, ServesOneDriverAtATimeAndTheNextOnceTheFirstHasGone) {
    {
        TcpClient first(port);
        ASSERT_TRUE(first.connected());
        EXPECT_EQ(first.exchange("VER"), "2.31\r");
        TcpClient second(port);
        EXPECT_EQ(second.readLine(), "EOF");  // turned away while the first is there
        EXPECT_EQ(first.exchange("GO 90.0"), "A\r");
    }
    // The first client was closed at the end of its scope, but the turn it asked for belongs to
    // the model and goes on: 18 s at 5 degrees a second reach 90.0.
    TcpClient third(port);
    clock.advance(18.0);
    EXPECT_EQ(third.exchange("ANGLE"), "90.0\r");
}

TEST_F(TcpServerTest, ADroppedConnectionEndsAtOnceAndTheDriverCanComeBack) {
    TcpClient first(port);
    EXPECT_EQ(first.exchange("GO 90.0"), "A\r");
    server->dropConnection();
    EXPECT_EQ(first.readLine(), "EOF");
    // 9 s at 5 degrees a second is half the turn, hence 45.0 and a motion state of 1, still
    // moving.
    clock.advance(9.0);
    TcpClient again(port);
    EXPECT_EQ(again.exchange("ANGLE"), "45.0\r");  // the unit turned on meanwhile
    EXPECT_EQ(again.exchange("MSTATE"), "1\r");
}

TEST_F(TcpServerTest, ADriverThatGoesMidReplyDoesNotTakeTheServerWithIt) {
    {
        TcpClient leaving(port);
        // One whole command "V", then 200 more V without a CR, so a second command is begun and
        // never ended.
        leaving.send(std::string(200, 'V').insert(0, "V\r"));  // a reply and then noise it never reads
    }
    TcpClient next(port);
    EXPECT_EQ(next.exchange("VER"), "2.31\r");
}

TEST_F(TcpServerTest, AfterAStopThePortIsClosedAndAStartServesTheSamePortAgain) {
    server->stop();
    EXPECT_FALSE(TcpClient(port).connected());
    std::string again;
    std::string error;
    ASSERT_TRUE(server->start(again, error)) << error;
    // The server was made with port 0, yet a restart must keep the port the first start was given.
    EXPECT_EQ(again, address);
    TcpClient client(port);
    EXPECT_EQ(client.exchange("KESTAL"), "Zorvi RDU-2\r");
}

TEST(TcpServerStart, FailsWithTheReasonWhenTheAddressCannotBeHad) {
    ManualClock clock;
    DomeModel model{DomeConfig{}, clock};
    TcpServer first(model, ListenAddress{"127.0.0.1", 0});
    std::string address;
    std::string error;
    ASSERT_TRUE(first.start(address, error)) << error;
    const auto port = static_cast<unsigned short>(std::stoi(address.substr(address.rfind(':') + 1)));
    TcpServer taken(model, ListenAddress{"127.0.0.1", port});
    EXPECT_FALSE(taken.start(address, error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    EXPECT_FALSE(taken.running());
    TcpServer nowhere(model, ListenAddress{"no-such-host.invalid", 0});
    EXPECT_FALSE(nowhere.start(address, error));
    EXPECT_NE(error.find("no-such-host.invalid"), std::string::npos) << error;
}
