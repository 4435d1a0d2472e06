/*
 * Blocks the calling thread for a given time and reports elapsed milliseconds as an int.
 */
#include "hostkit/services.h"

#include <cstdint>
#include <thread>

void StdSleeper::sleep(const int& milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int SteadyTickCount::elapsedMs() {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Keeps the low 32 bits: 2147483648 ms reads as -2147483648.
    return static_cast<int>(static_cast<std::uint32_t>(elapsed.count()));
}
