#pragma once
// Integer helpers for sample positions and the page-backed blocks of the point arrays.

#include <cstddef>
#include <cstdint>

// x + 0.5 for x >= 0, else x - 0.5, truncated toward zero: halves go away from zero.
int64_t RoundToInt64(double x);

// The largest power of two not above v; 0 for v <= 0.
int64_t FloorPowerOfTwo64(int64_t v);

// Releases `block` (when given) and commits a fresh read-write block of `bytes`; null when
// that fails.
void* ReallocPages(void* block, size_t bytes);
// Releases a block of ReallocPages (null is fine).
void FreePages(void* block);
