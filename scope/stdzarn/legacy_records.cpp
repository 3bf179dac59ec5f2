/*
 * Computes where a numbered record starts, triggers and ends in a board's memory. legacyRecord
 * first derives the pitch and the number of records that fit, then lowers the wanted number to
 * that count and turns it into addresses. correctLegacyRecord must follow with the same geometry
 * and a fresh result, because it builds on the start and end left there.
 */
#include "scope/stdzarn/legacy_records.h"

#include <algorithm>

namespace stdzarn {

namespace {

// Upper limit on the count for board 14, 4102, 32774 and the default case. Board 2 drops to a
// smaller count when it is exceeded.
constexpr int64_t kMostRecords = 16777216;

// Returns 0 instead of dividing when either value is not positive, which also covers a depth that
// went negative after a subtraction.
int64_t fitting(int64_t room, int64_t pitch) {
    return room > 0 && pitch > 0 ? room / pitch : 0;
}

// Record counts chosen by the caller (boards 130 and 258): the wanted count itself, unless
// it is "all" or the records would not fit in the memory.
int64_t chosenCount(int64_t wanted, int64_t pitch, int64_t depth) {
    // An overflowing product counts as not fitting. With pitch 500 and depth 2000, wanted 3 needs
    // 1500 and stays 3, while wanted 5 needs 2500 and becomes 4.
    int64_t bytes = 0;
    if (wanted > 0 && !__builtin_mul_overflow(wanted, pitch, &bytes) && bytes <= depth)
        return wanted;
    return fitting(depth, pitch);
}

} // namespace

LegacyRecord legacyRecord(const LegacyGeometry& g, int64_t wanted) {
    LegacyRecord r;
    const int64_t n = g.length, D = g.depth;
    const int32_t m = g.mode(), f = g.flags;
    const float P = g.periodNs;
    if (n <= 0 || D <= 0)
        return r;
    // Record 0 stands for the whole memory: start and trigger stay 0, and so does fit.
    if (wanted == 0) {
        r.end = D - 1;
        return r;
    }
    int64_t pitch = n;
    switch (g.boardType) {
    case 2:
        pitch = n + 128;
        r.fit = fitting(D, pitch < 256 ? 256 : pitch);
        if (r.fit > kMostRecords)
            r.fit = 1048576;
        break;
    case 14: {
        const int64_t gap = (m == 2 && P < 40) ? 1 : (m == 1 && P < 20) ? 2 : 0;
        pitch = n + 4 * gap;
        // The padded size only limits the count; addresses still use pitch. In mode 2 with n = 100
        // and P = 25, pitch is 104 and counted is 128, so record 2 starts at 104.
        const int64_t counted = (m == 2 && pitch < 128)   ? 128
                                : (m == 1 && pitch < 256) ? 256
                                                          : pitch;
        r.fit = std::min(fitting(D, counted), kMostRecords);
        break;
    }
    case 130:
        pitch = n + (m == 1 ? 256 : 128);
        r.fit = wanted == -2 ? fitting(D, pitch) : chosenCount(wanted, pitch, D);
        break;
    case 258: {
        static const int64_t gaps[4] = {2, 16, 8, 4};
        // mode() can exceed 3 because its mask keeps higher bits, so the index is checked before
        // the table is read.
        pitch = n + (m >= 0 && m <= 3 ? gaps[m] : 0);
        r.fit = chosenCount(wanted, pitch, D);
        break;
    }
    case 4102: {
        if (f & 0x20)
            pitch = n + (m == 1 ? 128 : 64);
        const int64_t counted = (m == 2 && pitch < 128)   ? 128
                                : (m == 1 && pitch < 256) ? 256
                                                          : pitch;
        r.fit = std::min(fitting(D, counted), kMostRecords);
        break;
    }
    case 32774:
        r.fit = std::min(fitting(D - 8, n < 128 ? 128 : n), kMostRecords);
        break;
    default:
        r.fit = std::min(fitting(D, n), kMostRecords);
        break;
    }
    // A count-only request ends here with its addresses still 0.
    if (r.fit <= 0 || wanted < 0)
        return r;
    const int64_t c = std::min(wanted, r.fit);
    switch (g.boardType) {
    case 2: {
        r.start = (c - 1) * n;
        int64_t delay = 8;
        if (f & 8)
            delay = (P == 2 || P == 5) ? 9 : (P == 10 || P == 4) ? 4 : (P == 20 || P == 8) ? 2 : 1;
        r.trigger = r.start + delay;
        r.end = (r.start + n) % D - 1;
        break;
    }
    case 14:
        r.start = r.trigger = (c - 1) * pitch;
        r.end = r.start + n - 1;
        break;
    case 130:
        // start holds the record number here, not an address; correctLegacyRecord multiplies it
        // out.
        r.start = r.trigger = c;
        r.end = c + n - 1;
        break;
    case 258: {
        // Mode 0 stores no extra samples past a record's end.
        static const int64_t tails[4] = {0, 8, 4, 2};
        r.start = r.trigger = (c - 1) * pitch;
        // In mode 1 with n = 100, pitch is 116, so record 2 runs from 116 to 116 + 99 + 8 = 223.
        r.end = r.start + n - 1 + (m >= 0 && m <= 3 ? tails[m] : 0);
        break;
    }
    case 4102:
        r.start = (c - 1) * pitch;
        r.trigger = r.start + (m == 1 ? 4 : 0);
        // The end is taken from the pitch, not from n. With n = 200, mode 1 and bit 0x20, pitch is
        // 328 and record 2 ends at 328 + 327 - 8 = 647.
        r.end = r.start + pitch - 1 - (m == 2 ? 4 : 8);
        break;
    case 32774:
        r.start = (c - 1) * n;
        r.end = r.start + n - 1;
        // Bit 0x20 wins over 0x10, and the period matters only when neither is set.
        if (f & 0x20)
            r.trigger = r.start + 2;
        else if (f & 0x10)
            r.trigger = r.start + 8;
        else
            r.trigger = r.start + (P <= 50 ? 4 : P <= 100 ? 8 : P <= 200 ? 16 : 25);
        break;
    default:
        r.start = r.trigger = (c - 1) * n;
        r.end = r.start + n - 1;
        break;
    }
    return r;
}

bool correctLegacyRecord(const LegacyGeometry& g, uint32_t v, LegacyRecord& r) {
    const int32_t m = g.mode();
    const float P = g.periodNs;
    switch (g.boardType) {
    case 14:
        r.trigger = r.start;
        break;
    case 130:
        // The old end feeds the new start, so end must be updated last. On overflow start has
        // already been overwritten, so the caller must discard the record.
        if (__builtin_mul_overflow((m == 1 ? 128 : 0) + int64_t{v} + r.end + 129, r.start - 1,
                                   &r.start))
            return false;
        r.trigger = r.start + v;
        r.end += r.start + v;
        break;
    case 258:
        // For v = 5 the trigger lands 14, 7 or 4 past start in modes 1, 2 and 3, including the
        // final step of 1.
        if (m == 1)
            r.trigger = r.start + (v & 7) + 8;
        else if (m == 2)
            r.trigger = r.start + ((v & 7) >> 1) + 4;
        else if (m == 3)
            r.trigger = r.start + ((v & 7) >> 2) + 2;
        r.trigger += 1;
        break;
    case 4102:
        r.trigger =
            r.start + ((m & 1) ? (v & 1) : 0) + ((g.flags & 0x20) ? ((m & 2) ? 32 : 64) : 0);
        break;
    case 32774:
        // Mode 2 ignores the stored value and other modes use its lowest bit: v = 3 with P = 75
        // gives start + 1 + 8.
        r.trigger = r.start + (m == 2 ? 0 : (v & 1)) +
                    (P <= 50    ? 4
                     : P <= 100 ? 8
                     : P <= 200 ? 16
                                : 24);
        break;
    default: // 2, 1026, 2050 and the others store no correction
        break;
    }
    return true;
}

} // namespace stdzarn
