#include "sim/inprocessport.h"

#include <algorithm>

namespace zorvisim {

InProcessPort::InProcessPort(DomeModel& model) : model_(model) {}

std::size_t InProcessPort::pendingBytes() const {
    std::size_t total = received_.size();
    for (const Reply& reply : inFlight_) {
        total += reply.bytes.size();
    }
    return total;
}

int InProcessPort::open(const char* portName, const unsigned long& baudRate, const Parity& parity,
                        const char* settings) {
    std::string name = portName ? portName : "";
    if (name == missingPortName_) {
        return noSuchPort;
    }
    close();
    open_ = true;
    portName_ = name;
    baudRate_ = baudRate;
    parity_ = parity;
    settings_ = settings ? settings : "";
    return 0;
}

int InProcessPort::close() {
    open_ = false;
    received_.clear();
    inFlight_.clear();
    return 0;
}

int InProcessPort::purge() {
    if (!open_) {
        return notOpen;
    }
    received_.clear();
    inFlight_.clear();
    return 0;
}

int InProcessPort::flush() { return open_ ? 0 : notOpen; }

int InProcessPort::write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) {
    bytesWritten = 0;
    if (!open_) {
        return notOpen;
    }
    splitter_.feed(static_cast<const char*>(buffer), length, [this](const std::string& line) {
        Reply reply = model_.respond(line);
        // Replies keep their order: one behind a late reply waits for it.
        if (reply.delaySeconds > 0.0 || !inFlight_.empty()) {
            inFlight_.push_back(std::move(reply));
        } else {
            received_.insert(received_.end(), reply.bytes.begin(), reply.bytes.end());
        }
    });
    bytesWritten = length;
    return 0;
}

int InProcessPort::read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
                        const unsigned long& timeoutMs) {
    bytesRead = 0;
    if (!open_) {
        return notOpen;
    }
    if (received_.empty() && !inFlight_.empty()) {
        Reply next = std::move(inFlight_.front());
        inFlight_.pop_front();
        bool inTime = next.delaySeconds * 1000.0 < static_cast<double>(timeoutMs);
        received_.insert(received_.end(), next.bytes.begin(), next.bytes.end());
        if (!inTime) {
            return 0;
        }
    }
    std::size_t n = std::min<std::size_t>(count, received_.size());
    std::copy_n(received_.begin(), n, static_cast<char*>(buffer));
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(n));
    bytesRead = n;
    return 0;
}

}  // namespace zorvisim
