// The Windows serial service under wine against the native simulated unit, over a COM port (a
// pseudo-terminal in the wine prefix's dosdevices) and over TCP: what the driver does with it
// (purge, write, flush, read), noise, short replies, silence, purge, the trace, and per transport how the device going away, a second opener and a port
// that is not there are told.

#include <gtest/gtest.h>

#include <winsock2.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "hostkit/winserialport.h"
#include "hostkit/winsystem.h"
#include "tests/hostkit/winserial/simlink.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Transport {
    Com,
    Tcp
};

const char* variablesOf(Transport transport) { return transport == Transport::Com ? "ZORVI_SIM_COM" : "ZORVI_SIM_TCP"; }

bool sendAll(WinSerialPort& port, const std::string& text) {
    unsigned long written = 0;
    const auto length = static_cast<unsigned long>(text.size());
    return port.write(text.data(), length, written) == 0 && written == length;
}

// A read that starts once the far end has gone finds it gone at once (a time-out would answer
// 0 with nothing read), in those words, and a write after it is refused with nothing sent.
void expectGoneAtOnce(WinSerialPort& port) {
    char c = 0;
    unsigned long n = 7;
    const auto start = Clock::now();
    EXPECT_EQ(port.read(&c, 1, n, 3000), WinSerialPort::Disconnected);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.5) << "it waited out its time-out";
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(port.lastErrorReason(), "the device went away");
    unsigned long written = 7;
    EXPECT_EQ(port.write("VER\r", 4, written), WinSerialPort::Disconnected) << "a gone device stays gone";
    EXPECT_EQ(written, 0u);
}

// One transport's unit, serving and with no fault set, and our port open on it.
class LinkFixture {
protected:
    void link(Transport transport) {
        sim = SimLink::fromEnvironment(variablesOf(transport));
        if (!sim) GTEST_SKIP() << variablesOf(transport) << " is not set: scripts/ports.sh mingw serves the unit";
        // A test before may have left the unit gone or a fault set.
        ASSERT_TRUE(sim->control("reappear"));
        ASSERT_TRUE(sim->control("clear"));
        ASSERT_EQ(sim->open(port), 0) << port.lastErrorReason();
        // Replies a failed test before left unread in the pseudo-terminal.
        ASSERT_EQ(port.purge(), 0) << port.lastErrorReason();
    }

    std::optional<SimLink> sim;
    WinSerialPort port;
};

class SimulatorLinkTest : public LinkFixture, public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override { link(GetParam()); }
};

TEST_P(SimulatorLinkTest, CommandsAreAnsweredThroughPurgeWriteFlushAndRead) {
    EXPECT_EQ(exchange(port, "VER\r"), "2.31\r");
    EXPECT_EQ(exchange(port, "KESTAL\r"), "Zorvi RDU-2\r");
    EXPECT_EQ(exchange(port, "ANGLE\r"), "0.0\r");
}

TEST_P(SimulatorLinkTest, NoiseComesThroughByteForByte) {
    // High bytes and DEL arrive as they were sent: no parity stripping, no flow control eating
    // bytes, no translation.
    ASSERT_TRUE(sim->control("garbage 1"));
    EXPECT_EQ(exchange(port, "VER\r"), std::string("#~?\xfe%*\x7f\r"));
    EXPECT_EQ(exchange(port, "VER\r"), "2.31\r");
}

TEST_P(SimulatorLinkTest, AReadThatRunsOutOfBytesHandsOverWhatCame) {
    ASSERT_TRUE(sim->control("partial 1"));
    ASSERT_TRUE(sendAll(port, "VER\r"));
    char reply[8] = {};
    unsigned long n = 0;
    // The first half of the reply and then nothing: the wait for the third byte runs out.
    EXPECT_EQ(port.read(reply, 5, n, 300), 0);
    EXPECT_EQ(std::string(reply, n), "2.");
    EXPECT_EQ(exchange(port, "VER\r"), "2.31\r");
}

TEST_P(SimulatorLinkTest, ASilentUnitIsATimeOutNotAFailure) {
    ASSERT_TRUE(sim->control("silent 1"));
    ASSERT_TRUE(sendAll(port, "VER\r"));
    char c = 'x';
    unsigned long n = 99;
    EXPECT_EQ(port.read(&c, 1, n, 300), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(exchange(port, "VER\r"), "2.31\r");
}

TEST_P(SimulatorLinkTest, PurgeDropsInputWaitingInTheDeviceAndReadAhead) {
    ASSERT_TRUE(sendAll(port, "VER\r"));
    ASSERT_TRUE(waitForInput(port, 5));
    expectPurgeLeavesNothingToRead(port, 200, "a byte from before the purge was read");
    char c = 0;
    unsigned long n = 0;

    // One byte taken leaves the rest of the reply in the read-ahead; the purge drops it too.
    ASSERT_TRUE(sendAll(port, "VER\r"));
    ASSERT_EQ(port.read(&c, 1, n, 2000), 0);
    ASSERT_EQ(c, '2');
    ASSERT_TRUE(waitForInput(port, 4));
    expectPurgeLeavesNothingToRead(port, 200, "a byte read ahead before the purge was handed out");
    EXPECT_EQ(exchange(port, "KESTAL\r"), "Zorvi RDU-2\r");
}

TEST_P(SimulatorLinkTest, TheTraceShowsEveryByteSentAndReceivedWithATimeStamp) {
    char folder[MAX_PATH] = {};
    ::GetTempPathA(sizeof folder, folder);
    const std::string path = std::string(folder) + "zorvi-wire-trace.txt";
    std::FILE* trace = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(trace, nullptr);
    port.setTrace(trace);
    EXPECT_EQ(exchange(port, "VER\r"), "2.31\r");
    port.setTrace(nullptr);
    EXPECT_EQ(exchange(port, "KESTAL\r"), "Zorvi RDU-2\r");

    std::string lines;
    std::rewind(trace);
    char chunk[512];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, trace)) != 0;) lines.append(chunk, n);
    std::fclose(trace);
    std::remove(path.c_str());
    const std::string stamp = R"(\d\d:\d\d:\d\d\.\d{6} )";
    EXPECT_TRUE(std::regex_search(lines, std::regex("(^|\n)" + stamp + R"(\* purge\n)"))) << lines;
    EXPECT_TRUE(std::regex_search(lines, std::regex("(^|\n)" + stamp + R"(> VER\\r\n)"))) << lines;
    EXPECT_TRUE(std::regex_search(lines, std::regex(R"(< 2(\.31)?(\\r)?\n)"))) << lines;
    EXPECT_EQ(lines.find("KESTAL"), std::string::npos) << "traced after the trace was turned off";
}

INSTANTIATE_TEST_SUITE_P(Transports, SimulatorLinkTest, ::testing::Values(Transport::Com, Transport::Tcp),
                         [](const ::testing::TestParamInfo<Transport>& param) {
                             return param.param == Transport::Com ? "Com" : "Tcp";
                         });

// ---------------------------------------------------------------------------------------------
// The COM port

class ComPortTest : public LinkFixture, public ::testing::Test {
protected:
    void SetUp() override { link(Transport::Com); }
    // The unit serves again for the tests after this one.
    void TearDown() override {
        port.close();
        if (sim) sim->control("reappear");
    }
};

TEST_F(ComPortTest, TheRealReplyTimeOutIsFiveSecondsForTheFirstByte) {
    ASSERT_TRUE(sim->control("silent 1"));
    ASSERT_TRUE(sendAll(port, "VER\r"));
    char c = 0;
    unsigned long n = 99;
    const auto start = Clock::now();
    EXPECT_EQ(port.read(&c, 1, n, 5000), 0);
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(n, 0u);
    // The system's timer ticks in steps of up to 16 ms; the upper bound only says it ended.
    EXPECT_GE(waited, 4.95);
    EXPECT_LT(waited, 7.0);
}

TEST_F(ComPortTest, AVanishedDeviceIsGoneNotSilent) {
    EXPECT_EQ(exchange(port, "VER\r"), "2.31\r");
    ASSERT_TRUE(sim->control("vanish"));
    // (A read already waiting when a USB adapter is pulled out is failed at once by Windows;
    // under wine, which cannot tell it so for a pseudo-terminal, it waits out its time-out and
    // then finds the device gone. This test cannot show that part.)
    expectGoneAtOnce(port);
    EXPECT_EQ(port.purge(), WinSerialPort::Disconnected);
    char c = 0;
    unsigned long n = 7;
    EXPECT_EQ(port.read(&c, 1, n, 3000), WinSerialPort::Disconnected) << "the device must stay gone";

    // Once the unit serves again, a new open reaches it.
    ASSERT_TRUE(sim->control("reappear"));
    ASSERT_EQ(sim->open(port), 0) << port.lastErrorReason();
    EXPECT_EQ(exchange(port, "VER\r"), "2.31\r");
}

TEST_F(ComPortTest, ASecondOpenerLeavesTheFirstOnesLineAlone) {
    WinSerialPort second;
    const int rc = second.open(sim->port().c_str(), 115200, SerXInterface::ParityNone, "");
    if (rc != 0) {
        // Windows: the port is held, the second opener is told so.
        EXPECT_EQ(rc, WinSerialPort::PortBusy);
        EXPECT_EQ(second.lastErrorReason(), WinSerialPort::busyReason);
    } else {
        // Wine ignores the sharing mode of a COM port and lets the second opener in; under
        // wine this test proves only that the first opener's line stays as it was. The refusal
        // itself is shown on a held file (WinSerialPortOpenTest.AHeldDeviceIsBusyForASecondOpener).
        RecordProperty("second_opener", "let in (wine does not keep a COM port exclusive)");
        second.close();
    }
    EXPECT_EQ(exchange(port, "VER\r"), "2.31\r");
}

TEST_F(ComPortTest, NamesAsUsersWriteThemAndAsTheSystemDoesOpenTheSamePort) {
    const std::string name = sim->port();
    for (const std::string& other : {std::string("\\\\.\\") + name, std::string("com") + name.substr(3)}) {
        WinSerialPort again;
        port.close();
        ASSERT_EQ(sim->open(again, other), 0) << other << ": " << again.lastErrorReason();
        EXPECT_EQ(again.portName(), other);
        EXPECT_EQ(exchange(again, "VER\r"), "2.31\r") << other;
    }
}

TEST_F(ComPortTest, APortThatIsNotThereSaysSoInTheSystemsWords) {
    WinSerialPort missing;
    EXPECT_EQ(missing.open("COM199", 115200, SerXInterface::ParityNone, ""), WinSerialPort::OpenFailed);
    EXPECT_EQ(missing.lastErrorReason(), WinSystem::message(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(missing.lastErrorReason(), WinSerialPort::describe(WinSerialPort::OpenFailed));
    EXPECT_FALSE(missing.isOpen());
}

// ---------------------------------------------------------------------------------------------
// The TCP connection

class TcpPortTest : public LinkFixture, public ::testing::Test {
protected:
    void SetUp() override { link(Transport::Tcp); }
};

TEST_F(TcpPortTest, ADroppedConnectionIsGoneNotSilent) {
    EXPECT_EQ(exchange(port, "VER\r"), "2.31\r");
    ASSERT_TRUE(sim->control("drop"));
    expectGoneAtOnce(port);
    char c = 0;
    unsigned long n = 7;
    EXPECT_EQ(port.read(&c, 1, n, 3000), WinSerialPort::Disconnected);

    // The server still listens: the next open connects again.
    ASSERT_EQ(sim->open(port), 0) << port.lastErrorReason();
    EXPECT_EQ(exchange(port, "VER\r"), "2.31\r");
}

TEST_F(TcpPortTest, ASecondConnectionIsClosedByTheServerAndTheFirstKeepsTheUnit) {
    // A network serial server takes one driver at a time: the second is let in by TCP and closed
    // at once, which its first read tells.
    WinSerialPort second;
    ASSERT_EQ(sim->open(second), 0) << second.lastErrorReason();
    char c = 0;
    unsigned long n = 0;
    EXPECT_EQ(second.read(&c, 1, n, 3000), WinSerialPort::Disconnected);
    EXPECT_EQ(exchange(port, "VER\r"), "2.31\r");
}

TEST_F(TcpPortTest, ARefusedConnectionAndANameThatIsNoAddressSaySo) {
    WinsockSession winsock;
    ASSERT_EQ(winsock.error(), 0);
    // Bound and not listening: a port that is sure to refuse.
    const SOCKET held = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(held, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    int size = sizeof address;
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string refusing = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    WinSerialPort other;
    EXPECT_EQ(other.open(refusing.c_str(), 115200, SerXInterface::ParityNone, ""), WinSerialPort::OpenFailed);
    EXPECT_EQ(other.lastErrorReason(), WinSystem::message(WSAECONNREFUSED));
    ::closesocket(held);

    EXPECT_EQ(other.open("tcp://127.0.0.1:0", 115200, SerXInterface::ParityNone, ""), WinSerialPort::InvalidAddress);
    EXPECT_EQ(other.lastErrorReason(), TcpEndpoint::addressForm);
    EXPECT_FALSE(other.isOpen());
}

}  // namespace
