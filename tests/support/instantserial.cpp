/*
 * Cuts the written bytes into lines at each CR, even across several writes, and appends the
 * answers to one buffer that reads drain in order.
 */
#include "tests/support/instantserial.h"

#include <algorithm>
#include <cstring>

int InstantSerial::write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) {
    const char* bytes = static_cast<const char*>(buffer);
    for (unsigned long i = 0; i < length; ++i) {
        if (bytes[i] != '\r') {
            partLine += bytes[i];
            continue;
        }
        lines.push_back(partLine);
        pending += respond(partLine);
        partLine.clear();
    }
    bytesWritten = length;
    return 0;
}

int InstantSerial::read(void* buffer, const unsigned long& count, unsigned long& bytesRead,
                        const unsigned long& timeoutMs) {
    const unsigned long n = std::min<unsigned long>(count, pending.size());
    std::memcpy(buffer, pending.data(), n);
    pending.erase(0, n);
    bytesRead = n;
    // With 4 bytes pending, a read of 10 delivers 4 and passes the full time-out on in seconds:
    // 250 ms becomes 0.25.
    if (n < count) wait(timeoutMs / 1000.0);  // the rest never comes: the whole time-out passes
    return 0;
}
