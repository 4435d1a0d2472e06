#pragma once

// The queue from the HTTP worker threads to zorvi-alpaca's poller thread: commands wait their
// turn between polls, and the poller sleeps on it until a command or the next poll is due.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

#include "alpaca/alpacaerrors.h"

namespace alpaca {

// Commands for the one thread that talks to the unit, in the order they came. A motion command
// still waiting when an abort or a disconnect is queued is answered OperationCancelled without
// being run: the client asked for it to stop before it began.
class PollerQueue {
public:
    using Work = std::function<AlpacaResult()>;

    enum class Kind {
        Motion,  // cancelled by a later stop
        Stop,    // abortslew, disconnect: cancels the motions still waiting
        Other,
    };

    // Queues `work`; the future is its answer. After close(), the answer is at once
    // OperationCancelled.
    std::future<AlpacaResult> post(Kind kind, Work work);

    struct Job {
        Work work;
        std::promise<AlpacaResult> answer;
    };
    // The next job, or none once `deadline` passed or the queue is closed.
    std::optional<Job> next(std::chrono::steady_clock::time_point deadline);
    // Answers every waiting job OperationCancelled; later posts are answered so at once.
    void close();
    bool closed() const;

private:
    struct Waiting {
        Kind kind;
        Job job;
    };

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Waiting> waiting;
    bool isClosed = false;
};

}  // namespace alpaca
