#pragma once

#include <memory>
#include <string>

#include "host/serxinterface.h"
#include "hostkit/posixserialport.h"

// What the INDI driver learns from the serial line that the plug-in's answers cannot tell it: the
// plug-in reports every failure as one host code, and its azimuth read never fails at all, yet a
// client must hear whether the unit went quiet or the device went away.
struct PortWatch {
    // Reads since the last newRound() that waited their whole time-out without a byte.
    int timedOutReads = 0;
    // The device reported that it went away (unplugged, pseudo-terminal closed, peer gone).
    bool wentAway = false;
    // Why the last open failed, in the system's words; empty after a successful one.
    std::string openFailureReason;

    // Called before each batch of plug-in calls (one poll, one client request).
    void newRound() { timedOutReads = 0; }
    bool unitSilent() const { return timedOutReads > 0; }
};

// Our serial port as the plug-in gets it, reporting to a PortWatch the driver keeps.
//
// Once a reply has timed out in a round, the rest of that round's reads time out at once instead
// of waiting again: a silent unit then costs one reply time-out per round, not one per exchange
// (an azimuth read alone makes two or three), so the INDI event loop and its clients hear of the
// silence within the 5 s reply time-out. The next round waits the full time again.
class WatchedSerialPort : public SerXInterface {
public:
    explicit WatchedSerialPort(std::shared_ptr<PortWatch> watch) : watch_(std::move(watch)) {}

    int open(const char* portName, const unsigned long& baudRate, const Parity& parity, const char* settings) override;
    int close() override { return note(port_.close()); }
    int purge() override { return note(port_.purge()); }
    int flush() override { return note(port_.flush()); }
    int read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
             const unsigned long& timeoutMs) override;
    int write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) override {
        return note(port_.write(buffer, length, bytesWritten));
    }

private:
    int note(int code);

    std::shared_ptr<PortWatch> watch_;
    PosixSerialPort port_;
};
