// The bounded worker pool on its own: a full queue refuses, a stop cancels what waits.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "alpaca/workerpool.h"

namespace {

// A job that waits until the test lets it go.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        // Arrivals and the opening share one condition variable, so notify_all is needed to reach
        // whichever side waits.
        changed.notify_all();
        changed.wait(lock, [&] { return opened; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        // Never reset, so jobs that come later pass straight through.
        opened = true;
        changed.notify_all();
    }
    void awaitWaiting(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return waiting >= count; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool opened = false;
};

TEST(WorkerPool, RefusesAJobOnceItsQueueIsFullAndCancelsTheQueuedOnStop) {
    Gate gate;
    std::atomic<int> ran{0};
    std::atomic<int> cancelled{0};
    alpaca::WorkerPool pool(1, 2);
    auto job = [&] {
        return alpaca::WorkerPool::Job{[&] {
                                           gate.wait();
                                           ++ran;
                                       },
                                       [&] { ++cancelled; }};
    };
    auto first = job();
    ASSERT_TRUE(pool.trySubmit(first));
    // The only worker must have taken the first job before more are submitted; otherwise it would
    // still fill one of the two queue places and the third would be refused.
    gate.awaitWaiting(1);
    auto second = job();
    auto third = job();
    auto fourth = job();
    EXPECT_TRUE(pool.trySubmit(second));
    EXPECT_TRUE(pool.trySubmit(third));
    EXPECT_FALSE(pool.trySubmit(fourth));
    EXPECT_TRUE(fourth.run) << "a refused job is left to its owner";

    // Stopped from another thread because the running job is still held at the gate. The gate
    // opens only after both cancellations, which shows that they do not wait for that job.
    std::thread stopping([&] { pool.stop(); });
    while (cancelled < 2) std::this_thread::yield();
    gate.open();
    stopping.join();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(cancelled, 2);
    auto late = job();
    EXPECT_FALSE(pool.trySubmit(late));
}

}  // namespace
