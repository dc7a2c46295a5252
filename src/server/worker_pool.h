// A small pool of worker threads for slow work that must stay off the network threads and the
// handler strand (password hashing, sending mail). Every job belongs to a lane (the client's
// address): within a lane jobs run in the order of their not-before time, and among the lanes
// with a job due the threads take turns, so a burst from one address waits behind itself and
// never in front of another address's job. A job may be held back until its not-before time
// (login slow-down) without occupying a thread. The queue is bounded: Submit refuses a job when
// it is full. The destructor drops jobs that have not started and joins the threads; a job must
// not touch anything that dies before the pool.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <unordered_map>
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
    bool Submit(std::function<void()> job, Clock::time_point not_before = Clock::time_point::min(),
                const std::string& lane = {});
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
    using LaneQueue = std::priority_queue<Job, std::vector<Job>, std::greater<Job>>;
    struct Lane {
        LaneQueue jobs;
        std::list<std::string>::iterator turn; // its place in turns_
    };
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_map<std::string, Lane> lanes_;
    std::list<std::string> turns_; // lanes with jobs, the one served longest ago first
    std::size_t queued_ = 0;
    std::uint64_t next_order_ = 0;
    std::size_t max_queued_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace orvel::server
