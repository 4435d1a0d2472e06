#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "contract/serialcodes.h"
#include "host/serxinterface.h"
#include "hostkit/winlineio.h"
#include "hostkit/winsystem.h"
#include "hostkit/wiretrace.h"

// The serial port of our hosts on Windows: a COM port ("COM3", "COM12", or "\\.\COM3" as the
// system names it), raw 8 data bits, 1 stop bit, no flow control, at the asked baud rate and
// parity; or, for a port name "tcp://HOST:PORT", a raw TCP byte stream over Winsock to a network
// serial server. The counterpart of PosixSerialPort, with its operations, result codes, time-outs,
// purge, trace (ZORVI_WIRE_TRACE=1, setTrace) and reasons; the bytes go through WinLineIO.
//
// A COM port is opened for this program alone (no sharing): Windows refuses a second opener
// with "access denied", which it gets as PortBusy. Wine does not: it ignores the sharing mode of
// a COM port, and a second opener under wine is let in.
//
// Every operation returns 0 on success or one of the `Error` codes of SerialCodes; none throws.
// After a failure lastErrorReason() says why in the system's words (FormatMessage).
//
// Not thread-safe: the host serialises the driver's calls with its mutex, and that covers us.
class WinSerialPort : public SerXInterface, public SerialCodes {
public:
    static constexpr int writeTimeoutMs = WinLineIO::writeTimeoutMs;
    // The reason a second opener of a held port is given.
    static constexpr const char* busyReason = "port busy: in use by another program";

    // Reads ZORVI_WIRE_TRACE: "1" turns the wire trace on, to stderr.
    WinSerialPort();
    ~WinSerialPort() override;
    WinSerialPort(const WinSerialPort&) = delete;
    WinSerialPort& operator=(const WinSerialPort&) = delete;

    // Opens `portName` raw at `baudRate` with `parity`, 8 data bits and 1 stop bit. A port that is
    // already open is closed first, also when the new open then fails. `settings` may hold
    // "-DTR_CONTROL 1" (raise DTR) or "-DTR_CONTROL 0" (drop it); other options are ignored. A
    // "tcp://HOST:PORT" name connects instead (within TcpEndpoint::connectTimeoutMs); rate,
    // parity and settings then mean nothing.
    // Results: 0; OpenFailed, NotATty, PortBusy, UnsupportedBaudRate, UnsupportedParity,
    // ConfigureFailed, InvalidAddress, InvalidArgument (null name). On failure the port is left
    // closed.
    int open(const char* portName, const unsigned long& baudRate, const Parity& parity, const char* settings) override;
    // Closes the port and drops anything buffered. 0, also when the port was not open.
    int close() override;
    // Discards what the device has received and not yet been read, what waits to be sent, and
    // what this service had read ahead. 0; NotOpen; IoError; Disconnected.
    int purge() override;
    // Waits until the driver has sent everything written (at once on a connection). 0; NotOpen;
    // IoError; Disconnected.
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

    bool isOpen() const { return line.isOpen(); }
    const std::string& portName() const { return name; }
    // Bytes that a read could take at once: read ahead by us plus waiting in the device.
    unsigned long bytesWaiting() const { return line.bytesWaiting(); }

    // Prints every byte sent and received to `out` with a time stamp, for support; nullptr turns
    // the trace off. The stream must outlive the port or the next setTrace call.
    void setTrace(std::FILE* out) { wireTrace.setOutput(out); }
    std::FILE* trace() const { return wireTrace.output(); }

    // The readable form of wire bytes used by the trace (WireTrace::escapeBytes).
    static std::string escapeBytes(const void* data, std::size_t length) {
        return WireTrace::escapeBytes(data, length);
    }
    // What CreateFile opens for `portName`: a COM port name as users write it ("COM3", "com12")
    // in the device namespace ("\\.\COM3"), which every COM port takes and COM10 and above need;
    // any other name as it is.
    static std::string devicePath(const std::string& portName);
    // Why the last failing operation failed, in the system's words ("The system cannot find
    // the file specified", "port busy: in use by another program", "No connection could be
    // made because the target machine actively refused it", "the device went away"); empty
    // after a successful open. A host shows it beside its own code.
    const std::string& lastErrorReason() const { return failureReason; }

private:
    int openComm(const char* portName, unsigned long baudRate, Parity parity, const char* settings);
    int openTcp(const char* portName);
    int openFailed(const char* portName, int code, const std::string& reason);
    int failed(const char* operation, int code);

    WireTrace wireTrace;
    // Before the line: a connection is closed while Winsock is still started.
    WinsockSession winsock;
    WinLineIO line{wireTrace};
    std::string name;
    std::string failureReason;
};
