#pragma once
// The ranges a board's options must lie in: what the bus file accepts and what a board can
// be built from.

#include "platform/boardsim/boardsim.h"

#include <cstdint>
#include <string>

namespace zarn::boardsim {

inline constexpr uint32_t kMinBarSize = 16; // the smallest memory BAR PCI allows
inline constexpr uint32_t kMaxBarSize = 16 * 1024 * 1024;
inline constexpr unsigned kMaxBars = 6;
inline constexpr unsigned kMaxCapsBefore = 8; // what fits in the 256-byte header space
inline constexpr unsigned kMaxIrq = 255;
// Board memory: offsets fit below bit 40 of a memory word.
inline constexpr uint64_t kMinMemory = 8;
inline constexpr uint64_t kMaxMemory = uint64_t{1} << 40;

inline bool isPowerOfTwo(uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// What is wrong with the options, or nothing.
inline std::string optionsProblem(const BoardOptions& o) {
    if (o.bars > kMaxBars)
        return "more than 6 BARs";
    if (!isPowerOfTwo(o.barSize) || o.barSize < kMinBarSize || o.barSize > kMaxBarSize)
        return "BAR size not a power of two from 16 bytes to 16 MiB";
    if (o.irq > kMaxIrq)
        return "interrupt line above 255";
    if (o.capsBefore > kMaxCapsBefore)
        return "more than 8 capabilities ahead of PCI Express";
    if (o.headerType != 0 && o.headerType != 2)
        return "header type neither 0 nor 2";
    if (o.memoryBytes < kMinMemory || o.memoryBytes > kMaxMemory || o.memoryBytes % 8 != 0)
        return "board memory not a multiple of 8 bytes from 8 bytes to 1 TiB";
    return {};
}

} // namespace zarn::boardsim
