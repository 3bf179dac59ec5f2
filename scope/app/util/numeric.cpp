#include "scope/app/util/numeric.h"

#include "platform/system/page_alloc.h"

#include <cctype>
#include <limits>

namespace {

int64_t clamp64(__int128 v) {
    if (v > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (v < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// The number as strtoll reads it, saturating instead of wrapping.
__int128 leadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    __int128 value = 0;
    constexpr __int128 limit = __int128(1) << 64;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        if (value < limit)
            value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

} // namespace

int64_t RoundToInt64(double x) {
    return static_cast<int64_t>(x >= 0 ? x + 0.5 : x - 0.5);
}

int64_t FloorPowerOfTwo64(int64_t v) {
    if (v <= 0)
        return 0;
    int64_t p = 1;
    while (p <= v / 2)
        p <<= 1;
    return p;
}

int64_t ScaleInt64(int32_t a, int64_t b, int32_t c, int64_t d) {
    if (c == 0)
        return 0;
    return clamp64(__int128(a) * b / c - d);
}

int32_t RescaleInt64(int32_t a, int64_t p, int64_t q, int64_t r, int32_t s) {
    if (q == 0)
        return 0;
    const __int128 v = (__int128(p) + r) * a / q + s;
    constexpr int32_t top = 2147483647;
    if (v > top)
        return top;
    if (v < -top)
        return -top;
    return static_cast<int32_t>(v);
}

int32_t StringToLong(std::string_view text) {
    const __int128 v = leadingNumber(text);
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int64_t StringToInt64(std::string_view text) {
    return clamp64(leadingNumber(text));
}

void* ReallocPages(void* block, size_t bytes) {
    FreePages(block);
    if (bytes == 0)
        return nullptr;
    return ZarnPageAlloc(bytes);
}

void FreePages(void* block) {
    if (block != nullptr)
        ZarnPageFree(block);
}
