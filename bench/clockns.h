#pragma once

#include <cstdint>
#include <ctime>

// The benchmarks' readings of the clocks, in nanoseconds: latencies on the monotonic clock, the
// CPU a thread spends on its own clock.
inline std::int64_t clockNs(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline std::int64_t nowNs() { return clockNs(CLOCK_MONOTONIC); }

inline std::int64_t threadCpuNs() { return clockNs(CLOCK_THREAD_CPUTIME_ID); }
