/*
 * Finds and decodes 12-bit samples in three steps: packedPosition gives the start of a sample,
 * packedBytesFor the bytes to fetch from there, and packedSamplesIn the whole samples held by the
 * bytes that arrived. The unpackers then need the same position's dropped or midByte, or every
 * sample comes out shifted.
 */
#include "util/plenvarui/packed12.h"

#include <cstring>

namespace plenvarui {

PackedPosition packedPosition(uint64_t index, bool littleEndian) {
    PackedPosition p;
    if (littleEndian) {
        // Reading starts at a whole pair: index 5 gives byte 6 with one sample dropped.
        p.byte = index / 2 * 3;
        p.dropped = static_cast<uint32_t>(index % 2);
    } else {
        // Bit position index*12, kept apart so that no index overflows it.
        p.byte = index / 2 * 3 + (index % 2);
        // Index 5 starts at bit 60, which is the low nibble of byte 7.
        p.midByte = (index % 2) != 0;
    }
    return p;
}

uint64_t packedBytesFor(const PackedPosition& position, uint64_t samples, bool littleEndian) {
    if (littleEndian)
        return (samples + position.dropped + 1) / 2 * 3;
    // Whole bytes covering the nibble skipped and 12 bits per sample.
    uint64_t nibbles = (position.midByte ? 1 : 0) + samples * 3;
    // Rounds up to whole bytes: one sample from a mid-byte start needs 4 nibbles, 2 bytes.
    return (nibbles + 1) / 2;
}

uint64_t packedSamplesIn(const PackedPosition& position, uint64_t count, bool littleEndian) {
    if (littleEndian) {
        // The first sample of a pair lies in its first one and a half bytes.
        uint64_t whole = count / 3 * 2 + (count % 3 == 2 ? 1 : 0);
        return whole > position.dropped ? whole - position.dropped : 0;
    }
    uint64_t nibbles = count * 2;
    // With no bytes there is no nibble to skip, and the unsigned subtraction would wrap.
    if (position.midByte)
        nibbles = nibbles ? nibbles - 1 : 0;
    return nibbles / 3;
}

namespace {

// `n` bytes from `at`, those at or past `end` read as zero.
inline void loadPadded(const uint8_t* bytes, size_t count, size_t at, uint8_t* out, size_t n) {
    std::memset(out, 0, n);
    if (at < count)
        std::memcpy(out, bytes + at, count - at < n ? count - at : n);
}

} // namespace

void unpack12Le(const uint8_t* bytes, size_t count, uint32_t dropped, uint16_t* out,
                uint64_t want) {
    size_t at = 0;
    uint64_t written = 0;
    bool skipFirst = dropped != 0;
    while (written < want) {
        uint8_t group[3];
        if (at + 3 <= count)
            std::memcpy(group, bytes + at, 3);
        else
            loadPadded(bytes, count, at, group, 3);
        uint32_t w = group[0] | (uint32_t(group[1]) << 8) | (uint32_t(group[2]) << 16);
        if (!skipFirst)
            out[written++] = static_cast<uint16_t>((w & 0xFFF) << 4);
        // Only the first group can hold a dropped sample.
        skipFirst = false;
        if (written < want)
            out[written++] = static_cast<uint16_t>(((w >> 12) & 0xFFF) << 4);
        at += 3;
    }
}

void unpack12Be(const uint8_t* bytes, size_t count, bool midByte, uint16_t* out, uint64_t want) {
    size_t at = 0;
    uint64_t written = 0;
    while (written < want) {
        uint8_t word[8];
        if (at + 8 <= count)
            std::memcpy(word, bytes + at, 8);
        else
            loadPadded(bytes, count, at, word, 8);
        uint64_t v = 0;
        for (uint8_t b : word)
            v = (v << 8) | b;
        // Shifts out the nibble that belongs to the previous sample.
        if (midByte)
            v <<= 4;
        // Shifts 52, 40, 28, 16 and 4 take five samples, 60 bits, from each word.
        for (int shift = 52; shift >= 4 && written < want; shift -= 12)
            out[written++] = static_cast<uint16_t>(((v >> shift) & 0xFFF) << 4);
        // Five samples are 7.5 bytes: an aligned word ends inside byte 7, so the next starts there
        // at mid-byte; a mid-byte word uses up all 8.
        at += midByte ? 8 : 7;
        midByte = !midByte;
    }
}

} // namespace plenvarui
