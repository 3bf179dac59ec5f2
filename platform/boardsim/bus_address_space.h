#pragma once
// The simulated bus's memory address space below 4 GB, shared by every board of the
// process: each BAR gets a range aligned to its size, returned when its board goes.

#include <cstdint>
#include <optional>

namespace zarn::boardsim {

inline constexpr uint64_t kBusMemoryStart = 0xC0000000;
inline constexpr uint64_t kBusMemoryEnd = 0xFEC00000;

// A size-aligned range of `size` bytes (a power of two), or none when the space is full.
std::optional<uint64_t> allocateBusRange(uint64_t size);
void releaseBusRange(uint64_t start);

} // namespace zarn::boardsim
