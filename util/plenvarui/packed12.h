#pragma once
// 12-bit samples packed into a byte stream, widened into 16-bit elements (the field in the
// upper 12 bits, the lower 4 bits zero).
//
// Little-endian layout: every three bytes hold two samples, read as the 24-bit word
// b0 + 256*b1 + 65536*b2; the first sample is bits 0-11, the second bits 12-23.
// Big-endian layout: one continuous bit stream, most significant bit of each byte first.

#include <cstddef>
#include <cstdint>

namespace plenvarui {

// Where stream sample `index` begins in the data.
struct PackedPosition {
    uint64_t byte = 0;    // first byte to read, relative to the start of data
    uint32_t dropped = 0; // little-endian: leading samples of the first pair not delivered
    bool midByte = false; // big-endian: the sample starts at the low nibble of `byte`
};
PackedPosition packedPosition(uint64_t index, bool littleEndian);

// The bytes to read from `position` to decode `samples` stream samples.
uint64_t packedBytesFor(const PackedPosition& position, uint64_t samples, bool littleEndian);

// How many whole stream samples `count` bytes read from `position` hold.
uint64_t packedSamplesIn(const PackedPosition& position, uint64_t count, bool littleEndian);

// Decode `want` samples from the `count` bytes at `bytes` into `out`; bytes past `count`
// read as zero (callers ask only for samples that `packedSamplesIn` counts).
void unpack12Le(const uint8_t* bytes, size_t count, uint32_t dropped, uint16_t* out, uint64_t want);
void unpack12Be(const uint8_t* bytes, size_t count, bool midByte, uint16_t* out, uint64_t want);

} // namespace plenvarui
