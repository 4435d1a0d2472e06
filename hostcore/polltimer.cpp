/*
 * Reads time from the steady clock, so a change to the system's wall clock does not shift a
 * measured time-out.
 */
#include "hostcore/polltimer.h"

#include <chrono>
#include <thread>

double SteadyPollTimer::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SteadyPollTimer::sleep(double seconds) {
    // The wait's answer is dropped: the caller is not told whether the sleep ended early.
    if (wakeOn)
        wakeOn->waitForRequest(seconds);
    else if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool StopRequest::waitForRequest(double seconds) const {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return false;
}
