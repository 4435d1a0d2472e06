#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <termios.h>

#include "serxinterface.h"

// The serial port of our command-line host: a termios tty (a USB adapter or a pseudo-terminal),
// raw 8 data bits, 1 stop bit, no flow control, at the asked baud rate and parity.
//
// Every operation returns 0 on success or one of the `Error` codes below; none throws. The
// codes stay clear of the small numbers the driver uses for its own results, so a code that the
// driver passes through unchanged still says where it came from.
//
// Not thread-safe: the host serialises the driver's calls with its mutex, and that covers us.
class PosixSerialPort : public SerXInterface {
public:
    enum Error : int {
        NoError = 0,
        OpenFailed = 1001,           // the path could not be opened (missing, busy, no permission)
        NotATty = 1002,              // the path opened but is no terminal device
        UnsupportedBaudRate = 1003,  // no termios speed for the asked rate
        UnsupportedParity = 1004,    // a parity value this system cannot set
        ConfigureFailed = 1005,      // tcsetattr or the modem-line ioctl refused
        NotOpen = 1006,              // the operation needs an open port
        IoError = 1007,              // the system reported an error on the line
        Disconnected = 1008,         // the device went away (unplugged, pty master closed)
        WriteTimedOut = 1009,        // the device accepted nothing for `kWriteTimeoutMs`
        InvalidArgument = 1010,      // a null buffer or name
    };

    // A write that makes no progress for this long gives up instead of blocking forever on a
    // device whose output never drains.
    static constexpr int kWriteTimeoutMs = 5000;

    // Reads ZORVI_WIRE_TRACE: "1" turns the wire trace on, to stderr.
    PosixSerialPort();
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    // Opens `portName` raw at `baudRate` with `parity`, 8 data bits and 1 stop bit. A port that is
    // already open is closed first, also when the new open then fails. `settings` may hold
    // "-DTR_CONTROL 1" (raise DTR) or "-DTR_CONTROL 0" (drop it); other options are ignored, and
    // a device without modem lines (a pseudo-terminal) is accepted as it is.
    // Results: 0; OpenFailed, NotATty, UnsupportedBaudRate, UnsupportedParity, ConfigureFailed,
    // InvalidArgument (null name). On failure the port is left closed.
    int open(const char* portName, const unsigned long& baudRate, const Parity& parity, const char* settings) override;
    // Closes the port and drops anything buffered. 0, also when the port was not open.
    int close() override;
    // Discards what the device has received and not yet been read, what waits to be sent, and
    // what this service had read ahead. 0; NotOpen; IoError.
    int purge() override;
    // Waits until everything written has left the device (tcdrain). 0; NotOpen; IoError.
    int flush() override;
    // Waits for up to `count` bytes. `timeoutMs` bounds the wait for each byte: the call returns
    // once `count` bytes have arrived, or once `timeoutMs` passes with no further byte.
    // Results: 0 with `bytesRead` the count delivered (less than `count`, maybe 0, on time-out);
    // Disconnected when the device went away and nothing is left to read; IoError; NotOpen;
    // InvalidArgument. `bytesRead` is always set.
    int read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
             const unsigned long& timeoutMs) override;
    // Writes all `length` bytes, waiting while the device's buffer is full. Results: 0 with
    // `bytesWritten` equal to `length`; Disconnected, IoError or WriteTimedOut with
    // `bytesWritten` the bytes that did go out; NotOpen; InvalidArgument.
    int write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) override;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& portName() const { return name_; }
    // Bytes that a read could take at once: read ahead by us plus waiting in the device.
    unsigned long bytesWaiting() const;

    // Prints every byte sent and received to `out` with a time stamp, for support; nullptr turns
    // the trace off. The stream must outlive the port or the next setTrace call.
    void setTrace(std::FILE* out) { trace_ = out; }
    std::FILE* trace() const { return trace_; }

    // The readable form of wire bytes used by the trace: printable ASCII as it is, backslash as
    // "\\", CR, LF and TAB as "\r", "\n", "\t", every other byte as "\xNN".
    static std::string escapeBytes(const void* data, std::size_t length);
    // The line settings open() applies: `current` made raw (no echo, no signals, no CR/LF
    // translation, no software or hardware flow control), 8 data bits, 1 stop bit, `parity`, at
    // `baudRate`, a read taking what has arrived. 0, UnsupportedBaudRate or UnsupportedParity.
    static int makeLineSettings(const termios& current, unsigned long baudRate, Parity parity, termios& settings);
    // Why the last open failed, in the operating system's words ("Permission denied", "not a
    // terminal device"); empty after a successful open. A host shows it beside its own code.
    const std::string& lastErrorReason() const { return lastErrorReason_; }

    // A short text for one of the codes above, for messages.
    static const char* describe(int code);

private:
    int waitAndFill(int timeoutMs);
    void traceLine(char direction, const std::string& text) const;
    void traceBytes(char direction, const void* data, std::size_t length) const;

    int fd_ = -1;
    std::string name_;
    std::string lastErrorReason_;
    std::FILE* trace_ = nullptr;
    // Read-ahead: one system call takes whatever has arrived, and byte-sized reads are served from
    // here, so a reply costs one wake-up instead of one per byte.
    unsigned char pending_[256];
    std::size_t pendingBegin_ = 0;
    std::size_t pendingEnd_ = 0;
};
