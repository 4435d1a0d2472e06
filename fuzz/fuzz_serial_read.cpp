// The serial service's read path (its line I/O) over a real descriptor pair: a pseudo-terminal
// or a socket pair, the first input byte chooses (bit 0), and whether the wire trace is on
// (bit 1). The rest is a script of what the device sends and what the reader does:
//   0x00-0x3f  the device sends the next (op + 1) input bytes
//   0x40-0x7f  a read of 1 + (op & 0x1f) bytes at most, waiting 100 ms a byte (the line's own
//              wait on a tty) when bit 5 is clear, else 7 ms (polled)
//   0x80-0xbf  a purge
//   0xc0-0xff  bytesWaiting() is checked against what is unread
// The reader must hand over exactly the bytes sent, in order, minus what a purge dropped; and
// once the device goes away, what is left and then Disconnected, for good.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "fuzz/fuzzcheck.h"
#include "hostkit/lineio.h"
#include "hostkit/wiretrace.h"

namespace {

constexpr std::size_t mostUnread = 2048;

// The device's end and ours, made fresh for every input.
class Line {
public:
    Line(bool socketPair, LineIO& io) : isTerminal(!socketPair) {
        if (socketPair) {
            int fds[2];
            FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
            device = fds[0];
            io.attachSocket(fds[1]);
            return;
        }
        device = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        FUZZ_CHECK(device >= 0 && ::grantpt(device) == 0 && ::unlockpt(device) == 0);
        char name[128] = {};
        FUZZ_CHECK(::ptsname_r(device, name, sizeof name) == 0);
        termios tio{};
        ::tcgetattr(device, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(device, TCSANOW, &tio);
        const int readFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        const int writeFd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        FUZZ_CHECK(readFd >= 0 && writeFd >= 0);
        ::tcgetattr(readFd, &tio);
        ::cfmakeraw(&tio);
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        ::tcsetattr(readFd, TCSANOW, &tio);
        io.attachTty(readFd, writeFd, tio);
    }
    ~Line() { unplug(); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool tty() const { return isTerminal; }
    void send(const std::uint8_t* bytes, std::size_t length) {
        FUZZ_CHECK(::write(device, bytes, length) == static_cast<ssize_t>(length));
    }
    void unplug() {
        if (device >= 0) ::close(device);
        device = -1;
    }

private:
    bool isTerminal;
    int device = -1;
};

// A pseudo-terminal hands bytes over a moment after they were written; the model needs them
// to have arrived before it says what a read or purge must see.
void waitUntilArrived(const LineIO& io, std::size_t unread) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (io.bytesWaiting() < unread) {
        FUZZ_CHECK(std::chrono::steady_clock::now() < deadline);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// The script's steps, with what the device has sent and how much of it the reader has taken
// (read, or dropped by a purge): every step checks the reader against that.
class Traffic {
public:
    Traffic(Line& wire, LineIO& reader) : line(wire), io(reader) {}

    void deviceSends(const std::uint8_t* bytes, std::size_t length) {
        // Within what a pseudo-terminal buffers, so the device never blocks on a reader that is
        // not reading.
        if (unread() + length > mostUnread) return;
        line.send(bytes, length);
        sent.append(reinterpret_cast<const char*>(bytes), length);
    }

    // A read of at most `most` bytes, each waited for `waitMs`.
    void read(std::size_t most, unsigned long waitMs) {
        // Never more than has been sent, so a read ends at once rather than on its wait.
        const std::size_t count = std::min(most, unread());
        if (count == 0) return;
        arrive();
        char buffer[32];
        unsigned long got = 99;
        FUZZ_CHECK(io.read(buffer, count, got, waitMs) == 0);
        FUZZ_CHECK(got == count);
        FUZZ_CHECK(std::memcmp(buffer, sent.data() + taken, count) == 0);
        taken += count;
    }

    void purge() {
        arrive();
        FUZZ_CHECK(io.purge() == 0);
        taken = sent.size();
        FUZZ_CHECK(io.bytesWaiting() == 0);
    }

    void checkWaiting() {
        arrive();
        FUZZ_CHECK(io.bytesWaiting() == unread());
    }

    // The device goes: what it sent is still handed over, then the line says it is gone, for good.
    void deviceGoes() {
        line.unplug();
        std::string rest;
        int rc = 0;
        for (;;) {
            char buffer[64];
            unsigned long got = 0;
            rc = io.read(buffer, sizeof buffer, got, 1000);
            rest.append(buffer, got);
            if (rc != 0 || got == 0) break;
        }
        FUZZ_CHECK(rc == SerialCodes::Disconnected);
        // A pseudo-terminal drops what its master side had not yet delivered when it closed.
        if (!line.tty()) FUZZ_CHECK(rest == sent.substr(taken));
        FUZZ_CHECK(sent.compare(taken, rest.size(), rest) == 0);
        char byte = 0;
        unsigned long got = 7;
        FUZZ_CHECK(io.read(&byte, 1, got, 100) == SerialCodes::Disconnected && got == 0);
        FUZZ_CHECK(io.write("V\r", 2, got) == SerialCodes::Disconnected);
    }

private:
    std::size_t unread() const { return sent.size() - taken; }
    void arrive() const {
        if (line.tty()) waitUntilArrived(io, unread());
    }

    Line& line;
    LineIO& io;
    std::string sent;
    std::size_t taken = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::FILE* traceOut = (data[0] & 2) ? std::fopen("/dev/null", "w") : nullptr;
    WireTrace trace;
    trace.setOutput(traceOut);
    {
        LineIO io(trace);
        Line line((data[0] & 1) != 0, io);
        Traffic traffic(line, io);
        std::size_t at = 1;
        while (at < size) {
            const std::uint8_t op = data[at++];
            if (op < 0x40) {
                const std::size_t length = std::min<std::size_t>(op + 1u, size - at);
                traffic.deviceSends(data + at, length);
                at += length;
            } else if (op < 0x80) {
                traffic.read(1u + (op & 0x1f), (op & 0x20) ? 7 : 100);
            } else if (op < 0xc0) {
                traffic.purge();
            } else {
                traffic.checkWaiting();
            }
        }
        traffic.deviceGoes();
    }
    if (traceOut != nullptr) std::fclose(traceOut);
    return 0;
}
