#pragma once
// The board's interrupt-status queue. Each interrupting event queues one status word (the
// sources of the event that the mask register enables) and interrupts. The service routine
// reads it in this order: register 32 takes a snapshot of the words queued (at most 64);
// register 36 then gives their count (bit 7 for 64, else the count); each read of the status
// register gives the next word of the snapshot (0 beyond it); the next read of register 36
// ends the snapshot, and words queued meanwhile interrupt again. A status read outside a
// snapshot gives 0 and takes nothing, so a routine that skips a step loses no word.

#include <cstdint>
#include <deque>

namespace zarn::boardsim {

class StatusQueue {
public:
    static constexpr unsigned kCapacity = 64;

    void reset() {
        words_.clear();
        phase_ = Phase::Idle;
        snapshot_ = 0;
    }
    // False when the mask enables none of the bits (nothing queued, no interrupt).
    bool raise(uint32_t bits, uint32_t mask) {
        const uint32_t word = bits & mask;
        if (word == 0)
            return false;
        if (words_.size() >= kCapacity)
            words_.back() |= word; // a full queue loses no source
        else
            words_.push_back(word);
        return true;
    }
    uint32_t readSnapshot() {
        snapshot_ = unsigned(words_.size() < kCapacity ? words_.size() : kCapacity);
        phase_ = Phase::Snapshot;
        return snapshot_;
    }
    // `again`: words are left after a finished snapshot, so the board interrupts again.
    uint32_t readCount(bool& again) {
        again = false;
        if (phase_ == Phase::Snapshot) {
            phase_ = Phase::Counted;
            return snapshot_ >= kCapacity ? 0x80 : snapshot_;
        }
        const bool finished = phase_ == Phase::Counted;
        phase_ = Phase::Idle;
        again = finished && !words_.empty();
        return words_.size() >= kCapacity ? 0x80 : unsigned(words_.size());
    }
    uint32_t pop() {
        if (phase_ != Phase::Counted || snapshot_ == 0 || words_.empty())
            return 0;
        --snapshot_;
        const uint32_t word = words_.front();
        words_.pop_front();
        return word;
    }
    bool empty() const { return words_.empty(); }

private:
    enum class Phase { Idle, Snapshot, Counted };
    std::deque<uint32_t> words_;
    Phase phase_ = Phase::Idle;
    unsigned snapshot_ = 0;
};

} // namespace zarn::boardsim
