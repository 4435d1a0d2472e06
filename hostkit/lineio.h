#pragma once

#include <cstddef>

#include <termios.h>

#include "contract/serialcodes.h"
#include "hostkit/linebase.h"
#include "hostkit/wiretrace.h"

// Byte I/O on an open descriptor, whatever opened it: a tty or a connected stream socket. It
// keeps a read-ahead buffer, waits for each byte at most the asked time, tells a device that
// went away from one that is only silent, and traces the wire. The port that opened the
// descriptor hands it over and decides nothing here.
//
// The read path is the floor a program can reach: on a tty one blocking read whose wait is the
// line's own per-byte time-out (VMIN 0, VTIME), on a socket one blocking read with a receive
// time-out. Only a read that comes back empty asks whether the line hung up, and only a wait
// the line cannot express (not whole tenths of a second on a tty) reads the clock and polls.
// Nothing on the path allocates.
//
// Every operation answers 0 or a SerialCodes::Error code. Not thread-safe.
class LineIO : public LineBase<LineIO> {
public:
    explicit LineIO(const WireTrace& wireTrace) : LineBase(wireTrace) {}
    ~LineIO() { close(); }

    // A tty: reads block on `input`, writes go to `output`, a second open description of the
    // same device with O_NONBLOCK, so a full output buffer meets the write time-out instead of
    // hanging. `lineSettings` are the settings now in force, kept to change only the wait.
    void attachTty(int input, int output, const termios& lineSettings);
    // A connected stream socket, in blocking mode.
    void attachSocket(int fd);
    // Closes the descriptors and drops what was read ahead.
    void close();
    bool isOpen() const { return readFd >= 0; }
    bool isTty() const { return tty; }
    // The reading descriptor, -1 when closed.
    int fd() const { return readFd; }

    // All `length` bytes, waiting while the device's buffer is full. Disconnected, IoError or
    // WriteTimedOut with `bytesWritten` the bytes that did go out; NotOpen; InvalidArgument.
    int write(const void* buffer, unsigned long length, unsigned long& bytesWritten);
    // Drops what was read ahead and what the device holds unread (and, on a tty, unsent).
    int purge();
    // Waits until everything written has left a tty; a socket or a pseudo-terminal has handed
    // it on already.
    int flush();
    // Bytes a read could take at once: read ahead plus waiting in the device.
    unsigned long bytesWaiting() const;

    // The system's words for the failure `code` just returned ("the device went away",
    // "Input/output error", ...).
    const char* reasonFor(int code) const;

private:
    friend class LineBase<LineIO>;

    int fill(int timeoutMs);
    int fillTty(int timeoutMs);
    int fillTtyPolling(int timeoutMs);
    int fillSocket(int timeoutMs);
    int setTtyWait(int tenths);
    int setSocketWait(int timeoutMs);
    bool ttyHungUp() const;
    int failedWith(int code, int error);

    int readFd = -1;
    int writeFd = -1;
    bool tty = false;
    bool pseudoTerminal = false;
    termios settings{};
    // The wait now set on the device: VTIME in tenths on a tty, the receive time-out in ms on a
    // socket; -1 until the first read sets one.
    int appliedWait = -1;
    int lastErrno = 0;
};
