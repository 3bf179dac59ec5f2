#pragma once
// Moving the samples of one channel out of a board's circular sample memory: a plain run for one
// channel per board, or every other pair of slots for two channels interleaved in pairs.

#include <cstdint>
#include <span>

namespace qxfs {

// How a copy writes its output: through the caches, or, for an output too large to stay in them,
// with streaming stores that spare the memory the read of every output line before its write.
enum class Stores { cached, streaming };

// Copies `pairs` pairs of samples of `sampleSize` bytes, the first two slots of every group of
// four, to `dst` one after another. Reads only [src, src + (4 * pairs - 2) * sampleSize).
using PairCopy = void (*)(const uint8_t* src, uint8_t* dst, uint64_t pairs, uint64_t sampleSize,
                          Stores stores);

// One implementation of the pair copy for one instruction set.
struct PairCopyVariant {
    const char* name;
    bool (*supported)();
    PairCopy copy;
};

// Every implementation, the one that runs on any processor of the architecture first.
std::span<const PairCopyVariant> pairCopyVariants();

// The fastest implementation this processor runs, chosen at first use.
PairCopy bestPairCopy();

// Copies `count` consecutive slots from slot `pos` on, wrapping at the end of the memory of
// `memSlots` slots.
void copyRun(const uint8_t* memory, uint64_t memSlots, uint64_t sampleSize, uint64_t pos,
             uint64_t count, uint8_t* out);

// Copies `count` samples of one of two channels interleaved in pairs, from slot `pos` on: with
// `oddStart`, first the single second sample of a pair, then whole pairs, four slots apart,
// wrapping at the end of the memory.
void copyInterleaved(const uint8_t* memory, uint64_t memSlots, uint64_t sampleSize, uint64_t pos,
                     bool oddStart, uint64_t count, uint8_t* out);

} // namespace qxfs
