#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "host/serxinterface.h"

// A scripted serial port. Every written command releases the next scripted answer into the
// receive buffer, which reads then hand out byte by byte; a read with nothing to deliver reports
// zero bytes, as a real port does when its time-out passes. Every call is recorded, so tests
// can assert the exact bytes on the wire and the order of purges, writes, flushes and reads.
class FakeSerial : public SerXInterface {
public:
    enum class Op {
        Open,
        Close,
        Purge,
        Flush,
        Read,
        Write
    };

    struct Call {
        Op op;
        std::string data;             // written bytes, or the bytes a read delivered
        unsigned long timeoutMs = 0;  // reads only
        int result = 0;
    };

    // Scripting: one entry per command the driver will write, in order. A write with no entry
    // left gets no answer. A write that fails consumes no entry.
    FakeSerial& reply(const std::string& bytes);      // include the closing "\r" yourself
    FakeSerial& silence();                            // this command gets no answer at all
    FakeSerial& lateReply(const std::string& bytes);  // arrives only after a read has timed out
    // Bytes that land in the receive buffer now, outside any exchange.
    void arrive(const std::string& bytes);
    // The nth next call of `op` (1 = the very next) returns `code` and does nothing else.
    void failOn(Op op, int code, int nth = 1);

    int openResult = 0;

    // What the driver did.
    const std::vector<Call>& calls() const { return log; }
    std::vector<std::string> writes() const;
    std::vector<Op> ops() const;  // reads collapsed: consecutive reads count once
    int count(Op op) const;
    std::size_t unreadBytes() const { return rx.size(); }
    std::size_t scriptLeft() const { return script.size(); }
    void clearCalls() { log.clear(); }

    bool isOpen = false;
    std::string portName;
    unsigned long baudRate = 0;
    Parity parityUsed = ParityNone;
    std::string settings;

    // SerXInterface
    int open(const char* name, const unsigned long& baud, const Parity& parity, const char* settingsText) override;
    int close() override;
    int purge() override;
    int flush() override;
    int read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
             const unsigned long& timeoutMs) override;
    int write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) override;

private:
    struct Entry {
        std::string bytes;
        bool late = false;
    };
    struct Failure {
        Op op;
        int code;
        int remaining;
    };
    int takeFailure(Op op);

    std::deque<Entry> script;
    std::deque<char> rx;
    std::string lateBytes;
    std::vector<Failure> failures;
    std::vector<Call> log;
};

const char* toString(FakeSerial::Op op);
