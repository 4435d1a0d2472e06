// A tty open that fails after the port marked the tty exclusive must lift the mark again: the
// mark belongs to the tty, not to our descriptor, and outlives it while the other end of a
// pseudo-terminal (or a USB adapter) stays. The failure is made by failing the line settings
// once, through a stand-in for the C library's tcsetattr.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "hostkit/posixserialport.h"
#include "tests/hostkit/ptypair.h"

namespace {

std::atomic<bool> failNextLineSettings{false};

// Fails the next tcsetattr of this process while it lives.
class LineSettingsFault {
public:
    LineSettingsFault() { failNextLineSettings = true; }
    ~LineSettingsFault() { failNextLineSettings = false; }
    LineSettingsFault(const LineSettingsFault&) = delete;
    LineSettingsFault& operator=(const LineSettingsFault&) = delete;
    bool struck() const { return !failNextLineSettings; }
};

// What opening `path` gives a user who is not root: 0, or the errno of the refusal.
int openAsNobody(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t nogroup = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(65534) != 0) ::_exit(255);
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

extern "C" int tcsetattr(int fd, int actions, const struct termios* settings) noexcept {
    using Real = int (*)(int, int, const struct termios*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "tcsetattr"));
    if (failNextLineSettings.exchange(false)) {
        errno = EIO;
        return -1;
    }
    return real(fd, actions, settings);
}

namespace {

TEST(SerialExclusiveFailureTest, AConfigureFailureAfterTheExclusiveMarkLeavesTheTtyFreeForOthers) {
    PtyPair pty;
    {
        LineSettingsFault fault;
        PosixSerialPort port;
        ASSERT_EQ(port.open(pty.slavePath().c_str(), 115200, SerXInterface::ParityNone, ""),
                  PosixSerialPort::ConfigureFailed);
        ASSERT_TRUE(fault.struck());
        EXPECT_FALSE(port.isOpen());
    }

    // The tty itself says whether it is still marked (root may open a marked tty to ask).
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int marked = -1;
    // An emulator that does not pass this query on (qemu's user mode answers ENOSYS) leaves the
    // second check below to tell.
    const bool asked = ::ioctl(fd, TIOCGEXCL, &marked) == 0;
    ASSERT_TRUE(asked || errno == ENOSYS || errno == ENOTTY || errno == EINVAL) << std::strerror(errno);
    ::close(fd);
    if (asked) {
        EXPECT_EQ(marked, 0) << "the failed open left the tty exclusive";
    }

    // And a user who is not root, whom the mark would keep out, gets the port.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0666), 0);
        EXPECT_EQ(openAsNobody(pty.slavePath()), 0);
    } else {
        PosixSerialPort next;
        EXPECT_EQ(next.open(pty.slavePath().c_str(), 115200, SerXInterface::ParityNone, ""), 0)
            << next.lastErrorReason();
    }
}

}  // namespace
