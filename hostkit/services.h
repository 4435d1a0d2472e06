#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "host/basicstringinterface.h"
#include "host/mutexinterface.h"
#include "host/sleeperinterface.h"
#include "host/tickcountinterface.h"

// The small services every host of ours hands the driver, on the standard library.

class StdMutex : public MutexInterface {
public:
    void lock() override { mutex.lock(); }
    void unlock() override { mutex.unlock(); }

private:
    std::mutex mutex;
};

// A null text assigns the empty text.
class StdString : public BasicStringInterface {
public:
    void assign(const char* value) override { text = value != nullptr ? value : ""; }
    const std::string& str() const { return text; }

private:
    std::string text;
};

// Zero or negative durations return at once.
class StdSleeper : public SleeperInterface {
public:
    void sleep(const int& milliseconds) override;
};

// Milliseconds since the object was made, on the monotonic clock, so a change of the wall clock
// never makes it jump. Wraps like a 32-bit counter after about 24 days.
class SteadyTickCount : public TickCountInterface {
public:
    int elapsedMs() override;

private:
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
