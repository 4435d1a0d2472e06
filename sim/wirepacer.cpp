#include "sim/wirepacer.h"

namespace zorvisim {

WirePacer::WirePacer(long baudRate, int byteBits) : baud(baudRate > 0 ? baudRate : 0), bitsPerByte(byteBits) {}

WirePacer::Duration WirePacer::bytes(std::size_t count) const {
    if (!paced()) {
        return Duration::zero();
    }
    // Whole nanoseconds from the exact rational, so long runs do not drift.
    const long long bits = static_cast<long long>(count) * bitsPerByte;
    return std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(bits * 1000000000LL / baud));
}

WirePacer::Time WirePacer::arrive(Time now) {
    if (inCount == 0 || now >= inStart + bytes(inCount)) {
        inStart = now;
        inCount = 0;
    }
    ++inCount;
    return inStart + bytes(inCount);
}

}  // namespace zorvisim
