/*
 * Models a board whose DMA engine is driven through registers of its own BAR. Writes to the chunk
 * registers build a list, a go command hands that list to `engine_`, and the engine's completion
 * callback moves the stream on, records the measured time and queues the done status. FIFO reads
 * and DMA draw on the same `stream_`, so each continues where the other ended. Registers without
 * special behaviour fall through to BoardModel.
 */
#include "platform/boardsim/genb_board.h"

#include "platform/boardsim/status_queue.h"

#include <chrono>

namespace zarn::boardsim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kBar = 1;
constexpr uint32_t kControl = 12, kControlClearStatus = 0x8;
constexpr uint32_t kTimerControl = 28, kTimerPreset = 52;
constexpr uint32_t kTimerReset = 512, kTimerStart = 256, kTimerExpired = 1u << 13;
constexpr uint32_t kStatusSnapshot = 32, kStatusCount = 36, kStatusWords = 72;
constexpr uint32_t kInterruptMask = 44;
constexpr uint32_t kFifoFirst = 208, kFifoRegisters = 8;
constexpr uint32_t kEngineControl = 1024, kChunkLow = 1028, kChunkLength = 1032;
constexpr uint32_t kSpeedControl = 1036, kChunkHigh = 1044;
// kStop and kGo are written to the engine control register; kIdle and kMoving are what it reads.
constexpr uint32_t kStop = 1, kGo = 2, kIdle = 7, kMoving = 1;
constexpr uint32_t kLastChunk = 0x80000, kLengthMask = 0x7FFFF;
constexpr size_t kMaxChunks = 1024;
constexpr uint32_t kSourceDmaDone = 0x800;
constexpr uint64_t kTimerHz = 125000000;

// One count lasts 8 ns: 1000 ns * 125000000 / 1000000000 = 125 counts.
uint32_t countsSince(Clock::time_point from) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - from);
    const uint64_t counts = uint64_t(ns.count()) * kTimerHz / 1000000000u;
    return counts > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(counts);
}

class EngineBoard final : public BoardModel {
public:
    EngineBoard(const BusEntry& entry, RegisterFile& registers, BoardAccess& board)
        : BoardModel(entry, registers, board), engine_(entry.options, board) {
        placeCommandPort(kBar, 0);
    }

    uint32_t read(unsigned bar, uint32_t offset, LineRequest& line) override {
        if (bar != kBar)
            return BoardModel::read(bar, offset, line);
        switch (offset) {
        case kStatusSnapshot:
            return queue_.readSnapshot();
        case kStatusCount: {
            bool again = false;
            const uint32_t count = queue_.readCount(again);
            if (again)
                line.pulse = true;
            return count;
        }
        case kStatusWords:
            return queue_.pop();
        case kTimerControl:
            // Expiry is worked out when the register is read; nothing is raised when the timer
            // runs out.
            return BoardModel::read(bar, offset, line) | (timerExpired() ? kTimerExpired : 0);
        case kEngineControl:
            return engine_.busy() ? kMoving : kIdle;
        case kChunkLow:
            // Until a measured DMA has finished, this register reads back as the stored chunk
            // address.
            if (measured_)
                return measuredCounts_;
            break;
        default:
            // Offsets 208 to 239 share one stream, so reading the same register twice gives two
            // successive words.
            if (offset >= kFifoFirst && offset < kFifoFirst + 4 * kFifoRegisters)
                return stream_.nextWord();
            break;
        }
        return BoardModel::read(bar, offset, line);
    }

    void write(unsigned bar, uint32_t offset, uint32_t value, uint32_t byteMask,
               LineRequest& line) override {
        if (bar == kBar) {
            // Bytes outside the mask count as zero in the comparisons below.
            const uint32_t v = value & byteMask;
            switch (offset) {
            case kControl:
                if ((v & kControlClearStatus) != 0)
                    queue_.reset();
                break;
            case kEngineControl:
                // Returns without storing the value, since read() answers this register from the
                // engine's state.
                control(v, line);
                return;
            case kChunkLength:
                // The address comes from the registers as they stand, so both halves must be
                // written before the length: high 1 and low 0x2000 give 0x100002000. When the list
                // is full the chunk is dropped, but the register is still written.
                if (chunks_.size() < kMaxChunks)
                    chunks_.push_back({uint64_t(registers_.read(kBar, kChunkHigh)) << 32 |
                                           registers_.read(kBar, kChunkLow),
                                       v & kLengthMask, (v & kLastChunk) != 0});
                break;
            case kSpeedControl:
                if (v == 1)
                    measured_ = false;
                break;
            default:
                break;
            }
        }
        BoardModel::write(bar, offset, value, byteMask, line);
        if (bar == kBar && offset == kTimerControl) {
            // Decided by the register's content after the store, not by the bytes just written.
            // Values other than reset and start leave the timer as it was.
            const uint32_t timer = registers_.read(kBar, kTimerControl);
            if (timer == kTimerReset) {
                timerRunning_ = false;
            } else if (timer == kTimerStart) {
                timerRunning_ = true;
                timerFrom_ = Clock::now();
                // The preset is taken at the start, so changing register 52 later does not affect
                // a running timer.
                timerPreset_ = registers_.read(kBar, kTimerPreset);
            }
        }
    }

    void powerOn(LineRequest& line) override {
        // The engine stops first, so that whatever its completion leaves in the queue or in
        // measured_ is cleared by the lines below.
        engine_.stop(line);
        BoardModel::powerOn(line);
        queue_.reset();
        chunks_.clear();
        timerRunning_ = false;
        measured_ = false;
    }

protected:
    void raiseSources(uint32_t sources, LineRequest& line) override {
        // The mask applies when the event happens: a source masked now is not queued, and enabling
        // it later does not bring it back.
        if (queue_.raise(sources, registers_.read(kBar, kInterruptMask)))
            line.pulse = true;
    }

private:
    struct Chunk {
        uint64_t address;
        uint32_t length;
        bool last;
    };

    bool timerExpired() const { return timerRunning_ && countsSince(timerFrom_) >= timerPreset_; }

    void control(uint32_t value, LineRequest& line) {
        if (value == kStop) {
            engine_.stop(line);
            chunks_.clear();
            return;
        }
        // A go while the engine is moving is ignored and keeps the queued chunks for a later one.
        if (value != kGo || engine_.busy())
            return;
        std::vector<DmaEngine::Segment> segments;
        // Takes chunks up to and including the first one marked last, or the whole list if none
        // is. Chunks behind the mark are discarded with the rest, so each DMA needs its list
        // written anew.
        for (const auto& chunk : chunks_) {
            segments.push_back({chunk.address, chunk.length});
            if (chunk.last)
                break;
        }
        chunks_.clear();
        // Whether to measure is settled at the start; writing register 1036 during the DMA does
        // not change it.
        const bool measuring = registers_.read(kBar, kSpeedControl) == 2;
        const auto from = Clock::now();
        measured_ = false;
        engine_.start(
            std::move(segments), stream_.pattern(), stream_.position(),
            [this, measuring, from](uint64_t moved, bool stopped, LineRequest& done) {
                // A stopped DMA also advances the stream by what it moved, and may leave a
                // measurement, but it raises no done status.
                stream_.advance(moved);
                if (measuring) {
                    measuredCounts_ = countsSince(from);
                    measured_ = true;
                }
                if (!stopped)
                    raiseSources(kSourceDmaDone, done);
            },
            line);
    }

    DmaEngine engine_;
    StatusQueue queue_;
    std::vector<Chunk> chunks_;
    bool timerRunning_ = false;
    Clock::time_point timerFrom_;
    uint32_t timerPreset_ = 0;
    bool measured_ = false;
    uint32_t measuredCounts_ = 0;
};

} // namespace

// EngineBoard is local to this file, so callers get it only as a BoardModel.
std::unique_ptr<BoardModel> makeEngineBoard(const BusEntry& entry, RegisterFile& registers,
                                            BoardAccess& board) {
    return std::make_unique<EngineBoard>(entry, registers, board);
}

} // namespace zarn::boardsim
