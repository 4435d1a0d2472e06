#include "posixserialport.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct BaudEntry {
    unsigned long rate;
    speed_t speed;
};

// The rates a USB serial adapter is commonly asked for; anything else is refused rather than
// silently run at some other speed.
constexpr BaudEntry kBaudRates[] = {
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
    for (const BaudEntry& entry : kBaudRates) {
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

// -1 when `settings` says nothing about DTR, else the asked level (0 or 1).
int dtrRequest(const char* settings) {
    if (settings == nullptr) return -1;
    std::istringstream words{std::string(settings)};
    std::string word;
    int request = -1;
    while (words >> word) {
        if (word != "-DTR_CONTROL") continue;
        std::string value;
        if (!(words >> value)) break;
        if (value == "1")
            request = 1;
        else if (value == "0")
            request = 0;
    }
    return request;
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// No byte came within the time-out; internal only, the caller turns it into a short count.
constexpr int kTimedOut = -1;

}  // namespace

PosixSerialPort::PosixSerialPort() {
    const char* wireTrace = std::getenv("ZORVI_WIRE_TRACE");
    if (wireTrace != nullptr && std::strcmp(wireTrace, "1") == 0) trace_ = stderr;
}

PosixSerialPort::~PosixSerialPort() { close(); }

int PosixSerialPort::open(const char* portName, const unsigned long& baudRate, const Parity& parity,
                          const char* settings) {
    close();
    lastErrorReason_.clear();
    if (portName == nullptr) return InvalidArgument;

    termios tio{};
    if (const int refused = makeLineSettings(tio, baudRate, parity, tio); refused != NoError) {
        lastErrorReason_ = describe(refused);
        traceLine('*', "open " + std::string(portName) + " refused: " + lastErrorReason_);
        return refused;
    }

    // O_NONBLOCK: every wait goes through poll() with our own time-out, and opening a device
    // whose carrier line is down does not hang.
    const int fd = ::open(portName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lastErrorReason_ = std::strerror(errno);
        traceLine('*', "open " + std::string(portName) + " failed: " + lastErrorReason_);
        return OpenFailed;
    }
    auto fail = [&](int code, const char* what) {
        lastErrorReason_ = what;
        traceLine('*', "open " + std::string(portName) + " failed: " + what);
        ::close(fd);
        return code;
    };
    if (!::isatty(fd)) return fail(NotATty, "not a terminal device");

    termios current{};
    if (::tcgetattr(fd, &current) != 0 || makeLineSettings(current, baudRate, parity, tio) != NoError ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return fail(ConfigureFailed, std::strerror(errno));
    }

    const int dtr = dtrRequest(settings);
    if (dtr >= 0) {
        int bits = TIOCM_DTR;
        if (::ioctl(fd, dtr == 1 ? TIOCMBIS : TIOCMBIC, &bits) != 0 && errno != ENOTTY && errno != EINVAL) {
            // A pseudo-terminal has no modem lines and says so with ENOTTY or EINVAL; anything
            // else is a real device refusing.
            return fail(ConfigureFailed, std::strerror(errno));
        }
    }

    fd_ = fd;
    name_ = portName;
    pendingBegin_ = pendingEnd_ = 0;
    traceLine('*', "open " + name_ + " at " + std::to_string(baudRate) + " baud");
    return NoError;
}

int PosixSerialPort::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        traceLine('*', "close " + name_);
    }
    fd_ = -1;
    name_.clear();
    pendingBegin_ = pendingEnd_ = 0;
    return NoError;
}

int PosixSerialPort::purge() {
    if (fd_ < 0) return NotOpen;
    const std::size_t dropped = pendingEnd_ - pendingBegin_;
    pendingBegin_ = pendingEnd_ = 0;
    traceLine('*',
              "purge" + (dropped != 0 ? " (" + std::to_string(dropped) + " bytes read ahead dropped)" : std::string()));
    return ::tcflush(fd_, TCIOFLUSH) == 0 ? NoError : IoError;
}

int PosixSerialPort::flush() {
    if (fd_ < 0) return NotOpen;
    while (::tcdrain(fd_) != 0) {
        if (errno != EINTR) return IoError;
    }
    return NoError;
}

int PosixSerialPort::read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
                          const unsigned long& timeoutMs) {
    bytesRead = 0;
    if (fd_ < 0) return NotOpen;
    if (buffer == nullptr && count != 0) return InvalidArgument;
    const int waitMs = timeoutMs > 1000UL * 60 * 60 * 24 ? 1000 * 60 * 60 * 24 : static_cast<int>(timeoutMs);
    auto* out = static_cast<unsigned char*>(buffer);
    while (bytesRead < count) {
        if (pendingBegin_ == pendingEnd_) {
            const int rc = waitAndFill(waitMs);
            if (rc == kTimedOut) {
                traceLine('*', "read time-out after " + std::to_string(waitMs) + " ms");
                return NoError;
            }
            if (rc != NoError) {
                // What did arrive is handed over; the next call reports the failure.
                if (bytesRead != 0) return NoError;
                traceLine('*', std::string("read failed: ") + describe(rc));
                return rc;
            }
        }
        const std::size_t available = pendingEnd_ - pendingBegin_;
        const std::size_t wanted = count - bytesRead;
        const std::size_t n = available < wanted ? available : wanted;
        std::memcpy(out + bytesRead, pending_ + pendingBegin_, n);
        pendingBegin_ += n;
        bytesRead += n;
    }
    return NoError;
}

int PosixSerialPort::waitAndFill(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool hungUp = false;
    for (;;) {
        const ssize_t n = ::read(fd_, pending_, sizeof pending_);
        if (n > 0) {
            pendingBegin_ = 0;
            pendingEnd_ = static_cast<std::size_t>(n);
            traceBytes('<', pending_, pendingEnd_);
            return NoError;
        }
        if (n == 0) return Disconnected;
        if (errno == EINTR) continue;
        if (errno == EIO || errno == ENXIO || errno == ENODEV) return Disconnected;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return IoError;
        // The line said it hung up and yet holds nothing: waiting on would spin until the time-out.
        if (hungUp) return Disconnected;

        pollfd pfd{fd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, remainingMs(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return IoError;
        }
        if (ready == 0) return kTimedOut;
        if (pfd.revents & POLLNVAL) return IoError;
        hungUp = (pfd.revents & (POLLHUP | POLLERR)) != 0;
    }
}

int PosixSerialPort::write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) {
    bytesWritten = 0;
    if (fd_ < 0) return NotOpen;
    if (buffer == nullptr && length != 0) return InvalidArgument;
    traceBytes('>', buffer, length);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    auto failed = [&](int code) {
        traceLine('*', "write failed after " + std::to_string(bytesWritten) + " of " + std::to_string(length) +
                           " bytes: " + describe(code));
        return code;
    };
    while (bytesWritten < length) {
        const ssize_t n = ::write(fd_, bytes + bytesWritten, length - bytesWritten);
        if (n > 0) {
            bytesWritten += static_cast<unsigned long>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EIO || errno == ENXIO || errno == ENODEV || errno == EPIPE)) return failed(Disconnected);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return failed(IoError);

        // The device's buffer is full: wait until it takes more, but not forever.
        pollfd pfd{fd_, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, kWriteTimeoutMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return failed(IoError);
        }
        if (ready == 0) return failed(WriteTimedOut);
        if (pfd.revents & POLLNVAL) return failed(IoError);
        if ((pfd.revents & POLLOUT) == 0 && (pfd.revents & (POLLHUP | POLLERR)) != 0) return failed(Disconnected);
    }
    return NoError;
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
    // VMIN 1 makes a read of an empty line answer EAGAIN and keeps 0 for a hang-up; with VMIN 0
    // an empty line and a vanished device would look the same.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return UnsupportedBaudRate;
    settings = tio;
    return NoError;
}

unsigned long PosixSerialPort::bytesWaiting() const {
    unsigned long waiting = pendingEnd_ - pendingBegin_;
    int queued = 0;
    if (fd_ >= 0 && ::ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0) waiting += static_cast<unsigned long>(queued);
    return waiting;
}

std::string PosixSerialPort::escapeBytes(const void* data, std::size_t length) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = bytes[i];
        switch (c) {
            case '\r': text += "\\r"; break;
            case '\n': text += "\\n"; break;
            case '\t': text += "\\t"; break;
            case '\\': text += "\\\\"; break;
            default:
                if (c >= 0x20 && c < 0x7f) {
                    text += static_cast<char>(c);
                } else {
                    text += "\\x";
                    text += kHex[c >> 4];
                    text += kHex[c & 0x0f];
                }
        }
    }
    return text;
}

const char* PosixSerialPort::describe(int code) {
    switch (code) {
        case NoError: return "no error";
        case OpenFailed: return "the port could not be opened";
        case NotATty: return "the path is not a serial device";
        case UnsupportedBaudRate: return "unsupported baud rate";
        case UnsupportedParity: return "unsupported parity";
        case ConfigureFailed: return "the port could not be configured";
        case NotOpen: return "the port is not open";
        case IoError: return "input/output error on the port";
        case Disconnected: return "the device went away";
        case WriteTimedOut: return "the device accepted no data in time";
        case InvalidArgument: return "invalid argument";
        default: return "unknown serial port error";
    }
}

void PosixSerialPort::traceLine(char direction, const std::string& text) const {
    if (trace_ == nullptr) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    std::fprintf(trace_, "%02d:%02d:%02d.%06ld %c %s\n", local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<long>(now.tv_nsec / 1000), direction, text.c_str());
    std::fflush(trace_);
}

void PosixSerialPort::traceBytes(char direction, const void* data, std::size_t length) const {
    if (trace_ == nullptr) return;
    traceLine(direction, escapeBytes(data, length));
}
