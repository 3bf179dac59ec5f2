/*
 * Scales an integer by a ratio through a 128-bit intermediate, so neither sum nor product can
 * overflow before the quotient is clamped to 32 bits.
 */
#include "scope/app/views/display_math.h"

int32_t VTRescaleInt64(int32_t resolution, int64_t x, int64_t span, int64_t offset, int32_t add) {
    if (span == 0)
        return add;
    const __int128 q = (static_cast<__int128>(x) + offset) * resolution / span + add;
    constexpr __int128 kLimit = 2147483647;
    if (q > kLimit)
        return static_cast<int32_t>(kLimit);
    if (q < -kLimit)
        return static_cast<int32_t>(-kLimit);
    return static_cast<int32_t>(q);
}
