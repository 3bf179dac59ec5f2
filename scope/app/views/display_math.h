#pragma once
// Integer arithmetic of the display's level lines.

#include <cstdint>

// (x + offset) * resolution / span + add in 64-bit integers (quotient truncated toward zero),
// clamped to -2147483647 ... 2147483647: millivolt amounts as sample codes. A zero span gives
// `add`.
int32_t VTRescaleInt64(int32_t resolution, int64_t x, int64_t span, int64_t offset, int32_t add);
