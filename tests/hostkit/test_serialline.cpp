// The serial port's exclusive open, its reasons for every failure, a device vanishing while a
// read waits (on both of the line's ways of waiting), and the TCP endpoint against a listening
// socket of the test's own on 127.0.0.1.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "hostkit/posixserialport.h"
#include "hostkit/tcpendpoint.h"
#include "tests/hostkit/lineends.h"
#include "tests/hostkit/ptypair.h"

namespace {

// Typed as `unsigned long` to match the counts the port's calls take; 115200 is used by every open
// that goes through `openPort`.
const unsigned long baud = 115200;
const SerXInterface::Parity noParity = SerXInterface::ParityNone;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int openPort(PosixSerialPort& port, const std::string& name) {
    return port.open(name.c_str(), baud, noParity, "-DTR_CONTROL 1");
}

// A zero code alone does not pass: a write that took only part of the text counts as failed too.
bool sendAll(PosixSerialPort& port, const std::string& text) {
    unsigned long written = 0;
    return port.write(text.data(), text.size(), written) == 0 && written == text.size();
}

// ---------------------------------------------------------------------------------------------
// Exclusive use of a tty

TEST(SerialExclusiveOpenTest, ASecondOpenerIsRefusedAsBusyAndTheFirstKeepsTheLine) {
    PtyPair pty;
    PosixSerialPort first;
    ASSERT_EQ(openPort(first, pty.slavePath()), 0);

    // Root passes TIOCEXCL; the advisory lock holds for everybody.
    PosixSerialPort second;
    // This refusal has to come from the lock, since the test may run as root.
    EXPECT_EQ(openPort(second, pty.slavePath()), PosixSerialPort::PortBusy);
    EXPECT_EQ(second.lastErrorReason(), "port busy: in use by another program");
    EXPECT_FALSE(second.isOpen());

    // The refused opener touched nothing of the first one's line.
    ASSERT_TRUE(sendAll(first, "VER\r"));
    EXPECT_EQ(pty.receive(4), "VER\r");
    pty.send("2.31\r");
    EXPECT_EQ(readLine(first), "2.31\r");

    // Once the first lets go, the port is anybody's again.
    first.close();
    // The opener that was refused is used again, so this also shows that a failed open leaves the
    // object fit for another try and that success wipes the "port busy" text.
    EXPECT_EQ(openPort(second, pty.slavePath()), 0) << second.lastErrorReason();
    EXPECT_TRUE(second.lastErrorReason().empty());
}

// One object is opened and closed three times. If `close` left the lock or the exclusive mark
// behind, the next round's open would be refused.
TEST(SerialExclusiveOpenTest, ReopeningTheSamePortAfterAnUnlinkWorksAgainAndAgain) {
    PtyPair pty;
    PosixSerialPort port;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(openPort(port, pty.slavePath()), 0) << "round " << i << ": " << port.lastErrorReason();
        ASSERT_EQ(port.close(), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Reasons for a failed open

struct OpenReasonCase {
    const char* what;
    // Either a name to open as it stands or `unreadablePath`, which the test swaps for the name of
    // a real file.
    std::string path;
    int code;
    const char* reason;
    // Set where the failure rests on permission bits, which root is not held to; the test is
    // skipped for root then.
    bool rootPassesIt;
};

class SerialOpenReasonTest : public ::testing::TestWithParam<OpenReasonCase> {};

// Stands for a file of the test's own that nobody may open.
constexpr const char* unreadablePath = "<unreadable>";

// A 0000 file for the one case that needs it, removed again when the case ends.
class UnreadableFile {
public:
    // The process id in the name keeps test programs running side by side out of each other's
    // file. The file is made first and loses its permissions afterwards.
    UnreadableFile()
        : location(std::filesystem::temp_directory_path() / ("zorvi-no-access-" + std::to_string(::getpid()))) {
        if (std::FILE* f = std::fopen(location.c_str(), "w")) std::fclose(f);
        // This overload throws when it fails, so a file that could not be created ends the test
        // here instead of turning up later as a wrong reason.
        std::filesystem::permissions(location, std::filesystem::perms::none);
    }
    // Removing a file asks for write permission on its folder, not on the file, so mode 0000 is no
    // hindrance.
    ~UnreadableFile() { std::filesystem::remove(location); }
    std::string path() const { return location.string(); }

private:
    std::filesystem::path location;
};

// The failing and the succeeding open use the same port object; with two objects the check for a
// cleared reason would prove nothing.
TEST_P(SerialOpenReasonTest, TheSystemsWordsAreKeptAndASuccessfulOpenClearsThem) {
    const OpenReasonCase& c = GetParam();
    if (c.rootPassesIt && ::geteuid() == 0) GTEST_SKIP() << c.what << ": root opens it anyway";
    UnreadableFile unreadable;
    // The placeholder is compared by content. The other cases ignore the file, though it is made
    // for them as well.
    const std::string path = c.path == unreadablePath ? unreadable.path() : c.path;
    PtyPair pty;
    PosixSerialPort port;
    EXPECT_EQ(openPort(port, path), c.code);
    EXPECT_EQ(port.lastErrorReason(), c.reason);
    EXPECT_FALSE(port.isOpen());

    ASSERT_EQ(openPort(port, pty.slavePath()), 0);
    EXPECT_EQ(port.lastErrorReason(), "");
}

// /dev/null can be opened but is no terminal, so it gets past the open and fails the later check.
// The refused connection relies on nothing listening on port 1 of the loopback address; the
// malformed one lacks a port, which gives a different code from a connection that fails.
INSTANTIATE_TEST_SUITE_P(
    Failures, SerialOpenReasonTest,
    ::testing::Values(
        OpenReasonCase{"missing path", "/dev/zorvi-no-such-port", PosixSerialPort::OpenFailed,
                       "No such file or directory", false},
        OpenReasonCase{"no terminal", "/dev/null", PosixSerialPort::NotATty, "not a terminal device", false},
        OpenReasonCase{"no permission", unreadablePath, PosixSerialPort::OpenFailed, "Permission denied", true},
        OpenReasonCase{"refused connection", "tcp://127.0.0.1:1", PosixSerialPort::OpenFailed, "Connection refused",
                       false},
        OpenReasonCase{"malformed address", "tcp://127.0.0.1", PosixSerialPort::InvalidAddress,
                       "not a network address of the form tcp://HOST:PORT (a port 1-65535, IPv6 in brackets)", false}));

// ---------------------------------------------------------------------------------------------
// A device that goes away while a read waits

// 5000 ms is the driver's wait, which the tty keeps itself; 4999 ms the line cannot express, so
// the port polls. Either way the read must end when the device goes, not when the wait does.
class SerialVanishTest : public ::testing::TestWithParam<unsigned long> {};

// The pseudo-terminal's master is closed from a second thread while this one sits in `read`. The
// elapsed time is what tells a noticed hang-up from a wait that merely ran out.
TEST_P(SerialVanishTest, AReadWaitingWhenTheDeviceGoesSaysSoAtOnce) {
    PtyPair pty;
    PosixSerialPort port;
    ASSERT_EQ(openPort(port, pty.slavePath()), 0);
    std::thread unplug([&] {
        // Gives the main thread time to enter `read`, so that the device goes during the wait and
        // not before it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.closeMaster();
    });
    const auto start = Clock::now();
    char c = 0;
    // Starts at a value `read` must overwrite: the 0 expected below cannot be a leftover.
    unsigned long n = 9;
    const int rc = port.read(&c, 1, n, GetParam());
    const double waited = secondsSince(start);
    // Joined before the checks, because destroying a thread that is still joinable ends the
    // program. The time was taken earlier and does not include the join.
    unplug.join();
    EXPECT_EQ(rc, PosixSerialPort::Disconnected);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(port.lastErrorReason(), "the device went away");
    // The master goes after about 0.05 s and the wait would last about 5 s, so 2 s separates the
    // two even on a slow machine.
    EXPECT_LT(waited, 2.0) << "the read sat out its wait";
    EXPECT_NE(port.write("VER\r", 4, n), 0);
}

// A termios read timeout counts tenths of a second: 5000 ms is exactly 50 of them, 4999 ms is no
// whole number.
INSTANTIATE_TEST_SUITE_P(Waits, SerialVanishTest, ::testing::Values(5000UL, 4999UL));

// Silence is no error: the code is 0 and only the count of 0 says that nothing came, unlike the
// `Disconnected` of a lost device.
TEST(SerialWaitTest, ASilentLineTimesOutEmptyOnBothWaysOfWaiting) {
    PtyPair pty;
    PosixSerialPort port;
    ASSERT_EQ(openPort(port, pty.slavePath()), 0);
    // 100 ms is one whole tenth of a second, 30 ms is less than one, and 0 asks without waiting.
    for (unsigned long wait : {100UL, 30UL, 0UL}) {
        char c = 'x';
        unsigned long n = 9;
        EXPECT_EQ(port.read(&c, 1, n, wait), 0) << wait;
        EXPECT_EQ(n, 0u) << wait;
    }
    // A line that waited the tty's way still hands over what comes later.
    pty.send("A\r");
    EXPECT_EQ(readLine(port, 1000), "A\r");
}

// ---------------------------------------------------------------------------------------------
// The TCP endpoint

struct AddressCase {
    // The text handed to the parser, and the label of a failing check.
    const char* name;
    bool valid;
    // Looked at only for valid names. An IPv6 host is expected without its brackets, and the port
    // as text, not as a number.
    const char* host;
    const char* port;
};

class TcpAddressTest : public ::testing::TestWithParam<AddressCase> {};

// A refused name ends the test early, so nothing is assumed about what the parser leaves in
// `address`.
TEST_P(TcpAddressTest, OnlyHostColonPortIsTaken) {
    const AddressCase& c = GetParam();
    TcpEndpoint::Address address;
    ASSERT_EQ(TcpEndpoint::parse(c.name, address), c.valid) << c.name;
    if (!c.valid) return;
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
}

// The port's edges are 1 and 65535 on the accepted side, 0 and 65536 on the refused side. A
// leading zero, a sign or trailing characters are refused even where a number could be read from
// them, as in "080" or "80x". An IPv6 host needs its brackets, since its own colons would hide
// where the port starts.
INSTANTIATE_TEST_SUITE_P(
    Names, TcpAddressTest,
    ::testing::Values(AddressCase{"tcp://127.0.0.1:4030", true, "127.0.0.1", "4030"},
                      AddressCase{"tcp://dome-1.example.org:65535", true, "dome-1.example.org", "65535"},
                      AddressCase{"tcp://[::1]:1", true, "::1", "1"}, AddressCase{"tcp://", false, "", ""},
                      AddressCase{"tcp://host", false, "", ""}, AddressCase{"tcp://:4030", false, "", ""},
                      AddressCase{"tcp://host:", false, "", ""}, AddressCase{"tcp://host:0", false, "", ""},
                      AddressCase{"tcp://host:65536", false, "", ""}, AddressCase{"tcp://host:080", false, "", ""},
                      AddressCase{"tcp://host:+80", false, "", ""}, AddressCase{"tcp://host:80x", false, "", ""},
                      AddressCase{"tcp://host:80/dome", false, "", ""}, AddressCase{"tcp://ho st:80", false, "", ""},
                      AddressCase{"tcp://-host:80", false, "", ""}, AddressCase{"tcp://::1:80", false, "", ""},
                      AddressCase{"tcp://[::1]", false, "", ""}, AddressCase{"tcp://[nonsense]:80", false, "", ""},
                      AddressCase{"tcp://user@host:80", false, "", ""}, AddressCase{"udp://host:80", false, "", ""}));

// A network serial server of the test's own: one listening socket on an ephemeral port of
// 127.0.0.1, one connection at a time.
class LoopbackServer {
public:
    // Port 0 lets the kernel pick a free one, so the test does not depend on a fixed number being
    // unused.
    LoopbackServer() { listen(0); }
    ~LoopbackServer() {
        drop();
        stopListening();
    }
    // A copy would close the same descriptors a second time.
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Stays the same after `stopListening`, because the port number is kept; a client can
    // therefore try the address while nobody listens.
    std::string address() const { return "tcp://127.0.0.1:" + std::to_string(port); }

    // Takes the client's connection; false when none came within `timeoutMs`.
    bool accept(int timeoutMs = 2000) {
        // The wait is done by `poll`, so a client that never connects fails the test instead of
        // hanging it in the blocking accept.
        pollfd pfd{listener, POLLIN, 0};
        if (::poll(&pfd, 1, timeoutMs) != 1) return false;
        peer = ::accept(listener, nullptr, nullptr);
        return peer >= 0;
    }
    void send(const std::string& bytes) { ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    std::string receive(std::size_t count, int timeoutMs = 2000) { return receiveFrom(peer, count, timeoutMs); }
    // The server ends the connection, as when ser2net is restarted.
    void drop() {
        // Setting `peer` back to -1 lets the destructor call this again without closing a
        // descriptor number that may by then belong to something else.
        if (peer >= 0) ::close(peer);
        peer = -1;
    }
    void stopListening() {
        if (listener >= 0) ::close(listener);
        listener = -1;
    }
    // Back on the same port.
    void restart() { listen(port); }

private:
    // Serves both the first start, with 0, and `restart`, with the port learned then. A failure
    // throws, as the constructor has no other way to report it.
    void listen(int requested) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Without address reuse, `restart` could fail to bind: the side that closes a connection
        // first keeps its port in TIME_WAIT for a while, and here that is the server.
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(requested));
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        socklen_t size = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size);
        // For a request of 0 this is the only place the chosen port becomes known; on a restart it
        // yields the same number.
        port = ntohs(addr.sin_port);
    }

    int listener = -1;
    int peer = -1;
    // Outlives the listening socket, which is what makes `restart` come back at the old address.
    int port = 0;
};

class TcpPortTest : public ::testing::Test {
protected:
    // Opening before accepting works in one thread because the kernel completes the connection
    // from the listen backlog.
    void SetUp() override {
        ASSERT_EQ(openPort(port, server.address()), 0) << port.lastErrorReason();
        ASSERT_TRUE(server.accept());
    }

    // Declared before the port, so it is destroyed after it.
    LoopbackServer server;
    PosixSerialPort port;
};

TEST_F(TcpPortTest, ExchangesPurgesAndTimesOutLikeATty) {
    EXPECT_EQ(port.portName(), server.address());
    ASSERT_TRUE(sendAll(port, "VER\r"));
    EXPECT_EQ(port.flush(), 0);
    EXPECT_EQ(server.receive(4), "VER\r");
    server.send("2.31\r");
    EXPECT_EQ(readLine(port), "2.31\r");

    // Stale input, both still in the socket and already in our read-ahead, is dropped.
    server.send("STALE\rAB\r");
    char c = 0;
    unsigned long n = 0;
    // Taking a single byte may pull the rest into the read-ahead, which gives `purge` both places
    // to empty.
    ASSERT_EQ(port.read(&c, 1, n, 1000), 0);
    ASSERT_EQ(c, 'S');
    EXPECT_EQ(port.purge(), 0);
    EXPECT_EQ(port.read(&c, 1, n, 50), 0);
    EXPECT_EQ(n, 0u) << "a byte from before the purge was read";
    EXPECT_EQ(port.read(&c, 1, n, 0), 0);
    EXPECT_EQ(n, 0u);

    // Only old input may be dropped; what arrives after the purge must come through.
    server.send("A\r");
    EXPECT_EQ(readLine(port), "A\r");
}

// The listener goes as well as the connection, so the first new open is refused, and the one after
// `restart` succeeds at the same address. The port is not closed in between: opening again must
// work straight from the lost state.
TEST_F(TcpPortTest, ADroppedConnectionIsDisconnectedAtOnceAndANewOpenWorksOnceTheServerIsBack) {
    server.drop();
    server.stopListening();
    const auto start = Clock::now();
    char c = 0;
    unsigned long n = 0;
    EXPECT_EQ(port.read(&c, 1, n, 5000), PosixSerialPort::Disconnected);
    EXPECT_LT(secondsSince(start), 2.0) << "the drop was taken for a silent unit";
    EXPECT_EQ(port.lastErrorReason(), "the device went away");
    EXPECT_NE(port.write("VER\r", 4, n), 0) << "a write to a dropped connection must fail, not raise SIGPIPE";

    EXPECT_EQ(openPort(port, server.address()), PosixSerialPort::OpenFailed);
    EXPECT_EQ(port.lastErrorReason(), "Connection refused");

    server.restart();
    ASSERT_EQ(openPort(port, server.address()), 0) << port.lastErrorReason();
    // The new connection needs its own accept before the server can exchange anything over it.
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(sendAll(port, "ANGLE\r"));
    EXPECT_EQ(server.receive(6), "ANGLE\r");
    server.send("123.4\r");
    EXPECT_EQ(readLine(port), "123.4\r");
}

}  // namespace
