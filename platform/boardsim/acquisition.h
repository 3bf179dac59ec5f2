#pragma once
// The board's acquisition as its commands drive it: starts count in the memory pattern and,
// with `acq-us`, raise the trigger, end and record-count sources after that time; the end
// command stops a running one. Segment information and the transfer start place the memory
// stream (see boardsim.h for the map).

#include "platform/boardsim/command_port.h"
#include "platform/boardsim/dma_engine.h"
#include "platform/boardsim/memory_stream.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace zarn::boardsim {

// Interrupt sources of an acquisition's end, one status word: trigger (0x8000, and 0x80000
// and 0x4000000 for the other trigger bits a driver may enable), end (0x200 and 0x2000000),
// record count (bit 0 on boards with a bridge, 0x1000000 on boards with their own engine).
inline constexpr uint32_t kSourcesTrigger = 0x8000 | 0x80000 | 0x4000000;
inline constexpr uint32_t kSourcesEnd = 0x200 | 0x2000000;
inline constexpr uint32_t kSourceRecordCountBridge = 0x1;
inline constexpr uint32_t kSourceRecordCountEngine = 0x1000000;

class Acquisition {
public:
    // `raise` queues sources under the board's lock.
    using Raise = std::function<void(uint32_t sources, LineRequest& line)>;
    Acquisition(const BoardOptions& options, BoardAccess& board, uint32_t recordCountSource,
                Raise raise);
    ~Acquisition();
    Acquisition(const Acquisition&) = delete;
    Acquisition& operator=(const Acquisition&) = delete;

    // Under the board's lock. `line` is the accessing write's request, null when none.
    // Answers empty for commands this class does not handle.
    std::optional<CommandAnswer> run(uint32_t command, uint32_t data, MemoryStream& stream,
                                     LineRequest* line);
    void powerOn();
    // Ends the timer for good; without the board's lock, before the board goes.
    void shutdown();
    bool running() const { return running_; }

private:
    void finish(LineRequest& line);
    void worker();

    const BoardOptions& options_;
    BoardAccess& board_;
    const uint32_t recordCountSource_;
    Raise raise_;
    bool running_ = false;
    uint32_t segment_ = 0; // selected segment - 1

    std::mutex lock_; // the timer's deadline
    std::condition_variable changed_;
    uint64_t generation_ = 0; // of the running acquisition; a stop moves it on
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool quit_ = false;
    std::thread timer_;
};

} // namespace zarn::boardsim
