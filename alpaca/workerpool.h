#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace alpaca {

// A fixed number of threads taking jobs from a queue of fixed size. A job that finds the queue
// full is refused at once, so a burst of slow requests waits in a bounded line instead of
// piling up.
class WorkerPool {
public:
    // One job: `run` on a worker; `cancel` instead, when the pool stops before a worker took it.
    struct Job {
        std::function<void()> run;
        std::function<void()> cancel;
    };

    WorkerPool(std::size_t threads, std::size_t queueCapacity);
    ~WorkerPool();  // stops
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `job`; false, with the job untouched, when the queue is full or the pool stopped.
    bool trySubmit(Job& job);

    // Takes no more jobs, cancels the queued ones and waits for the running ones to end.
    void stop();

    // How many jobs wait for a worker.
    std::size_t queued();

private:
    void work();

    const std::size_t capacity;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool stopping = false;
    std::vector<std::thread> workers;
};

}  // namespace alpaca
