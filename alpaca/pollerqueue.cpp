/*
 * Hands jobs from many threads to one consumer in the order posted, each with a future for its
 * answer. A stop cancels the motions still waiting, and closing cancels whatever is left. A job is
 * answered once: here when cancelled, otherwise by whoever took it with next().
 */
#include "alpaca/pollerqueue.h"

namespace alpaca {

namespace {

AlpacaResult cancelled(const char* why) { return reservedError(AlpacaCodes::OperationCancelled, why); }

}  // namespace

std::future<AlpacaResult> PollerQueue::post(Kind kind, Work work) {
    Job job{std::move(work), {}};
    // Taken now, because the job is moved away below.
    std::future<AlpacaResult> answer = job.answer.get_future();
    std::lock_guard<std::mutex> lock(mutex);
    if (isClosed) {
        job.answer.set_value(cancelled("the server is shutting down"));
        return answer;
    }
    // Motion, Other, Motion followed by a Stop leaves Other, Stop.
    if (kind == Kind::Stop) {
        std::deque<Waiting> kept;
        for (Waiting& each : waiting) {
            if (each.kind == Kind::Motion)
                each.job.answer.set_value(cancelled("a stop was asked for before the motion began"));
            else
                kept.push_back(std::move(each));
        }
        waiting = std::move(kept);
    }
    waiting.push_back(Waiting{kind, std::move(job)});
    wake.notify_one();
    return answer;
}

std::optional<PollerQueue::Job> PollerQueue::next(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait_until(lock, deadline, [this] { return isClosed || !waiting.empty(); });
    // Closing wins over jobs still waiting; an empty queue here means the deadline passed.
    if (isClosed || waiting.empty()) return std::nullopt;
    Job job = std::move(waiting.front().job);
    waiting.pop_front();
    return job;
}

void PollerQueue::close() {
    std::lock_guard<std::mutex> lock(mutex);
    isClosed = true;
    for (Waiting& each : waiting) each.job.answer.set_value(cancelled("the server is shutting down"));
    waiting.clear();
    wake.notify_all();
}

bool PollerQueue::closed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return isClosed;
}

}  // namespace alpaca
