// A small pool of worker threads for slow work that must stay off the network threads and the
// handler strand (password hashing, sending mail). Jobs run in the order of their not-before
// time; a job may be held back until then (login slow-down) without occupying a thread. The
// queue is bounded: Submit refuses a job when it is full. The destructor drops jobs that have
// not started and joins the threads; a job must not touch anything that dies before the pool.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace orvel::server {

class WorkerPool {
public:
    using Clock = std::chrono::steady_clock;

    WorkerPool(std::size_t threads, std::size_t max_queued);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False when the queue is full or the pool is stopping.
    bool Submit(std::function<void()> job, Clock::time_point not_before = Clock::time_point::min());
    std::size_t queued() const;

private:
    struct Job {
        Clock::time_point not_before;
        std::uint64_t order;
        std::function<void()> fn;
        bool operator>(const Job& o) const {
            return not_before != o.not_before ? not_before > o.not_before : order > o.order;
        }
    };
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::priority_queue<Job, std::vector<Job>, std::greater<Job>> jobs_;
    std::uint64_t next_order_ = 0;
    std::size_t max_queued_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace orvel::server
