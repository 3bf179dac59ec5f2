#include "platform/boardsim/dma_engine.h"

#include "platform/boardsim/board_model.h"

#include <chrono>

namespace zarn::boardsim {

namespace {
constexpr uint64_t kPieceUnlimited = 4u << 20; // a stop is seen between pieces
constexpr uint64_t kPieceRated = 64u << 10;
} // namespace

DmaEngine::DmaEngine(const BoardOptions& options, BoardAccess& board)
    : board_(board), hang_(options.dmaHang), rateMBps_(options.dmaRateMBps) {}

DmaEngine::~DmaEngine() {
    {
        std::lock_guard guard(lock_);
        quit_ = true;
        stopGeneration_.store(UINT64_MAX);
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return moving_ == 0; });
}

void DmaEngine::start(std::vector<Segment> segments, const MemoryPattern& pattern,
                      uint64_t position, Done done, LineRequest& line) {
    busy_ = true;
    Job job{std::move(segments), pattern, position, std::move(done), ++generation_};
    if (hang_) {
        // Held until a stop; the stop ends it.
        std::lock_guard guard(lock_);
        queued_.clear();
        queued_.push_back(std::move(job));
        return;
    }
    if (rateMBps_ != 0) {
        std::lock_guard guard(lock_);
        queued_.push_back(std::move(job));
        if (!worker_.joinable())
            worker_ = std::thread(&DmaEngine::worker, this);
        changed_.notify_all();
        return;
    }
    {
        std::lock_guard guard(lock_);
        ++moving_;
    }
    line.after.push_back([this, job = std::move(job)]() mutable { run(std::move(job)); });
}

void DmaEngine::stop(LineRequest& line) {
    if (!busy_)
        return;
    const uint64_t generation = generation_;
    stopGeneration_.store(generation);
    busy_ = false;
    Done held;
    {
        std::lock_guard guard(lock_);
        // A transfer not yet moving (held or queued) ends here without a byte.
        for (auto& job : queued_)
            if (job.generation == generation)
                held = std::move(job.done);
        queued_.clear();
    }
    if (held)
        held(0, true, line);
    line.after.push_back([this, generation] { waitIdle(generation); });
}

void DmaEngine::waitIdle(uint64_t) {
    // A stopped transfer sees its stop between two pieces; one that has not begun to write
    // sees it before its first.
    std::lock_guard writing(writing_);
}

void DmaEngine::worker() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return quit_ || !queued_.empty(); });
        if (quit_)
            return;
        Job job = std::move(queued_.front());
        queued_.erase(queued_.begin());
        ++moving_;
        guard.unlock();
        run(std::move(job));
        guard.lock();
    }
}

void DmaEngine::run(Job job) {
    auto host = board_.hostMemory();
    const auto begin = std::chrono::steady_clock::now();
    const uint64_t piece = rateMBps_ != 0 ? kPieceRated : kPieceUnlimited;
    uint64_t moved = 0;
    bool stopped = false;
    bool fault = host == nullptr;
    std::unique_lock writing(writing_);
    for (const auto& segment : job.segments) {
        for (uint64_t offset = 0; offset < segment.bytes && !fault && !stopped;) {
            if (stopGeneration_.load() >= job.generation) {
                stopped = true;
                break;
            }
            const uint64_t n = std::min(piece, segment.bytes - offset);
            const uint64_t from = job.position + moved;
            fault = !host->write(segment.physical + offset, n,
                                 [&](uint64_t at, uint8_t* to, size_t count) {
                                     job.pattern.generate(from + at, to, count);
                                 });
            if (fault)
                break;
            moved += n;
            offset += n;
            if (rateMBps_ != 0) {
                const auto due = begin + std::chrono::microseconds(moved / rateMBps_);
                std::this_thread::sleep_until(due);
            }
        }
        if (fault || stopped)
            break;
    }
    writing.unlock();
    bool quitting;
    {
        std::lock_guard guard(lock_);
        quitting = quit_;
    }
    // A write to an address without memory behind it ends the transfer as a master abort
    // does: what was moved counts, and the engine reports done. An engine going with its
    // board reports nothing: the board's logic is being taken down.
    if (!quitting)
        board_.locked([&](LineRequest& line) {
            if (job.generation == generation_ && busy_) {
                busy_ = false;
                job.done(moved, false, line);
            } else {
                job.done(moved, true, line);
            }
        });
    {
        std::lock_guard guard(lock_);
        --moving_;
    }
    changed_.notify_all();
}

} // namespace zarn::boardsim
