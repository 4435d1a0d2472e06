#pragma once

#include <string>

#include "hostkit/serialportbase.h"
#include "hostkit/winlineio.h"
#include "hostkit/winsystem.h"

// The serial port of our hosts on Windows: a COM port ("COM3", "COM12", or "\\.\COM3" as the
// system names it), raw 8 data bits, 1 stop bit, no flow control, at the asked baud rate and
// parity; or, for a port name "tcp://HOST:PORT", a raw TCP byte stream over Winsock to a network
// serial server. The counterpart of PosixSerialPort, with the same operations (SerialPortBase's),
// result codes, time-outs, purge, trace and reasons; the bytes go through WinLineIO, and the
// reasons are the system's words (FormatMessage).
//
// A COM port is opened for this program alone (no sharing): Windows refuses a second opener
// with "access denied", which it gets as PortBusy. Wine does not: it ignores the sharing mode of
// a COM port, and a second opener under wine is let in.
class WinSerialPort : public SerialPortBase<WinLineIO> {
public:
    // Closes the line while Winsock is still started.
    ~WinSerialPort() override;

    // What CreateFile opens for `portName`: a COM port name as users write it ("COM3", "com12")
    // in the device namespace ("\\.\COM3"), which every COM port takes and COM10 and above need;
    // any other name as it is.
    static std::string devicePath(const std::string& portName);

private:
    int openDevice(const char* portName, unsigned long baudRate, Parity parity, const char* settings) override;
    int openTcp(const char* portName) override;

    WinsockSession winsock;
};
