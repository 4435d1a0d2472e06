#include "sim/wirepacer.h"

namespace zorvisim {

WirePacer::WirePacer(long baud, int bitsPerByte) : baud_(baud > 0 ? baud : 0), bitsPerByte_(bitsPerByte) {}

WirePacer::Duration WirePacer::bytes(std::size_t count) const {
    if (!paced()) {
        return Duration::zero();
    }
    // Whole nanoseconds from the exact rational, so long runs do not drift.
    const long long bits = static_cast<long long>(count) * bitsPerByte_;
    return std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(bits * 1000000000LL / baud_));
}

WirePacer::Time WirePacer::arrive(Time now) {
    if (inCount_ == 0 || now >= inStart_ + bytes(inCount_)) {
        inStart_ = now;
        inCount_ = 0;
    }
    ++inCount_;
    return inStart_ + bytes(inCount_);
}

}  // namespace zorvisim
