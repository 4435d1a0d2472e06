#pragma once

#include <termios.h>

#include "hostkit/lineio.h"
#include "hostkit/serialportbase.h"

// The serial port of our hosts: a termios tty (a USB adapter or a pseudo-terminal), raw 8 data
// bits, 1 stop bit, no flow control, at the asked baud rate and parity; or, for a port name
// "tcp://HOST:PORT", a raw TCP byte stream to a network serial server. Either way the bytes go
// through the same line I/O (lineio.h), with the same time-outs, purge, trace and reasons; the
// operations are SerialPortBase's.
//
// A tty is opened for this program alone: TIOCEXCL keeps other openers out (all but root), and an
// advisory lock (flock, as serial tools take it) is refused to a second opener, root or not; it
// gets PortBusy. A device without modem lines (a pseudo-terminal) is accepted as it is, whatever
// "-DTR_CONTROL" asks. flush() waits for tcdrain.
class PosixSerialPort : public SerialPortBase<LineIO> {
public:
    ~PosixSerialPort() override;

    // The line settings open() applies: `current` made raw (no echo, no signals, no CR/LF
    // translation, no software or hardware flow control), 8 data bits, 1 stop bit, `parity`, at
    // `baudRate`, a read taking what has arrived. 0, UnsupportedBaudRate or UnsupportedParity.
    static int makeLineSettings(const termios& current, unsigned long baudRate, Parity parity, termios& settings);

private:
    int openDevice(const char* portName, unsigned long baudRate, Parity parity, const char* settings) override;
    void releaseDevice() override;
};
