#pragma once
// A board's DMA engine: it writes the memory stream into host memory segment by segment.
// An engine without a rate limit moves everything at once, on the thread that started it
// once the board's lock is released; with `dma-rate` it runs on its own thread at that rate;
// with `dma=hang` it never moves a byte and stays busy until stopped.

#include "platform/boardsim/memory_stream.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zarn::boardsim {

struct LineRequest;

// What an engine needs of its board: to run code under the board's lock (with a line request
// the board applies afterwards), and the host memory.
class BoardAccess {
public:
    virtual void locked(const std::function<void(LineRequest&)>& work) = 0;
    virtual std::shared_ptr<HostMemory> hostMemory() = 0;

protected:
    ~BoardAccess() = default;
};

class DmaEngine {
public:
    struct Segment {
        uint64_t physical = 0;
        uint64_t bytes = 0;
    };
    // Runs under the board's lock when the transfer ends: the bytes moved, and whether a stop
    // ended it early.
    using Done = std::function<void(uint64_t moved, bool stopped, LineRequest& line)>;

    DmaEngine(const BoardOptions& options, BoardAccess& board);
    ~DmaEngine();
    DmaEngine(const DmaEngine&) = delete;
    DmaEngine& operator=(const DmaEngine&) = delete;

    // Board lock held for these.
    bool busy() const { return busy_; }
    // Starts a transfer of the stream from `position`; `line` gets the work that moves it.
    void start(std::vector<Segment> segments, const MemoryPattern& pattern, uint64_t position,
               Done done, LineRequest& line);
    // Ends a running transfer; `line` gets the wait for its last write, so that nothing is
    // written after the stopping access returns.
    void stop(LineRequest& line);

private:
    struct Job {
        std::vector<Segment> segments;
        MemoryPattern pattern;
        uint64_t position = 0;
        Done done;
        uint64_t generation = 0;
    };
    void run(Job job);
    void worker();
    void waitIdle(uint64_t generation);

    BoardAccess& board_;
    const bool hang_;
    const uint32_t rateMBps_;
    bool busy_ = false;
    uint64_t generation_ = 0;
    std::atomic<uint64_t> stopGeneration_{0}; // a stop asked of transfers up to this one

    std::mutex lock_; // the worker's queue and the moving state
    std::condition_variable changed_;
    std::vector<Job> queued_;
    unsigned moving_ = 0; // transfers started to move and not yet ended
    // Held while a transfer writes host memory: transfers write one after another, and a
    // stop's wait for the last write is a wait for this.
    std::mutex writing_;
    bool quit_ = false;
    std::thread worker_;
};

} // namespace zarn::boardsim
