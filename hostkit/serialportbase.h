#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "contract/serialcodes.h"
#include "host/serxinterface.h"
#include "hostkit/tcpendpoint.h"
#include "hostkit/wiretrace.h"

// What the serial port of every system does alike around its line I/O `Line` (LineIO,
// WinLineIO): the open that tells a device from a "tcp://HOST:PORT" name, the reasons and the
// trace of a failure, and the byte operations, which the line does. A system's port supplies
// only how to open its device and a connection, and what to give back before the line closes.
//
// Every operation returns 0 on success or one of the `Error` codes of SerialCodes; none throws.
// After a failure lastErrorReason() says why in the system's words.
//
// Not thread-safe: the host serialises the driver's calls with its mutex, and that covers us.
template <typename Line>
class SerialPortBase : public SerXInterface, public SerialCodes {
public:
    // A write that makes no progress for this long gives up.
    static constexpr int writeTimeoutMs = Line::writeTimeoutMs;
    // The reason a second opener of a held port is given.
    static constexpr const char* busyReason = "port busy: in use by another program";

    SerialPortBase(const SerialPortBase&) = delete;
    SerialPortBase& operator=(const SerialPortBase&) = delete;

    // Opens `portName` raw at `baudRate` with `parity`, 8 data bits and 1 stop bit. A port that is
    // already open is closed first, also when the new open then fails. `settings` may hold
    // "-DTR_CONTROL 1" (raise DTR) or "-DTR_CONTROL 0" (drop it); other options are ignored. A
    // "tcp://HOST:PORT" name connects instead (within TcpEndpoint::connectTimeoutMs); rate,
    // parity and settings then mean nothing.
    // Results: 0; OpenFailed, NotATty, PortBusy, UnsupportedBaudRate, UnsupportedParity,
    // ConfigureFailed, InvalidAddress, InvalidArgument (null name). On failure the port is left
    // closed.
    int open(const char* portName, const unsigned long& baudRate, const Parity& parity, const char* settings) override {
        close();
        failureReason.clear();
        if (portName == nullptr) {
            failureReason = "no port name";
            return InvalidArgument;
        }
        const int result =
            TcpEndpoint::names(portName) ? openTcp(portName) : openDevice(portName, baudRate, parity, settings);
        if (result != NoError) return result;
        name = portName;
        return NoError;
    }
    // Closes the port and drops anything buffered. 0, also when the port was not open.
    int close() override {
        if (line.isOpen()) {
            releaseDevice();
            line.close();
            wireTrace.event("close %s", name.c_str());
        }
        name.clear();
        return NoError;
    }
    // Discards what the device has received and not yet been read, what waits to be sent, and
    // what this service had read ahead. 0; NotOpen; IoError; Disconnected (a closed connection).
    int purge() override {
        const int rc = line.purge();
        return rc == NoError ? rc : failed("purge", rc);
    }
    // Waits until everything written has left the device (at once on a connection). 0; NotOpen;
    // IoError; Disconnected.
    int flush() override {
        const int rc = line.flush();
        return rc == NoError ? rc : failed("flush", rc);
    }
    // Waits for up to `count` bytes. `timeoutMs` bounds the wait for each byte: the call returns
    // once `count` bytes have arrived, or once `timeoutMs` passes with no further byte.
    // Results: 0 with `bytesRead` the count delivered (less than `count`, maybe 0, on time-out);
    // Disconnected when the device went away and nothing is left to read; IoError; NotOpen;
    // InvalidArgument. `bytesRead` is always set.
    int read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
             const unsigned long& timeoutMs) override {
        const int rc = line.read(buffer, count, bytesRead, timeoutMs);
        if (rc == NoError) return rc;
        // The line I/O has traced the failure already.
        failureReason = line.reasonFor(rc);
        return rc;
    }
    // Writes all `length` bytes, waiting while the device's buffer is full. Results: 0 with
    // `bytesWritten` equal to `length`; Disconnected, IoError or WriteTimedOut with
    // `bytesWritten` the bytes that did go out; NotOpen; InvalidArgument.
    int write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) override {
        const int rc = line.write(buffer, length, bytesWritten);
        if (rc == NoError) return rc;
        failureReason = line.reasonFor(rc);
        return rc;
    }

    bool isOpen() const { return line.isOpen(); }
    const std::string& portName() const { return name; }
    // Bytes that a read could take at once: read ahead by us plus waiting in the device.
    unsigned long bytesWaiting() const { return line.bytesWaiting(); }

    // Prints every byte sent and received to `out` with a time stamp, for support; nullptr turns
    // the trace off. The stream must outlive the port or the next setTrace call.
    void setTrace(std::FILE* out) { wireTrace.setOutput(out); }
    std::FILE* trace() const { return wireTrace.output(); }

    // The readable form of wire bytes used by the trace: printable ASCII as it is, backslash as
    // "\\", CR, LF and TAB as "\r", "\n", "\t", every other byte as "\xNN".
    static std::string escapeBytes(const void* data, std::size_t length) {
        return WireTrace::escapeBytes(data, length);
    }
    // Why the last failing operation failed, in the system's words ("Permission denied", "port
    // busy: in use by another program", "Connection refused", "the device went away"); empty
    // after a successful open. A host shows it beside its own code.
    const std::string& lastErrorReason() const { return failureReason; }

protected:
    // Reads ZORVI_WIRE_TRACE: "1" turns the wire trace on, to stderr.
    SerialPortBase() { wireTrace.followEnvironment(); }
    // A system's port closes itself in its own destructor, while all it holds is still there.
    ~SerialPortBase() override = default;

    // The device named `portName`, opened and configured and handed to the line; or a failure
    // through openFailed, with nothing left open.
    virtual int openDevice(const char* portName, unsigned long baudRate, Parity parity, const char* settings) = 0;
    // What the device must be given back before the line closes it.
    virtual void releaseDevice() {}
    // Connects to the address of the "tcp://" name `portName` and hands the stream to the line;
    // or a failure through openFailed.
    virtual int openTcp(const char* portName) {
        TcpEndpoint::Address address;
        if (!TcpEndpoint::parse(portName, address))
            return openFailed(portName, InvalidAddress, TcpEndpoint::addressForm);
        std::string reason;
        const TcpEndpoint::Socket socket = TcpEndpoint::connect(address, TcpEndpoint::connectTimeoutMs, reason);
        if (socket == TcpEndpoint::noSocket) return openFailed(portName, OpenFailed, reason);
        line.attachSocket(socket);
        wireTrace.event("open %s", portName);
        return NoError;
    }

    int openFailed(const char* portName, int code, const std::string& reason) {
        failureReason = reason;
        wireTrace.event("open %s failed: %s", portName, reason.c_str());
        return code;
    }

    WireTrace wireTrace;
    Line line{wireTrace};

private:
    int failed(const char* operation, int code) {
        failureReason = line.reasonFor(code);
        if (code != NotOpen) wireTrace.event("%s failed: %s", operation, failureReason.c_str());
        return code;
    }

    std::string name;
    std::string failureReason;
};
