/*
 * Joins a caller's reads and writes to a DomeModel without threads or waiting. A write runs each
 * completed command at once and queues the answer: in received when it can be read right away, in
 * inFlight when it is late or stands behind a late one. A read serves received first and takes one
 * reply from inFlight only when received is empty. Transfers need an open port.
 */
#include "sim/inprocessport.h"

#include <algorithm>

namespace zorvisim {

InProcessPort::InProcessPort(DomeModel& dome) : model(dome) {}

std::size_t InProcessPort::pendingBytes() const {
    std::size_t total = received.size();
    for (const Reply& reply : inFlight) {
        total += reply.bytes.size();
    }
    return total;
}

int InProcessPort::open(const char* portName, const unsigned long& baudRate, const Parity& parity,
                        const char* settings) {
    std::string name = portName ? portName : "";
    // Tested before close(), so a failed open leaves a port that was already open as it was,
    // queues included.
    if (name == missingPortName) {
        return noSuchPort;
    }
    close();
    opened = true;
    openedName = name;
    openedBaudRate = baudRate;
    openedParity = parity;
    openedSettings = settings ? settings : "";
    return 0;
}

int InProcessPort::close() {
    // The splitter is not cleared: a command begun without its CR goes on with the bytes written
    // after the next open.
    opened = false;
    received.clear();
    inFlight.clear();
    return 0;
}

int InProcessPort::purge() {
    if (!opened) {
        return notOpen;
    }
    received.clear();
    inFlight.clear();
    return 0;
}

int InProcessPort::flush() { return opened ? 0 : notOpen; }

int InProcessPort::write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) {
    bytesWritten = 0;
    if (!opened) {
        return notOpen;
    }
    splitter.feed(static_cast<const char*>(buffer), length, [this](const std::string& line) {
        // The model acts here, so its state has changed before the caller reads the answer.
        Reply reply = model.respond(line);
        // Replies keep their order: one behind a late reply waits for it.
        if (reply.delaySeconds > 0.0 || !inFlight.empty()) {
            inFlight.push_back(std::move(reply));
        } else {
            received.insert(received.end(), reply.bytes.begin(), reply.bytes.end());
        }
    });
    bytesWritten = length;
    return 0;
}

int InProcessPort::read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
                        const unsigned long& timeoutMs) {
    bytesRead = 0;
    if (!opened) {
        return notOpen;
    }
    if (received.empty() && !inFlight.empty()) {
        Reply next = std::move(inFlight.front());
        inFlight.pop_front();
        // A delay of 0.5 s misses a time-out of 500 ms, since 500 < 500 is false. The bytes still
        // move to received, and the next read gets them.
        bool inTime = next.delaySeconds * 1000.0 < static_cast<double>(timeoutMs);
        received.insert(received.end(), next.bytes.begin(), next.bytes.end());
        if (!inTime) {
            return 0;
        }
    }
    std::size_t n = std::min<std::size_t>(count, received.size());
    std::copy_n(received.begin(), n, static_cast<char*>(buffer));
    received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(n));
    bytesRead = n;
    return 0;
}

}  // namespace zorvisim
