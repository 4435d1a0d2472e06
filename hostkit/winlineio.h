#pragma once

#include <string>

#include "contract/serialcodes.h"
#include "hostkit/linebase.h"
#include "hostkit/tcpendpoint.h"
#include "hostkit/wiretrace.h"

// Byte I/O on an open COM port or a connected Winsock socket, whatever opened it: the Windows
// counterpart of LineIO, with the same read-ahead (readahead.h), per-byte wait, purge, trace and
// result codes. The port that opened the handle hands it over and decides nothing here.
//
// A COM port is read in two steps that end at once when bytes wait: ClearCommError says how many
// the driver holds and ReadFile takes them; only when none wait does a ReadFile of one byte, with
// the read's time-out as its total time-out, wait for the first. The documented single call
// (ReadIntervalTimeout and ReadTotalTimeoutMultiplier at MAXDWORD: "return what has arrived, or
// wait for the first byte") is not what wine does: there it waits out the whole time-out even
// with bytes in hand. The two steps mean the same on Windows and under wine.
//
// The handle is synchronous: the host serialises our calls, and a read that waits must hold up
// nothing else. Every operation answers 0 or a SerialCodes::Error code. Not thread-safe.
class WinLineIO : public LineBase<WinLineIO> {
public:
    explicit WinLineIO(const WireTrace& wireTrace) : LineBase(wireTrace) {}
    ~WinLineIO() { close(); }

    // A COM port's HANDLE, opened synchronous (no FILE_FLAG_OVERLAPPED) and configured. 0, or
    // ConfigureFailed when its time-outs cannot be set; the handle is then not taken.
    int attachComm(void* handle);
    // A connected Winsock socket, in blocking mode.
    void attachSocket(TcpEndpoint::Socket socket);
    // Closes the handle or socket and drops what was read ahead.
    void close();
    bool isOpen() const { return comm != nullptr || tcpSocket != TcpEndpoint::noSocket; }
    bool isComm() const { return comm != nullptr; }

    // All `length` bytes, waiting while the device's buffer is full. Disconnected, IoError or
    // WriteTimedOut with `bytesWritten` the bytes that did go out; NotOpen; InvalidArgument.
    int write(const void* buffer, unsigned long length, unsigned long& bytesWritten);
    // Drops what was read ahead and what the device holds unread (and, on a COM port, unsent).
    int purge();
    // Waits until the COM port's driver has sent what it holds; a socket has handed it on.
    int flush();
    // Bytes a read could take at once: read ahead plus waiting in the device.
    unsigned long bytesWaiting() const;

    // The words for the failure `code` just returned: the system's (FormatMessage) for an
    // input/output error or a refused configuration, "the device went away" and the like
    // (SerialCodes::describe) otherwise.
    const char* reasonFor(int code) const;

private:
    friend class LineBase<WinLineIO>;

    int fill(int timeoutMs);
    int fillComm(int timeoutMs);
    int fillSocket(int timeoutMs);
    int readComm(unsigned long count, std::size_t offset, unsigned long& got);
    int commQueues(unsigned long& input, unsigned long& output);
    int setCommWait(int timeoutMs);
    int failedWith(int code, unsigned long error);
    int failedWithSystemError(unsigned long error);

    void* comm = nullptr;
    TcpEndpoint::Socket tcpSocket = TcpEndpoint::noSocket;
    // The read time-out now set on the COM port in ms, 0 for "return at once".
    int appliedWait = 0;
    // The system's words for the last failure; set by failures only, never on the way of a read
    // that succeeds.
    std::string lastErrorText;
};
