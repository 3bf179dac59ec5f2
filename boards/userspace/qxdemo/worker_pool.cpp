/*
 * Lets the calling thread and the workers draw task indices from one counter under state_ until a
 * job is used up. Run publishes the job and raises generation_, which tells the workers that there
 * is something new, then works along and waits until no task is left or still running. A task must
 * not call Run on the same pool, as submit_ stays locked for the whole job.
 */
#include "boards/userspace/qxdemo/worker_pool.h"

#include <algorithm>

namespace zarn::qxdemo {

WorkerPool& WorkerPool::Instance() {
    // An unknown core count is reported as 0 and gives no workers; 8 cores give 7 and 64 give 15.
    static WorkerPool pool(std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16) - 1);
    return pool;
}

WorkerPool::WorkerPool(size_t workers) {
    threads_.reserve(workers);
    for (size_t i = 0; i < workers; ++i)
        threads_.emplace_back([this] { WorkerLoop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::scoped_lock lock(state_);
        stop_ = true;
    }
    jobPosted_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void WorkerPool::Run(size_t count, const std::function<void(size_t)>& task) {
    if (count == 0)
        return;
    std::scoped_lock submit(submit_);
    {
        std::scoped_lock lock(state_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        remaining_ = count;
        ++generation_;
    }
    jobPosted_.notify_all();
    Work();
    std::unique_lock lock(state_);
    // No worker may still be inside the job once the caller's task object goes away.
    jobDone_.wait(lock, [this] { return remaining_ == 0 && busy_ == 0; });
    task_ = nullptr;
}

void WorkerPool::Work() {
    for (;;) {
        const std::function<void(size_t)>* task = nullptr;
        size_t index = 0;
        {
            std::scoped_lock lock(state_);
            // A worker that wakes late finds the job used up or already withdrawn and leaves.
            if (task_ == nullptr || next_ >= count_)
                return;
            task = task_;
            index = next_++;
            ++busy_;
        }
        (*task)(index);
        std::scoped_lock lock(state_);
        --busy_;
        --remaining_;
        if (remaining_ == 0 && busy_ == 0)
            jobDone_.notify_all();
    }
}

void WorkerPool::WorkerLoop() {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(state_);
            jobPosted_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
        }
        Work();
    }
}

} // namespace zarn::qxdemo
