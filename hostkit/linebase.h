#pragma once

#include <cstddef>

#include "contract/serialcodes.h"
#include "hostkit/readahead.h"
#include "hostkit/wiretrace.h"

// What the line I/O of every system (LineIO, WinLineIO) keeps alike around its device: the
// read-ahead and the read that serves from it, the trace, and whether the device went away.
// `System` supplies isOpen(), fill(waitMs) as ReadAhead::read calls it, and reasonFor(code); the
// call is resolved at compile time, so the read path has no virtual call.
template <typename System>
class LineBase {
public:
    // A write that makes no progress for this long gives up instead of blocking forever on a
    // device whose output never drains.
    static constexpr int writeTimeoutMs = 5000;

    LineBase(const LineBase&) = delete;
    LineBase& operator=(const LineBase&) = delete;

    // Up to `count` bytes, each waited for at most `timeoutMs` (capped at a day). 0 with
    // `bytesRead` short (maybe 0) on time-out; Disconnected when the device went away and
    // nothing is left to read (what did arrive is handed over first); IoError; NotOpen;
    // InvalidArgument.
    int read(void* buffer, unsigned long count, unsigned long& bytesRead, unsigned long timeoutMs) {
        if (count == 1 && ahead.takeOne(buffer)) {
            bytesRead = 1;
            return SerialCodes::NoError;
        }
        return readSlow(buffer, count, bytesRead, timeoutMs);
    }

protected:
    explicit LineBase(const WireTrace& wireTrace) : trace(wireTrace) {}
    // A system's line I/O closes its device in its own destructor.
    ~LineBase() = default;

    // Takes the `n` bytes a fill has just read into the read-ahead.
    int took(std::size_t n) {
        ahead.filled(n, trace);
        return SerialCodes::NoError;
    }
    // The part of a purge that is ours: what was read ahead is dropped, and said so in the trace.
    // Disconnected once the device went away, else 0: the device's own queues are the system's.
    int dropReadAhead() {
        const std::size_t dropped = ahead.drop();
        if (trace.on()) {
            if (dropped != 0)
                trace.event("purge (%zu bytes read ahead dropped)", dropped);
            else
                trace.event("purge");
        }
        return gone ? SerialCodes::Disconnected : SerialCodes::NoError;
    }

    const WireTrace& trace;
    // The device went away; only a new attach brings the line back.
    bool gone = false;
    ReadAhead ahead;

private:
    int readSlow(void* buffer, unsigned long count, unsigned long& bytesRead, unsigned long timeoutMs) {
        bytesRead = 0;
        System& line = static_cast<System&>(*this);
        if (!line.isOpen()) return SerialCodes::NotOpen;
        return ahead.read(
            buffer, count, bytesRead, timeoutMs, trace, [&line](int waitMs) { return line.fill(waitMs); },
            [&line](int code) { return line.reasonFor(code); });
    }
};
