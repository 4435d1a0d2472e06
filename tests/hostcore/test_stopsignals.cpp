// The stop signals raised for real in this process: what they record, which waits they end, and
// that they never end the process themselves.

#include "hostcore/stopsignals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(StopSignals, EverySignalAsksForTheStopAndNoneEndsTheProcess) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        StopSignals stop;
        EXPECT_FALSE(stop.requested());
        EXPECT_EQ(stop.firstSignal(), 0);
        // Three in a row: the second and third are the ones a default action would have acted on.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(raise(signalNumber), 0);
        EXPECT_TRUE(stop.requested()) << signalNumber;
        EXPECT_EQ(stop.firstSignal(), signalNumber);
        EXPECT_EQ(stop.count(), 3);
    }
}

TEST(StopSignals, TheFirstSignalIsTheOneRemembered) {
    StopSignals stop;
    raise(SIGHUP);
    raise(SIGINT);
    EXPECT_EQ(stop.firstSignal(), SIGHUP);
}

TEST(StopSignals, PutsBackTheHandlersThatWereThere) {
    struct sigaction before {};
    sigaction(SIGHUP, nullptr, &before);
    { StopSignals stop; }
    struct sigaction after {};
    sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(StopSignals, OnlyOneAtATime) {
    StopSignals stop;
    EXPECT_THROW(StopSignals second, std::logic_error);
}

TEST(StopSignals, AWaitEndsAtASignalFromAnotherThread) {
    StopSignals stop;
    const pthread_t waiter = pthread_self();
    std::thread signaller([waiter] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // StopSignals handles SIGTERM, so it wakes the waiting thread and ends nothing.
        pthread_kill(waiter, SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
    });
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(stop.waitForRequest(10.0));
    signaller.join();
    EXPECT_LT(secondsSince(start), 5.0) << "the wait ran on after the signal";
}

TEST(StopSignals, ASignalJustBeforeTheWaitStillEndsIt) {
    StopSignals stop;
    raise(SIGINT);
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(stop.waitForRequest(10.0));
    EXPECT_LT(secondsSince(start), 5.0);
}

// The waits that confirm a stop already asked for are not cut short by the signal that asked.
TEST(StopSignals, ASignalAlreadySeenEndsNoLaterWait) {
    StopSignals stop;
    raise(SIGINT);
    ASSERT_TRUE(stop.requested());
    EXPECT_FALSE(stop.waitForRequest(0.05));
    raise(SIGINT);  // a further one does
    EXPECT_TRUE(stop.waitForRequest(10.0));
    EXPECT_FALSE(stop.waitForRequest(0.05));
}

TEST(StopSignals, TheWakeDescriptorIsReadableOnceASignalCame) {
    StopSignals stop;
    pollfd wake{stop.wakeFd(), POLLIN, 0};
    ASSERT_GE(wake.fd, 0);
    EXPECT_EQ(poll(&wake, 1, 0), 0);
    raise(SIGHUP);
    EXPECT_EQ(poll(&wake, 1, 0), 1);
}

}  // namespace
