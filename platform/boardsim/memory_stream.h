#pragma once
// The board's memory as transfers see it: computed words, read as a byte stream from the
// last start address on, wrapping at the end of memory.

#include "platform/boardsim/boardsim.h"

#include <algorithm>
#include <cstring>

namespace zarn::boardsim {

// What a transfer needs to produce its bytes on another thread.
struct MemoryPattern {
    uint64_t memoryBytes = 8;
    uint8_t seed = 0;
    uint32_t starts = 0;

    uint8_t byteAt(uint64_t position) const {
        return uint8_t(boardMemoryWord(position & ~uint64_t{7}, starts, seed) >>
                       (8 * (position & 7)));
    }
    // The n stream bytes from `position` (any value; taken modulo the memory size).
    void generate(uint64_t position, uint8_t* to, size_t n) const {
        uint64_t at = position % memoryBytes;
        while (n != 0) {
            const size_t take = size_t(std::min<uint64_t>(n, memoryBytes - at));
            size_t i = 0;
            for (; i < take && ((at + i) & 7) != 0; ++i)
                to[i] = byteAt(at + i);
            const uint64_t high = boardMemoryWord(0, starts, seed);
            const size_t words = (take - i) / 8;
            uint8_t* out = to + i;
            const uint64_t first = at + i;
            for (size_t k = 0; k < words; ++k) {
                const uint64_t word = (first + 8 * k) | high;
                std::memcpy(out + 8 * k, &word, 8);
            }
            i += words * 8;
            for (; i < take; ++i)
                to[i] = byteAt(at + i);
            to += take;
            n -= take;
            at = 0;
        }
    }
};

class MemoryStream {
public:
    explicit MemoryStream(const BoardOptions& options) {
        pattern_.memoryBytes = options.memoryBytes;
        pattern_.seed = options.seed;
    }
    void powerOn() {
        position_ = 0;
        pattern_.starts = 0;
    }
    void setStartAddress(uint32_t words) {
        position_ = (uint64_t{words} * 8) % pattern_.memoryBytes;
    }
    void setPosition(uint64_t bytes) { position_ = (bytes & ~uint64_t{7}) % pattern_.memoryBytes; }
    void countStart() { ++pattern_.starts; }
    uint64_t position() const { return position_; }
    const MemoryPattern& pattern() const { return pattern_; }
    void advance(uint64_t bytes) {
        position_ = (position_ + bytes % pattern_.memoryBytes) % pattern_.memoryBytes;
    }
    uint32_t nextWord() {
        uint32_t value;
        pattern_.generate(position_, reinterpret_cast<uint8_t*>(&value), 4);
        advance(4);
        return value;
    }

private:
    MemoryPattern pattern_;
    uint64_t position_ = 0;
};

} // namespace zarn::boardsim
