#include "bench/ptyresponder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A full extended state report: 18 fields, 61 characters before the CR.
constexpr const char fullReport[] = "123.4\t0\t1\t0\t0\t1\t12450\t0\t87\t3\t1\t0\t2\t12.61\t-0.125\t359.97\t0\t4096\r";
constexpr const char overlongAngleReply[] = "123.4000000000000000000000000000000000000\r";
// Sent on the control descriptor: no unit command starts with ESC.
constexpr char quit[] = "\x1b\r";

struct Answer {
    const char* command;
    const char* reply;
};

constexpr Answer answers[] = {
    {"VER\r", "2.31\r"},    {"BBOND 1\r", "A\r"}, {"BBOND\r", "1\r"},    {"SHUTTER\r", "1\r"},
    {"ANGLE\r", "123.4\r"}, {"MSTATE\r", "0\r"},  {"GO 123.4\r", "A\r"}, {"V\r", fullReport},
};

void fail(const char* what) {
    std::fprintf(stderr, "pty responder: %s: %s\n", what, std::strerror(errno));
    std::abort();
}

void writeAll(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("write");
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

timespec plus(timespec t, double seconds) {
    const long ns = static_cast<long>(seconds * 1e9);
    t.tv_nsec += ns % 1000000000L;
    t.tv_sec += ns / 1000000000L + t.tv_nsec / 1000000000L;
    t.tv_nsec %= 1000000000L;
    return t;
}

void sleepUntil(const timespec& when) {
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
}

}  // namespace

void makeRaw(int fd) {
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
}

const char* PtyResponder::replyTo(const char* command, std::size_t length, bool overlongAngle) {
    for (const Answer& a : answers) {
        if (std::strlen(a.command) == length && std::memcmp(a.command, command, length) == 0) {
            if (overlongAngle && std::strcmp(a.command, "ANGLE\r") == 0) return overlongAngleReply;
            return a.reply;
        }
    }
    return "A\r";
}

PtyResponder::PtyResponder(Options setup) : options(setup) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        fail("cannot make a pseudo-terminal");
    }
    devicePath = name;
    makeRaw(master);
    control = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (control < 0) fail("cannot open the pseudo-terminal's device side");
    makeRaw(control);
    thread = std::thread([this] { serve(); });
}

PtyResponder::~PtyResponder() {
    writeAll(control, quit, sizeof quit - 1);
    thread.join();
    ::close(control);
    ::close(master);
}

void PtyResponder::serve() {
    // The default 50 us timer slack would be more than half a byte time.
    if (options.paced) ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    char line[256];
    std::size_t have = 0;
    for (;;) {
        const ssize_t n = ::read(master, line + have, sizeof line - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("read");
        have += static_cast<std::size_t>(n);
        // A client's purge may leave no trace here; a command is whatever ends in CR.
        std::size_t start = 0;
        for (std::size_t i = 0; i < have; ++i) {
            if (line[i] != '\r') continue;
            const std::size_t length = i + 1 - start;
            if (length == sizeof quit - 1 && std::memcmp(line + start, quit, length) == 0) return;
            answer(replyTo(line + start, length, options.overlongAngle), length);
            commandsAnswered.fetch_add(1, std::memory_order_relaxed);
            start = i + 1;
        }
        std::memmove(line, line + start, have - start);
        have -= start;
        if (have == sizeof line) have = 0;  // a run without CR: nothing a unit would answer
    }
}

void PtyResponder::answer(const char* reply, std::size_t commandLength) {
    const std::size_t length = std::strlen(reply);
    if (!options.paced) {
        writeAll(master, reply, length);
        return;
    }
    // The whole command came at once on the pty; on the wire it would have taken one byte time
    // a byte to come in, and each reply byte takes one more to go out.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const timespec start = plus(now, static_cast<double>(commandLength) * byteWireSeconds);
    for (std::size_t i = 0; i < length; ++i) {
        sleepUntil(plus(start, static_cast<double>(i + 1) * byteWireSeconds));
        writeAll(master, reply + i, 1);
    }
}
