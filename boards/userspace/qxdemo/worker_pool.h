#pragma once
// A small pool of worker threads that, together with the caller, runs the numbered tasks of one
// job and returns once all of them have run. Made on first use and joined when the library
// unloads; jobs from several callers run one after another.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zarn::qxdemo {

class WorkerPool {
public:
    // The process's pool, with one thread fewer than the machine has cores.
    static WorkerPool& Instance();

    explicit WorkerPool(size_t workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Threads that run a job's tasks, the caller's included.
    size_t Concurrency() const { return threads_.size() + 1; }

    // Runs task(0) .. task(count - 1), each once, on the workers and the calling thread.
    void Run(size_t count, const std::function<void(size_t)>& task);

private:
    void WorkerLoop();
    void Work();

    std::mutex submit_; // one job at a time
    std::mutex state_;
    std::condition_variable jobPosted_;
    std::condition_variable jobDone_;
    const std::function<void(size_t)>* task_ = nullptr;
    size_t count_ = 0;
    size_t next_ = 0;
    size_t remaining_ = 0;
    size_t busy_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

} // namespace zarn::qxdemo
