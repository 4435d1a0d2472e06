#include "hostkit/posixserialport.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "hostkit/serialoptions.h"

namespace {

struct BaudEntry {
    unsigned long rate;
    speed_t speed;
};

// The rates a USB serial adapter is commonly asked for; anything else is refused rather than
// silently run at some other speed.
constexpr BaudEntry baudRates[] = {
    {300, B300},       {600, B600},     {1200, B1200},   {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

bool speedFor(unsigned long rate, speed_t& speed) {
    for (const BaudEntry& entry : baudRates) {
        if (entry.rate == rate) {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}

// Parity bits of c_cflag for `parity`; false for a parity this system cannot set.
bool parityFlags(SerXInterface::Parity parity, tcflag_t& flags) {
    switch (parity) {
        case SerXInterface::ParityNone: flags = 0; return true;
        case SerXInterface::ParityOdd: flags = PARENB | PARODD; return true;
        case SerXInterface::ParityEven: flags = PARENB; return true;
#ifdef CMSPAR
        case SerXInterface::ParityMark: flags = PARENB | PARODD | CMSPAR; return true;
        case SerXInterface::ParitySpace: flags = PARENB | CMSPAR; return true;
#endif
        default: return false;
    }
}

}  // namespace

PosixSerialPort::~PosixSerialPort() { close(); }

int PosixSerialPort::openDevice(const char* portName, unsigned long baudRate, Parity parity, const char* settings) {
    termios tio{};
    if (const int refused = makeLineSettings(tio, baudRate, parity, tio); refused != NoError)
        return openFailed(portName, refused, describe(refused));

    // O_NONBLOCK: opening a device whose carrier line is down does not hang. Reads block on
    // this descriptor later, once the line's own wait is set.
    const int fd = ::open(portName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EBUSY: another program holds the tty exclusively.
        return openFailed(portName, errno == EBUSY ? PortBusy : OpenFailed,
                          errno == EBUSY ? busyReason : std::strerror(errno));
    }
    int writeFd = -1;
    bool exclusive = false;
    auto fail = [&](int code, const char* reason) {
        // The exclusive mark outlives our descriptors (see close()): a failed open must lift
        // it, or the port would stay locked to everybody until the device goes away.
        if (exclusive) ::ioctl(fd, TIOCNXCL);
        if (writeFd >= 0) ::close(writeFd);
        ::close(fd);
        return openFailed(portName, code, reason);
    };
    if (!::isatty(fd)) return fail(NotATty, "not a terminal device");
    // The lock first: a second opener must not even touch the line settings of the first.
    // A file system without advisory locks (ENOLCK) leaves TIOCEXCL alone to keep others out.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return fail(PortBusy, busyReason);
    // Writes go through a second, non-blocking description of the same device, opened before
    // the tty turns exclusive.
    writeFd = ::open(portName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (writeFd < 0) return fail(OpenFailed, std::strerror(errno));
    exclusive = ::ioctl(fd, TIOCEXCL) == 0;

    termios current{};
    if (::tcgetattr(fd, &current) != 0 || makeLineSettings(current, baudRate, parity, tio) != NoError ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return fail(ConfigureFailed, std::strerror(errno));
    }
    const int dtr = SerialOptions::dtrRequest(settings);
    if (dtr >= 0) {
        int bits = TIOCM_DTR;
        if (::ioctl(fd, dtr == 1 ? TIOCMBIS : TIOCMBIC, &bits) != 0 && errno != ENOTTY && errno != EINVAL) {
            // A pseudo-terminal has no modem lines and says so with ENOTTY or EINVAL; anything
            // else is a real device refusing.
            return fail(ConfigureFailed, std::strerror(errno));
        }
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(ConfigureFailed, std::strerror(errno));

    line.attachTty(fd, writeFd, tio);
    wireTrace.event("open %s at %lu baud", portName, baudRate);
    return NoError;
}

void PosixSerialPort::releaseDevice() {
    // Exclusive use is a mark on the tty itself, which outlives our descriptor while the other
    // side of a pseudo-terminal stays open: lift it, or nobody could open it again.
    if (line.isTty()) ::ioctl(line.fd(), TIOCNXCL);
}

int PosixSerialPort::makeLineSettings(const termios& current, unsigned long baudRate, Parity parity,
                                      termios& settings) {
    speed_t speed = B0;
    if (!speedFor(baudRate, speed)) return UnsupportedBaudRate;
    tcflag_t parityBits = 0;
    if (!parityFlags(parity, parityBits)) return UnsupportedParity;

    termios tio = current;
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
#ifdef CMSPAR
    tio.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    tio.c_cflag |= CS8 | CLOCAL | CREAD | parityBits;
    if (parityBits != 0) tio.c_iflag |= INPCK;
    // A read waits for the first byte. The line I/O sets its own per-byte wait (VMIN 0, VTIME)
    // before its first read, and asks the line whether it hung up when a read comes back empty.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return UnsupportedBaudRate;
    settings = tio;
    return NoError;
}
