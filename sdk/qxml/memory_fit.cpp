/*
 * Tests a requested array's byte count for overflow, then against physical memory, and returns the
 * product through bytes.
 */
#include "sdk/qxml/memory_fit.h"

#include <unistd.h>

namespace qxml {

bool fitsInMemory(int64_t count, int64_t elementBytes, int64_t& bytes) {
    if (count < 0 || __builtin_mul_overflow(count, elementBytes, &bytes))
        return false;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // When the system cannot report its memory, the request is let through.
    return pages <= 0 || pageSize <= 0 || bytes / pageSize <= pages;
}

} // namespace qxml
