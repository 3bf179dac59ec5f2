#pragma once
// Integer scaling of sample codes and positions with 128-bit intermediates, and the reading
// of a leading decimal number.

#include <cstdint>
#include <string_view>

// (a x b) / c - d, the division truncating toward zero; 0 for a divisor of 0.
int64_t ScaleInt64(int32_t a, int64_t b, int32_t c, int64_t d);
// ((p + r) x a) / q + s held within -2147483647 ... 2147483647; 0 for a divisor of 0.
int32_t RescaleInt64(int32_t a, int64_t p, int64_t q, int64_t r, int32_t s);
// The leading decimal number of the text (blanks and a sign allowed before it), 0 when none;
// a number beyond 32 bits is held at the nearest 32-bit value.
int32_t StringToLong(std::string_view text);
int64_t StringToInt64(std::string_view text);
