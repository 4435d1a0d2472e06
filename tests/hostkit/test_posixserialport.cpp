/*
 * Drives PosixSerialPort over pseudo-terminals: the port opens the slave path as a host would, and
 * the test plays the device on the master side. The fixture tests cover transfer, time-outs,
 * purging, reopening and a device that disappears. The line settings are checked both as a plain
 * termios translation and as read back from a live line. The remaining tests cover refused opens,
 * calls on a closed port and the wire trace. Where a result depends on bytes having arrived, a
 * test waits for them before it purges or reads.
 */
#include "hostkit/posixserialport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "hostkit/serialport.h"
#include "tests/hostkit/lineends.h"
#include "tests/hostkit/portchecks.h"
#include "tests/hostkit/ptypair.h"

namespace {

static_assert(std::is_same_v<SerialPort, PosixSerialPort>, "a front end built for POSIX holds this port");

const unsigned long baud = 115200;
const SerXInterface::Parity noParity = SerXInterface::ParityNone;

// The count includes the descriptor the directory iterator itself holds, so only the difference
// between two calls means anything.
int openFdCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(port.open(pty.slavePath().c_str(), baud, noParity, "-DTR_CONTROL 1"), 0); }

    // Declared before the port, so the pty exists when SetUp asks for its path and is destroyed
    // after the port.
    PtyPair pty;
    PosixSerialPort port;
};

TEST_F(SerialPortTest, BytesTravelBothWaysExactly) {
    // CR, LF, NUL and high bytes must come out as they went in: no CR/LF translation, no
    // stripping of the eighth bit, no flow-control characters eaten.
    const std::string out("GO 123.4\r\n\t\x00\x11\x13\xff", 15);
    // The strings are built with explicit lengths, 15 here and 8 below, because each holds a NUL
    // that would otherwise end it early.
    unsigned long written = 0;
    ASSERT_EQ(port.write(out.data(), out.size(), written), 0);
    EXPECT_EQ(written, out.size());
    EXPECT_EQ(pty.receive(out.size()), out);

    const std::string in("A\r\n\x00\x11\x13\xfe\r", 8);
    pty.send(in);
    std::string got;
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = 0;
        unsigned long n = 0;
        ASSERT_EQ(port.read(&c, 1, n, 2000), 0);
        ASSERT_EQ(n, 1u) << "byte " << i;
        got += c;
    }
    EXPECT_EQ(got, in);
}

TEST_F(SerialPortTest, MultiByteReadCollectsAcrossSeparateArrivals) {
    pty.send("12");
    // The read asks for five bytes and finds at most two at first, so it has to keep waiting
    // across the 20 ms gap instead of returning with "12".
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pty.send("345");
    });
    char buffer[8] = {};
    unsigned long n = 0;
    // A failed ASSERT here would return with the thread still joinable, which ends the program;
    // EXPECT lets the join below run.
    EXPECT_EQ(port.read(buffer, 5, n, 1000), 0);
    late.join();
    EXPECT_EQ(std::string(buffer, n), "12345");
}

TEST_F(SerialPortTest, ReadTimeOutReportsTheBytesThatCame) {
    // The odd starting values show what the call touches: on a time-out the count must be set to 0
    // and the buffer left alone. Running out of time is a success code with a short count, not an
    // error.
    char c = 'x';
    unsigned long n = 99;
    EXPECT_EQ(port.read(&c, 1, n, 50), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(c, 'x');

    pty.send("AB");
    char buffer[8] = {};
    EXPECT_EQ(port.read(buffer, 5, n, 50), 0);
    EXPECT_EQ(std::string(buffer, n), "AB");
}

TEST_F(SerialPortTest, PurgeDropsInputWaitingInTheDeviceAndReadAhead) {
    pty.send("STALE\r");
    // All six bytes must have arrived before the purge, or a late one would turn up afterwards and
    // look like a purge failure.
    ASSERT_TRUE(waitForInput(port, 6));
    expectPurgeLeavesNothingToRead(port, 50, "a byte from before the purge was read");
    char c = 0;
    unsigned long n = 0;

    // One byte taken leaves the rest of the run in our own read-ahead; the purge must drop it too.
    pty.send("AB\r");
    ASSERT_TRUE(waitForInput(port, 3));
    ASSERT_EQ(port.read(&c, 1, n, 1000), 0);
    ASSERT_EQ(c, 'A');
    EXPECT_EQ(port.purge(), 0);
    // Had "B\r" survived the purge, the next line read would be "B\r" and not "C\r".
    pty.send("C\r");
    EXPECT_EQ(readLine(port), "C\r");
}

TEST_F(SerialPortTest, ReopeningClosesTheOldPortFirst) {
    PtyPair other;
    // Taken after the second pty exists, so its descriptors are in both counts. Reopening closes
    // one descriptor and opens one, which leaves the total unchanged.
    const int before = openFdCount();
    ASSERT_EQ(port.open(other.slavePath().c_str(), baud, noParity, ""), 0);
    EXPECT_EQ(openFdCount(), before) << "the old descriptor leaked";
    EXPECT_EQ(port.portName(), other.slavePath());

    // The first device sees its line hang up; bytes now go to the second one only.
    pollfd pfd{pty.master(), POLLIN, 0};
    // POLLHUP is reported without being asked for; the master gets it once the last descriptor on
    // the slave side is closed.
    ASSERT_EQ(::poll(&pfd, 1, 1000), 1);
    EXPECT_NE(pfd.revents & POLLHUP, 0);
    unsigned long written = 0;
    ASSERT_EQ(port.write("VER\r", 4, written), 0);
    EXPECT_EQ(other.receive(4), "VER\r");
}

TEST_F(SerialPortTest, VanishingDeviceGivesAnErrorNotATimeOut) {
    // One good exchange first shows that the link worked, so the later error comes from the closed
    // master.
    pty.send("A\r");
    EXPECT_EQ(readLine(port), "A\r");
    pty.closeMaster();

    char c = 0;
    unsigned long n = 7;
    // A time-out here would answer 0 after the full wait; a vanished device must say so at once.
    EXPECT_EQ(port.read(&c, 1, n, 3000), PosixSerialPort::Disconnected);
    EXPECT_EQ(n, 0u);
    unsigned long written = 7;
    EXPECT_NE(port.write("VER\r", 4, written), 0);
    EXPECT_EQ(port.read(&c, 1, n, 3000), PosixSerialPort::Disconnected) << "the error must last";
    // Losing the device leaves the port open in its own eyes; the caller still has to close it,
    // and that must succeed.
    EXPECT_EQ(port.close(), 0);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortTest, LargeWriteSurvivesAFullDeviceBuffer) {
    // Far more than a pty buffers: the write meets EAGAIN and partial writes and must still
    // deliver every byte in order while the device reads at its own pace.
    std::string block(std::size_t{256} * 1024, '\0');
    // i * 7 alone repeats every 256 bytes, so two swapped blocks of that size would go unnoticed.
    // The second term shifts the pattern: byte 0 is 0, while byte 256 is 1792 + 1, stored as 1.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + i / 251);
    std::string received;
    // The pause lets the writer fill the buffer before anything is drained. The string belongs to
    // this thread until the join, and the main thread reads it only after that.
    std::thread device([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        received = pty.receive(block.size(), 5000);
    });
    unsigned long written = 0;
    EXPECT_EQ(port.write(block.data(), block.size(), written), 0);
    device.join();
    EXPECT_EQ(written, block.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 256 KiB.
    EXPECT_TRUE(received == block) << "received " << received.size() << " bytes, not the block sent";
}

// parityBits is the exact value expected under the mask PARENB | PARODD | CMSPAR; zero also means
// that input parity checking must be off.
struct LineSettingsCase {
    SerXInterface::Parity parity;
    tcflag_t parityBits;
};

class SerialLineSettingsTest : public ::testing::TestWithParam<LineSettingsCase> {};

void expectRaw8N1(const termios& tio) {
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B115200));
    // The character size is a field of several bits, so it is masked and compared whole; testing
    // for CS8 bits alone would not be exact.
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
}

TEST_P(SerialLineSettingsTest, CookedSettingsBecomeRaw8BitsOneStopBitWithTheAskedParity) {
    // Start from everything a line might have been left with by another program.
    termios cooked{};
    // CSTOPB, IXON and others set here must be gone afterwards, while CLOCAL and CREAD are missing
    // and must appear. A translation that only adds or only clears flags therefore fails.
    cooked.c_iflag = ICRNL | INLCR | IXON | IXOFF | ISTRIP | INPCK;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_cflag = CS7 | CSTOPB | CRTSCTS | PARENB | PARODD | CMSPAR;
    cooked.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    ::cfsetispeed(&cooked, B9600);
    ::cfsetospeed(&cooked, B9600);

    termios tio{};
    ASSERT_EQ(PosixSerialPort::makeLineSettings(cooked, 115200, GetParam().parity, tio), 0);
    expectRaw8N1(tio);
    // Comparing the whole mask catches leftovers: for even parity, PARODD and CMSPAR from the
    // cooked settings must be cleared, leaving PARENB alone.
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), GetParam().parityBits);
    EXPECT_EQ((tio.c_iflag & INPCK) != 0, GetParam().parityBits != 0) << "parity checked only when parity is on";
    // With VMIN 1 and VTIME 0 one byte satisfies a read and the line keeps no timer of its own.
    EXPECT_EQ(tio.c_cc[VMIN], 1);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

// CMSPAR turns the odd and even choice into a fixed parity bit: with PARODD it is mark, without it
// space.
INSTANTIATE_TEST_SUITE_P(Parities, SerialLineSettingsTest,
                         ::testing::Values(LineSettingsCase{SerXInterface::ParityNone, 0},
                                           LineSettingsCase{SerXInterface::ParityOdd, PARENB | PARODD},
                                           LineSettingsCase{SerXInterface::ParityEven, PARENB},
                                           LineSettingsCase{SerXInterface::ParityMark, PARENB | PARODD | CMSPAR},
                                           LineSettingsCase{SerXInterface::ParitySpace, PARENB | CMSPAR}));

TEST(SerialLineSettingsRatesTest, CommonRatesMapAndOthersAreRefused) {
    const termios blank{};
    termios tio{};
    const std::vector<std::pair<unsigned long, speed_t>> rates = {{1200, B1200},    {9600, B9600},   {19200, B19200},
                                                                  {38400, B38400},  {57600, B57600}, {115200, B115200},
                                                                  {230400, B230400}};
    for (const auto& [rate, speed] : rates) {
        ASSERT_EQ(PosixSerialPort::makeLineSettings(blank, rate, SerXInterface::ParityNone, tio), 0) << rate;
        EXPECT_EQ(::cfgetospeed(&tio), speed) << rate;
    }
    // 115201 shows that a near miss is refused and not rounded to 115200. Zero needs refusing too,
    // since B0 means hang up in termios.
    for (unsigned long rate : {0UL, 110UL, 12345UL, 115201UL}) {
        EXPECT_EQ(PosixSerialPort::makeLineSettings(blank, rate, SerXInterface::ParityNone, tio),
                  PosixSerialPort::UnsupportedBaudRate)
            << rate;
    }
}

TEST(SerialLineSettingsRatesTest, TheDeviceSideSeesARawLine) {
    PtyPair pty;
    // Opened first: once the port holds the line, nobody but root may open it.
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    PosixSerialPort port;
    ASSERT_EQ(port.open(pty.slavePath().c_str(), baud, noParity, "-DTR_CONTROL 1"), 0);
    termios tio{};
    // Terminal settings belong to the device and not to a descriptor, so this earlier descriptor
    // sees what the port has set.
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    ::close(fd);
    expectRaw8N1(tio);
}

TEST(SerialPortOpenTest, FailuresGiveDistinctCodesAndLeaveThePortClosed) {
    PtyPair pty;
    const std::filesystem::path plainFile = std::filesystem::temp_directory_path() / "zorvi-not-a-tty.txt";
    std::FILE* f = std::fopen(plainFile.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    // The last two cases name the working pty, so only the rate or the parity can be the reason
    // for refusal. The plain file has to exist until the loop is done.
    const std::vector<OpenRefusal> cases = {
        {"missing path", "/dev/zorvi-no-such-port", baud, noParity, PosixSerialPort::OpenFailed},
        {"character device that is no tty", "/dev/null", baud, noParity, PosixSerialPort::NotATty},
        {"plain file", plainFile.string(), baud, noParity, PosixSerialPort::NotATty},
        {"unsupported rate", pty.slavePath(), 12345, noParity, PosixSerialPort::UnsupportedBaudRate},
        {"unknown parity", pty.slavePath(), baud, static_cast<SerXInterface::Parity>(9),
         PosixSerialPort::UnsupportedParity},
    };
    for (const OpenRefusal& c : cases) {
        PosixSerialPort port;
        // Open a good port first: a failed open must not leave the old one in use either.
        ASSERT_EQ(port.open(pty.slavePath().c_str(), baud, noParity, ""), 0);
        expectOpenRefused(port, c);
    }
    std::filesystem::remove(plainFile);

    PosixSerialPort port;
    EXPECT_EQ(port.open(nullptr, baud, noParity, ""), PosixSerialPort::InvalidArgument);
}

TEST(SerialPortOpenTest, EveryOperationOnAClosedPortAnswersNotOpen) {
    PosixSerialPort port;
    expectEveryOperationAnswersNotOpen(port);
}

TEST(SerialPortTraceTest, EscapesControlAndHighBytes) {
    // The backslash is doubled to keep the output unambiguous: a line feed becomes \n, while a
    // real backslash followed by n becomes \\n. Bytes from 0x80 up must give two hex digits even
    // where char is signed.
    const std::string bytes("GO 123.4\r\n\t\\\x00\x1b\x7f\x80\xff", 17);
    EXPECT_EQ(PosixSerialPort::escapeBytes(bytes.data(), bytes.size()),
              "GO 123.4\\r\\n\\t\\\\\\x00\\x1B\\x7F\\x80\\xFF");
}

TEST(SerialPortTraceTest, TracesEveryWriteAndReceivedRunWithATimeStamp) {
    char* text = nullptr;
    std::size_t size = 0;
    // The stream owns the buffer while open; text and size are dependable only after a flush or
    // close, and the caller frees the buffer.
    std::FILE* trace = ::open_memstream(&text, &size);
    ASSERT_NE(trace, nullptr);
    {
        // The inner block destroys the port before the stream it was given is closed.
        PtyPair pty;
        PosixSerialPort port;
        port.setTrace(trace);
        ASSERT_EQ(port.open(pty.slavePath().c_str(), baud, noParity, "-DTR_CONTROL 1"), 0);
        unsigned long written = 0;
        ASSERT_EQ(port.write("GO 123.4\r", 9, written), 0);
        pty.send("A\r");
        // Waiting for both bytes lets them be received as one run; split arrivals could be traced
        // as two lines and miss the pattern below.
        ASSERT_TRUE(waitForInput(port, 2));
        EXPECT_EQ(readLine(port), "A\r");
        port.setTrace(nullptr);
        ASSERT_EQ(port.write("VER\r", 4, written), 0);
    }
    std::fclose(trace);
    const std::string lines(text, size);
    std::free(text);

    const std::string stamp = R"(\d\d:\d\d:\d\d\.\d{6} )";
    // The pattern wants a stamp at the start of a line, then the carriage return as the two
    // characters \r, then a real line end.
    EXPECT_TRUE(std::regex_search(lines, std::regex("(^|\n)" + stamp + R"(> GO 123\.4\\r\n)"))) << lines;
    EXPECT_TRUE(std::regex_search(lines, std::regex("(^|\n)" + stamp + R"(< A\\r\n)"))) << lines;
    EXPECT_EQ(lines.find("VER"), std::string::npos) << "traced after the trace was turned off";
}

TEST(SerialPortTraceTest, EnvironmentVariableTurnsTheTraceOnAtConstruction) {
    const char* saved = std::getenv("ZORVI_WIRE_TRACE");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    const std::string savedValue = saved != nullptr ? saved : "";
    ::setenv("ZORVI_WIRE_TRACE", "1", 1);
    PosixSerialPort traced;
    ::setenv("ZORVI_WIRE_TRACE", "0", 1);
    PosixSerialPort notTraced;
    ::unsetenv("ZORVI_WIRE_TRACE");
    PosixSerialPort unset;
    // The variable is unset at this point, so nothing needs restoring if it was not set before.
    // This runs ahead of the checks, so a failed one cannot skip it.
    if (saved != nullptr) ::setenv("ZORVI_WIRE_TRACE", savedValue.c_str(), 1);

    // The variable has changed since this port was built, yet the trace stays on: the choice is
    // made at construction.
    EXPECT_EQ(traced.trace(), stderr);
    EXPECT_EQ(notTraced.trace(), nullptr);
    EXPECT_EQ(unset.trace(), nullptr);
}

}  // namespace
