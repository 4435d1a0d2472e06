#pragma once

#include <cerrno>
#include <deque>
#include <string>

#include "host/serxinterface.h"
#include "sim/domemodel.h"
#include "sim/linesplitter.h"

namespace zorvisim {

// A serial service wired straight to a DomeModel, for tests that must not wait. Bytes written
// are split at CR and handed to the model; its replies queue for read(). Never sleeps: a read
// with nothing queued reports 0 bytes at once, as a port whose time-out has run out.
// A late reply (the model's lateSeconds) is delivered by the read it is asked for only when
// its delay is shorter than that read's time-out; otherwise that read times out and the
// bytes arrive just after it, where the next purge finds them.
// For one thread at a time; the model behind it may be shared.
class InProcessPort : public SerXInterface {
public:
    // Result codes, errno values as a POSIX port would give.
    static constexpr int noSuchPort = ENOENT;  // open() of the missing port name
    static constexpr int notOpen = EBADF;      // any transfer while closed

    explicit InProcessPort(DomeModel& dome);

    // open() of this name fails with noSuchPort, so a test can see "cannot open".
    void setMissingPortName(const std::string& name) { missingPortName = name; }

    bool isOpen() const { return opened; }
    const std::string& portName() const { return openedName; }
    unsigned long baudRate() const { return openedBaudRate; }
    Parity parity() const { return openedParity; }
    const std::string& settings() const { return openedSettings; }
    // Bytes queued for read(), a late reply included.
    std::size_t pendingBytes() const;

    // 0, or noSuchPort for the missing name. Opening an open port reopens it.
    int open(const char* portName, const unsigned long& baudRate, const Parity& parity, const char* settings) override;
    // 0 always; queued replies are lost.
    int close() override;
    // 0, or notOpen. Drops every byte not yet read, a late reply included.
    int purge() override;
    // 0, or notOpen. Replies are queued as soon as their command is written, so nothing waits.
    int flush() override;
    // 0 with bytesRead up to count (0 when nothing arrived in time), or notOpen.
    int read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
             const unsigned long& timeoutMs) override;
    // 0 with every byte taken, or notOpen with none.
    int write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) override;

private:
    DomeModel& model;
    LineSplitter splitter;
    std::deque<char> received;   // what has arrived and waits to be read
    std::deque<Reply> inFlight;  // replies behind a late one, still on their way
    bool opened = false;
    std::string missingPortName = "/dev/zorvi-missing";
    std::string openedName;
    unsigned long openedBaudRate = 0;
    Parity openedParity = ParityNone;
    std::string openedSettings;
};

}  // namespace zorvisim
