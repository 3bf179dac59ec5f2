/*
 * Small arithmetic helpers and a thin layer over the page allocator.
 */
#include "scope/app/util/numeric.h"

#include "platform/system/page_alloc.h"

int64_t RoundToInt64(double x) {
    return static_cast<int64_t>(x >= 0 ? x + 0.5 : x - 0.5);
}

int64_t FloorPowerOfTwo64(int64_t v) {
    if (v <= 0)
        return 0;
    int64_t p = 1;
    // Comparing with v / 2 keeps the shift from overflowing; v = 10 steps through 1, 2, 4 to 8.
    while (p <= v / 2)
        p <<= 1;
    return p;
}

void* ReallocPages(void* block, size_t bytes) {
    // The old contents are not carried over, and the old pointer is invalid even when null comes
    // back.
    FreePages(block);
    if (bytes == 0)
        return nullptr;
    return ZarnPageAlloc(bytes);
}

void FreePages(void* block) {
    if (block != nullptr)
        ZarnPageFree(block);
}
