/*
 * Turns a RawLayout into the byte image of a raw buffer: a header, optional extra header words,
 * then the segments of each board in turn, every segment being memory slots followed by a footer.
 * The constructor writes the header and the slot marks, while the footers stay zero until
 * setFooter is called. Positions inside the data come from segment(), which works from the stored
 * copy of the layout. The layout is not checked, so a test can also build a header that
 * contradicts itself.
 */
#pragma once
// Builds raw multi-record buffers for tests and benchmarks: every sample slot of the circular
// memory holds its own slot number plus a board and segment mark, so a copied run shows where
// it was taken from.

#include "middle/qxfs/qxfs.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace rawtest {

// The defaults describe one board with one channel and segments 1 to 3. The sizes depend on each
// other: 48 samples of depth and 16 of holdoff fill the 64 slots, and the 8 footer samples make
// 72. A test that changes one must adjust the others unless it wants a mismatch.
struct RawLayout {
    uint32_t version = 14;
    uint32_t memoryFlags = 0;
    uint16_t channelIncrement = 1;
    uint32_t firstSegment = 1;
    uint32_t lastSegment = 3;
    uint32_t boardCount = 1;
    uint32_t channelsPerBoard = 1;
    uint32_t channelMode = 1;
    uint32_t sampleSize = 2;
    uint32_t triggerDivider = 0;
    uint16_t footerSamples = 8; // 16 bytes at two bytes per sample
    uint8_t extendedAddress = 0;
    uint16_t timeStampBoard = 1;
    uint32_t triggerOffset = 0;
    uint32_t extraHeaderWords = 0;
    int64_t depth = 48;
    int64_t segmentSize = 64;
    int64_t triggerDelay = 0;
    int64_t triggerHoldoff = 16;
    int64_t memoryDepth = 64;
    int64_t memorySegmentSize = 64;
    int64_t bufferSegmentSamples = 72; // 64 memory slots and the footer
};

// The mark of a slot: board in bits 14-15, segment index in bits 10-13, slot below.
inline uint16_t mark(uint32_t board, uint32_t segmentIndex, uint64_t slot) {
    // The fields do not overlap for up to 4 boards, 16 segments and 1024 slots. Board 1, segment
    // index 2, slot 3 gives 16384 + 2048 + 3 = 18435.
    return static_cast<uint16_t>(board << 14 | segmentIndex << 10 | slot);
}

class RawBuffer {
public:
    explicit RawBuffer(const RawLayout& l) : layout_(l) {
        // Both ends count, so 1 to 3 gives 3. A last segment of 0 with a first of 1 gives 0, and
        // the buffer then ends behind its header.
        const uint64_t segments = uint64_t{l.lastSegment} - l.firstSegment + 1;
        dataOffset_ = QX_RAW_BUFFER_HEADER_SIZE + 4 * uint64_t{l.extraHeaderWords};
        bytes_.assign(dataOffset_ + segments * l.boardCount * l.bufferSegmentSamples * l.sampleSize,
                      0);
        uint8_t* h = bytes_.data();
        put(h + 4, l.version, 4);
        put(h + 8, l.memoryFlags, 4);
        put(h + 12, l.channelIncrement, 2);
        put(h + 16, l.firstSegment, 4);
        put(h + 20, l.lastSegment, 4);
        put(h + 24, l.boardCount, 4);
        put(h + 28, l.channelsPerBoard, 4);
        put(h + 32, l.channelMode, 4);
        put(h + 36, l.sampleSize, 4);
        put(h + 48, l.triggerDivider, 4);
        put(h + 52, l.footerSamples, 2);
        h[54] = l.extendedAddress;
        put(h + 56, l.timeStampBoard, 2);
        put(h + 60, l.triggerOffset, 4);
        put(h + 64, l.extraHeaderWords, 4);
        put(h + 72, static_cast<uint64_t>(l.depth), 8);
        put(h + 80, static_cast<uint64_t>(l.segmentSize), 8);
        put(h + 88, static_cast<uint64_t>(l.triggerDelay), 8);
        put(h + 96, static_cast<uint64_t>(l.triggerHoldoff), 8);
        put(h + 104, static_cast<uint64_t>(l.memoryDepth), 8);
        put(h + 112, static_cast<uint64_t>(l.memorySegmentSize), 8);
        put(h + 128, static_cast<uint64_t>(l.bufferSegmentSamples), 8);
        const uint64_t memSlots = l.bufferSegmentSamples - l.footerSamples;
        // Marks are 16 bits wide, so slots of another sample size stay zero for the test to fill.
        if (l.sampleSize == 2) {
            for (uint32_t b = 0; b < l.boardCount; ++b)
                for (uint64_t s = 0; s < segments; ++s)
                    for (uint64_t slot = 0; slot < memSlots; ++slot)
                        put(segment(b, s) + slot * 2, mark(b, static_cast<uint32_t>(s), slot), 2);
        }
    }

    // segmentIndex counts from 0 whatever firstSegment is. With the default sizes and two boards,
    // board 1 and index 2 lie 5 segments, or 720 bytes, into the data.
    uint8_t* segment(uint32_t board, uint64_t segmentIndex) {
        const uint64_t segments = uint64_t{layout_.lastSegment} - layout_.firstSegment + 1;
        return bytes_.data() + dataOffset_ +
               (board * segments + segmentIndex) * layout_.bufferSegmentSamples *
                   layout_.sampleSize;
    }
    uint8_t* footer(uint32_t board, uint64_t segmentIndex) {
        return segment(board, segmentIndex) +
               (layout_.bufferSegmentSamples - layout_.footerSamples) * layout_.sampleSize;
    }
    void setFooter(uint32_t board, uint64_t segmentIndex, uint64_t timeStampBits,
                   uint32_t extensionWord, uint32_t triggerAddress) {
        if (uint64_t{layout_.footerSamples} * layout_.sampleSize < 16)
            return; // no room for a footer: the buffer is refused before it is read
        uint8_t* f = footer(board, segmentIndex);
        put(f, timeStampBits >> 32, 4); // high word first
        put(f + 4, timeStampBits & 0xFFFFFFFF, 4);
        put(f + 8, extensionWord, 4);
        put(f + 12, triggerAddress, 4);
    }

    const uint8_t* data() const { return bytes_.data(); }
    int64_t size() const { return static_cast<int64_t>(bytes_.size()); }

    // Stores the low `bytes` bytes of the value, least significant first, whatever the byte order
    // of the host.
    static void put(uint8_t* p, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    }

private:
    RawLayout layout_;
    uint64_t dataOffset_;
    std::vector<uint8_t> bytes_;
};

} // namespace rawtest
