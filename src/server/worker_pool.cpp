#include "server/worker_pool.h"

#include "platform/log.h"

namespace orvel::server {

WorkerPool::WorkerPool(std::size_t threads, std::size_t max_queued) : max_queued_(max_queued) {
    if (threads == 0) threads = 1;
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

bool WorkerPool::Submit(std::function<void()> job, Clock::time_point not_before) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || jobs_.size() >= max_queued_) return false;
        jobs_.push(Job{not_before, next_order_++, std::move(job)});
    }
    wake_.notify_one();
    return true;
}

std::size_t WorkerPool::queued() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void WorkerPool::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (stopping_) return;
        if (jobs_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto due = jobs_.top().not_before;
        if (due > Clock::now()) {
            wake_.wait_until(lock, due);
            continue;
        }
        auto fn = std::move(const_cast<Job&>(jobs_.top()).fn);
        jobs_.pop();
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
