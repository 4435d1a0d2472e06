#include "src/wallclock.h"

#include <chrono>

namespace {

class SystemWallClock : public WallClock {
public:
    TimeOfDay now() const override {
        using namespace std::chrono;
        const auto since = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        // Floor division, so that a time before the epoch still has microseconds in 0..999999.
        std::int64_t seconds = since / 1000000;
        std::int64_t micros = since % 1000000;
        if (micros < 0) {
            micros += 1000000;
            seconds -= 1;
        }
        return {seconds, static_cast<std::int32_t>(micros)};
    }
};

}  // namespace

const WallClock& systemWallClock() {
    // Stateless and immutable, so sharing one instance is no global mutable state.
    static const SystemWallClock clock;
    return clock;
}
