/*
 * Turns board commands into acquisition state: a start marks the acquisition running and either
 * ends it at once or hands a deadline to a worker thread, which later raises the end sources under
 * the board's lock. running_ and segment_ belong to the board's lock, while the deadline, the
 * generation and the quit flag belong to lock_. Where both locks are needed, the board's comes
 * first. A start, an end command or a power-on moves the generation on, so that an end already on
 * its way is dropped.
 */
#include "platform/boardsim/acquisition.h"

#include <array>

namespace zarn::boardsim {
namespace {

constexpr std::array<uint32_t, 6> kStartCommands = {0x310000,  0x1200000, 0x400000,
                                                    0x1500000, 0x4000000, 0x4100000};
constexpr uint32_t kCommandEnd = 0x510000;
constexpr uint32_t kCommandRecords = 0x200013;
constexpr uint32_t kCommandSelectSegment = 0xB00000;
constexpr uint32_t kCommandStartAddress = 0x1000000;
constexpr uint32_t kCommandSegmentStart = 0x610000;
constexpr uint32_t kCommandSegmentA = 0xE00000;
constexpr uint32_t kCommandSegmentB = 0x1100001;
constexpr uint32_t kRecordCountBits = 0x1FFFFFF;

bool isStart(uint32_t command) {
    for (uint32_t start : kStartCommands)
        if (command == start)
            return true;
    return false;
}

} // namespace

Acquisition::Acquisition(const BoardOptions& options, BoardAccess& board,
                         uint32_t recordCountSource, Raise raise)
    : options_(options), board_(board), recordCountSource_(recordCountSource),
      raise_(std::move(raise)) {
    if (options_.acquisitionMicros > 0)
        timer_ = std::thread([this] { worker(); });
}

Acquisition::~Acquisition() {
    shutdown();
}

void Acquisition::shutdown() {
    {
        std::lock_guard guard(lock_);
        // Set under lock_, so that the worker cannot miss it between testing quit_ and going to
        // sleep, which would leave the join below waiting.
        quit_ = true;
    }
    changed_.notify_all();
    if (timer_.joinable())
        timer_.join();
}

void Acquisition::powerOn() {
    running_ = false;
    segment_ = 0;
    std::lock_guard guard(lock_);
    ++generation_;
    deadline_.reset();
}

std::optional<CommandAnswer> Acquisition::run(uint32_t command, uint32_t data, MemoryStream& stream,
                                              LineRequest* line) {
    // Bytes per segment, rounded down to whole 8-byte words: 1000 bytes in 3 records give 333,
    // hence 328.
    const uint64_t stride = options_.memoryBytes / options_.records & ~uint64_t{7};
    if (isStart(command)) {
        stream.countStart();
        segment_ = 0;
        running_ = true;
        std::unique_lock guard(lock_);
        ++generation_;
        deadline_.reset();
        // Zero ends the acquisition within the command itself, a positive time arms the worker,
        // and a negative one leaves it running until an end command or power-on.
        if (options_.acquisitionMicros == 0) {
            guard.unlock();
            if (line != nullptr)
                finish(*line);
        } else if (options_.acquisitionMicros > 0) {
            deadline_ = std::chrono::steady_clock::now() +
                        std::chrono::microseconds(options_.acquisitionMicros);
            guard.unlock();
            changed_.notify_all();
        }
        return CommandAnswer{data};
    }
    switch (command) {
    case kCommandEnd: {
        running_ = false;
        std::lock_guard guard(lock_);
        ++generation_;
        deadline_.reset();
        return CommandAnswer{data};
    }
    case kCommandRecords:
        return CommandAnswer{options_.records & kRecordCountBits};
    case kCommandSegmentA:
    case kCommandSegmentB: {
        if (data >= options_.segments.size())
            return CommandAnswer{0};
        const auto& info = options_.segments[data];
        return CommandAnswer{command == kCommandSegmentA ? info.first : info.second};
    }
    case kCommandSelectSegment:
        segment_ = data;
        return CommandAnswer{data};
    case kCommandStartAddress:
        // With a stride of 256, segment_ 2 and data 3, this is 2 * 256 + 3 * 8 = 536.
        stream.setPosition(segment_ * stride + uint64_t{data} * 8);
        return CommandAnswer{data};
    case kCommandSegmentStart:
        stream.setPosition(segment_ * stride);
        return CommandAnswer{data};
    default:
        return std::nullopt;
    }
}

void Acquisition::finish(LineRequest& line) {
    running_ = false;
    raise_(kSourcesTrigger | kSourcesEnd | recordCountSource_, line);
}

void Acquisition::worker() {
    std::unique_lock guard(lock_);
    while (!quit_) {
        if (!deadline_) {
            changed_.wait(guard);
            continue;
        }
        const auto deadline = *deadline_;
        if (changed_.wait_until(guard, deadline) != std::cv_status::timeout)
            continue;
        // The deadline may have been cleared or replaced while the timed-out wait was taking lock_
        // again.
        if (!deadline_ || *deadline_ != deadline)
            continue;
        deadline_.reset();
        const uint64_t generation = generation_;
        // run() takes lock_ with the board's lock held, so keeping lock_ here could deadlock. A
        // command may slip in meanwhile, hence the second generation check inside.
        guard.unlock();
        board_.locked([&](LineRequest& line) {
            bool current;
            {
                std::lock_guard check(lock_);
                current = generation == generation_;
            }
            if (current && running_)
                finish(line);
        });
        guard.lock();
    }
}

} // namespace zarn::boardsim
