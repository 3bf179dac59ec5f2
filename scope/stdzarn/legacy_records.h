#pragma once
// Record geometry of the legacy multiple-record layout: the old board families share one
// acquisition memory between records and each lays them out with its own gaps and trigger
// offsets. All arithmetic is 64-bit; nothing here divides by a value it has not checked.

#include <cstdint>

namespace stdzarn {

struct LegacyGeometry {
    int32_t boardType = 0; // the header's board type, read unsigned
    int64_t length = 0;    // record length n
    int64_t depth = 0;     // memory depth D
    int32_t flags = 0;     // f: the mode plus the option bits 0x10 and 0x20
    float periodNs = 0;    // P
    int32_t mode() const { return flags & 0xDF83; }
};

struct LegacyRecord {
    int64_t fit = 0; // records that fit (0: none, or an unusable geometry)
    int64_t trigger = 0, start = 0, end = 0;
};

constexpr int64_t kAllRecords = -1;

// The number of records that fit and, for record `wanted` (1-based; lowered to the number
// that fits), its trigger, start and end addresses. `wanted` kAllRecords asks the count only.
LegacyRecord legacyRecord(const LegacyGeometry& g, int64_t wanted);

// Adjusts a record by its stored trigger correction value; false when the addresses overflow.
bool correctLegacyRecord(const LegacyGeometry& g, uint32_t value, LegacyRecord& r);

} // namespace stdzarn
