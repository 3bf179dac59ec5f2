/*
 * Scales integers and reads decimal text in 128-bit arithmetic, then narrows the result by
 * clamping instead of letting it wrap. StringToLong reads through StringToInt64 and clamps a
 * second time, to 32 bits.
 */
#include "scope/app/util/int_scale.h"

#include <limits>

namespace {

int64_t holdInt64(__int128 v) {
    if (v > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (v < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

} // namespace

int64_t ScaleInt64(int32_t a, int64_t b, int32_t c, int64_t d) {
    if (c == 0)
        return 0;
    // Multiplying before dividing keeps the precision: 3, 10, 4, 1 gives 30 / 4 = 7, less 1 is 6.
    return holdInt64(static_cast<__int128>(a) * b / c - d);
}

int32_t RescaleInt64(int32_t a, int64_t p, int64_t q, int64_t r, int32_t s) {
    if (q == 0)
        return 0;
    const __int128 v = (static_cast<__int128>(p) + r) * a / q + s;
    if (v > 2147483647)
        return 2147483647;
    // One above the 32-bit minimum, so the range is symmetric and a result can be negated.
    if (v < -2147483647)
        return -2147483647;
    return static_cast<int32_t>(v);
}

int64_t StringToInt64(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    // Digits must follow the sign directly: "-12ab" gives -12, "- 12" gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    __int128 value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Held at 2^63, one above the 64-bit maximum, so that a negated value can still reach the
        // minimum and a long row of digits cannot overflow.
        if (value > static_cast<__int128>(std::numeric_limits<int64_t>::max()) + 1)
            value = static_cast<__int128>(std::numeric_limits<int64_t>::max()) + 1;
    }
    return holdInt64(negative ? -value : value);
}

int32_t StringToLong(std::string_view text) {
    const int64_t v = StringToInt64(text);
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}
