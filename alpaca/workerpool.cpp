/*
 * Runs jobs on threads that share one bounded queue under a mutex: trySubmit() adds at the back
 * and wakes one worker, and work() takes from the front and runs the job unlocked. stop() sets the
 * flag and empties the queue under one lock, so a queued job is either run or cancelled, not both.
 */
#include "alpaca/workerpool.h"

namespace alpaca {

WorkerPool::WorkerPool(std::size_t threads, std::size_t queueCapacity) : capacity(queueCapacity) {
    workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) workers.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::trySubmit(Job& job) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Running jobs have left the queue: 2 threads and a capacity of 3 hold up to 5 jobs.
        if (stopping || queue.size() >= capacity) return false;
        queue.push_back(std::move(job));
    }
    wake.notify_one();
    return true;
}

void WorkerPool::stop() {
    std::deque<Job> left;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        left.swap(queue);
    }
    wake.notify_all();
    // Called without the lock, so a cancel may use the pool's queued().
    for (Job& job : left)
        if (job.cancel) job.cancel();
    for (std::thread& thread : workers)
        if (thread.joinable()) thread.join();
    workers.clear();
}

std::size_t WorkerPool::queued() {
    std::lock_guard<std::mutex> lock(mutex);
    return queue.size();
}

void WorkerPool::work() {
    while (true) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty()) return;  // stopping, and nothing left to run
            job = std::move(queue.front());
            queue.pop_front();
        }
        job.run();
    }
}

}  // namespace alpaca
