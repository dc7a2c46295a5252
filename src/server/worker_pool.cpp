/*
 * Runs submitted jobs on a fixed set of threads, taking turns between named lanes so that a long
 * lane does not hold up the others. One mutex guards the lanes, the turns and the count; jobs run
 * with it released. A lane exists while it has queued jobs, and then holds one place in turns_.
 */
#include "server/worker_pool.h"

#include "platform/log.h"

namespace orvel::server {

WorkerPool::WorkerPool(std::size_t threads, std::size_t max_queued) : max_queued_(max_queued) {
    // With no thread at all, Submit would accept jobs that never run.
    if (threads == 0) threads = 1;
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

// Jobs already running are finished first; jobs still queued are dropped.
WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

bool WorkerPool::Submit(std::function<void()> job, Clock::time_point not_before, const std::string& lane) {
    {
        std::lock_guard lock(mutex_);
        // The limit counts waiting jobs across all lanes, due or not, but not running ones.
        if (stopping_ || queued_ >= max_queued_) return false;
        auto [it, added] = lanes_.try_emplace(lane);
        if (added) it->second.turn = turns_.insert(turns_.end(), lane);
        it->second.jobs.push(Job{not_before, next_order_++, std::move(job)});
        ++queued_;
    }
    wake_.notify_all(); // a sleeping thread may be waiting for a later job than this one
    return true;
}

std::size_t WorkerPool::queued() const {
    std::lock_guard lock(mutex_);
    return queued_;
}

void WorkerPool::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (stopping_) return;
        if (turns_.empty()) {
            wake_.wait(lock);
            continue;
        }
        // The first lane in turn with a job due is served and goes to the back of the turns.
        const auto now = Clock::now();
        auto next_due = Clock::time_point::max();
        auto chosen = lanes_.end();
        for (const auto& name : turns_) {
            auto it = lanes_.find(name);
            const auto due = it->second.jobs.top().not_before;
            if (due <= now) {
                chosen = it;
                break;
            }
            next_due = std::min(next_due, due);
        }
        // No lane was due, so the loop saw them all and next_due is the earliest.
        if (chosen == lanes_.end()) {
            wake_.wait_until(lock, next_due);
            continue;
        }
        Lane& lane = chosen->second;
        // top() is const, so moving the job out needs the cast; pop follows at once.
        auto fn = std::move(const_cast<Job&>(lane.jobs.top()).fn);
        lane.jobs.pop();
        --queued_;
        if (lane.jobs.empty()) {
            turns_.erase(lane.turn);
            lanes_.erase(chosen);
        } else {
            // With three jobs in A and one in B, all due, the order is A, B, A, A.
            turns_.splice(turns_.end(), turns_, lane.turn);
        }
        lock.unlock();
        try {
            fn();
        } catch (const std::exception& e) {
            LogError(std::string("worker: job failed: ") + e.what());
        }
        lock.lock();
    }
}

} // namespace orvel::server
