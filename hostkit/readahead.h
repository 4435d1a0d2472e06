#pragma once

#include <cstddef>
#include <cstring>

#include "contract/serialcodes.h"
#include "hostkit/wiretrace.h"

// What one system call took from the line and the reads have not yet handed out, and the read
// loop that hands it out: the same for every operating system's line I/O, which supplies only
// how to fill it (on a tty, a COM port or a socket). Everything here is inline and the filling is
// a template argument, so the read path costs what it would written out in each line I/O: no
// virtual call, no copy beyond the one into the caller's buffer.
class ReadAhead {
public:
    // What a fill answers when no byte came within its wait; never handed to a caller, who gets
    // a short count instead.
    static constexpr int timedOut = -1;
    // The longest wait a read honours (a day): longer ones are taken as this.
    static constexpr unsigned long longestWaitMs = 1000UL * 60 * 60 * 24;

    // The driver reads a reply byte by byte: most bytes come from here, without a system call.
    bool takeOne(void* buffer) {
        if (begin == end || buffer == nullptr) return false;
        *static_cast<unsigned char*>(buffer) = bytes[begin++];
        return true;
    }
    std::size_t size() const { return end - begin; }
    // Where a fill puts what it reads, and how much room there is; only while size() is 0.
    unsigned char* space() { return bytes; }
    static constexpr std::size_t capacity() { return sizeof bytes; }
    // Takes the `n` bytes a fill has just put into space(), tracing them as received.
    void filled(std::size_t n, const WireTrace& trace) {
        begin = 0;
        end = n;
        trace.bytes('<', bytes, n);
    }
    // Drops what was read ahead; answers how many bytes that was.
    std::size_t drop() {
        const std::size_t dropped = end - begin;
        begin = end = 0;
        return dropped;
    }

    // Up to `count` bytes into `buffer`, calling `fill(waitMs)` whenever the read-ahead is empty;
    // a fill answers NoError once it has called filled(), timedOut, or a SerialCodes failure,
    // whose words `reason(code)` gives for the trace. Each byte is waited for at most
    // `timeoutMs`. 0 with `bytesRead` short (maybe 0) on time-out; a fill's failure when nothing
    // was read, else 0 with what did arrive (the next read meets the failure again);
    // InvalidArgument for a null buffer. The caller has checked that the line is open.
    template <typename Fill, typename Reason>
    int read(void* buffer, unsigned long count, unsigned long& bytesRead, unsigned long timeoutMs,
             const WireTrace& trace, Fill&& fill, Reason&& reason) {
        bytesRead = 0;
        if (buffer == nullptr && count != 0) return SerialCodes::InvalidArgument;
        const int waitMs = static_cast<int>(timeoutMs > longestWaitMs ? longestWaitMs : timeoutMs);
        auto* out = static_cast<unsigned char*>(buffer);
        while (bytesRead < count) {
            if (begin == end) {
                const int rc = fill(waitMs);
                if (rc == timedOut) {
                    trace.event("read time-out after %d ms", waitMs);
                    return SerialCodes::NoError;
                }
                if (rc != SerialCodes::NoError) {
                    // What did arrive is handed over; the next call reports the failure.
                    if (bytesRead != 0) return SerialCodes::NoError;
                    trace.event("read failed: %s", reason(rc));
                    return rc;
                }
            }
            const std::size_t available = end - begin;
            const std::size_t wanted = count - bytesRead;
            const std::size_t n = available < wanted ? available : wanted;
            std::memcpy(out + bytesRead, bytes + begin, n);
            begin += n;
            bytesRead += static_cast<unsigned long>(n);
        }
        return SerialCodes::NoError;
    }

private:
    // One system call takes whatever has arrived, so a reply costs one wake-up, not one per byte.
    unsigned char bytes[256];
    std::size_t begin = 0;
    std::size_t end = 0;
};
