#pragma once
// Integer helpers for sample positions and the page-backed blocks of the point arrays.

#include <cstddef>
#include <cstdint>
#include <string_view>

// x + 0.5 for x >= 0, else x - 0.5, truncated toward zero: halves go away from zero.
int64_t RoundToInt64(double x);

// The largest power of two not above v; 0 for v <= 0.
int64_t FloorPowerOfTwo64(int64_t v);
// (a * b) / c - d, truncating toward zero; computed in 128 bits, so the product never
// overflows. 0 for c = 0. A quotient beyond 64 bits is clamped.
int64_t ScaleInt64(int32_t a, int64_t b, int32_t c, int64_t d);
// ((p + r) * a) / q + s in 128 bits, clamped to -2147483647 .. 2147483647. 0 for q = 0.
int32_t RescaleInt64(int32_t a, int64_t p, int64_t q, int64_t r, int32_t s);

// The leading decimal number of a text (blanks, a sign, digits), 0 when there is none.
int32_t StringToLong(std::string_view text);
int64_t StringToInt64(std::string_view text);

// Releases `block` (when given) and commits a fresh read-write block of `bytes`; null when
// that fails.
void* ReallocPages(void* block, size_t bytes);
// Releases a block of ReallocPages (null is fine).
void FreePages(void* block);
