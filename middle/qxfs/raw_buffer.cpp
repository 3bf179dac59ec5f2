// Raw multi-record buffers: a 136-byte header, optional extra header words, then per board and
// segment the board's circular sample memory followed by a footer with the segment's time stamp
// and the hardware's trigger address. The trigger address tells where in the circular memory
// the record begins; the copy wraps at the end of the memory.

#include "middle/qxfs/raw_buffer.h"

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxfs/byte_order.h"
#include "middle/qxfs/qxfs.h"
#include "middle/qxfs/sample_copy.h"

#include <algorithm>

namespace qxfs {
namespace {

// Holds the header fields in native form, so the raw buffer needs no alignment. locateChannel
// fills it through readHeader, checks it against the request and the buffer size, and turns it
// into a ChannelSamples that copyChannel can copy from. retrieveChannel runs the two in that
// order.
struct RawHeader {
    uint32_t version, memoryFlags;
    uint16_t channelIncrement;
    uint32_t firstSegment, lastSegment, boardCount, channelsPerBoard, channelMode, sampleSize;
    uint32_t triggerDivider;
    uint16_t footerSamples;
    uint8_t extendedAddress;
    uint16_t timeStampBoard;
    uint32_t triggerOffset, extraHeaderWords;
    int64_t depth, segmentSize, triggerDelay, triggerHoldoff, memoryDepth, memorySegmentSize;
    int64_t bufferSegmentSamples;
};

// Reads up to byte 136 without a check, so the caller must have tested the buffer size first.
RawHeader readHeader(const uint8_t* p) {
    RawHeader h{};
    h.version = getU32(p + offsetof(QXRAWBUFFERHEADER, Version));
    h.memoryFlags = getU32(p + offsetof(QXRAWBUFFERHEADER, MemoryFlags));
    h.channelIncrement = getU16(p + offsetof(QXRAWBUFFERHEADER, ChannelIncrement));
    h.firstSegment = getU32(p + offsetof(QXRAWBUFFERHEADER, FirstSegment));
    h.lastSegment = getU32(p + offsetof(QXRAWBUFFERHEADER, LastSegment));
    h.boardCount = getU32(p + offsetof(QXRAWBUFFERHEADER, BoardCount));
    h.channelsPerBoard = getU32(p + offsetof(QXRAWBUFFERHEADER, ChannelsPerBoard));
    h.channelMode = getU32(p + offsetof(QXRAWBUFFERHEADER, ChannelMode));
    h.sampleSize = getU32(p + offsetof(QXRAWBUFFERHEADER, SampleSize));
    h.triggerDivider = getU32(p + offsetof(QXRAWBUFFERHEADER, TriggerDivider));
    h.footerSamples = getU16(p + offsetof(QXRAWBUFFERHEADER, FooterSamples));
    h.extendedAddress = p[offsetof(QXRAWBUFFERHEADER, ExtendedAddress)];
    h.timeStampBoard = getU16(p + offsetof(QXRAWBUFFERHEADER, TimeStampBoard));
    h.triggerOffset = getU32(p + offsetof(QXRAWBUFFERHEADER, TriggerOffset));
    h.extraHeaderWords = getU32(p + offsetof(QXRAWBUFFERHEADER, ExtraHeaderWords));
    h.depth = getI64(p + offsetof(QXRAWBUFFERHEADER, Depth));
    h.segmentSize = getI64(p + offsetof(QXRAWBUFFERHEADER, SegmentSize));
    h.triggerDelay = getI64(p + offsetof(QXRAWBUFFERHEADER, TriggerDelay));
    h.triggerHoldoff = getI64(p + offsetof(QXRAWBUFFERHEADER, TriggerHoldoff));
    h.memoryDepth = getI64(p + offsetof(QXRAWBUFFERHEADER, MemoryDepth));
    h.memorySegmentSize = getI64(p + offsetof(QXRAWBUFFERHEADER, MemorySegmentSize));
    h.bufferSegmentSamples = getI64(p + offsetof(QXRAWBUFFERHEADER, BufferSegmentSamples));
    return h;
}

constexpr uint32_t kFirstVersion = 13;
constexpr uint32_t kLastVersion = 17;
constexpr uint32_t kTriggerWordsFromTimeStampBoard = 15;
constexpr uint64_t kFooterBytes = 16;

// An increment of 2 with four channels accepts 1 and 3; an increment of 0 accepts channel 1 alone.
// Zero channels per board refuses every channel, which keeps the later division by
// channelsPerBoard defined.
bool channelAcquired(const RawHeader& h, uint16_t channel) {
    const uint64_t channels = uint64_t{h.boardCount} * h.channelsPerBoard;
    if (channel < 1 || channel > channels)
        return false;
    if (h.channelIncrement == 0)
        return channel == 1;
    return (channel - 1u) % h.channelIncrement == 0;
}

// Where the record begins in the circular memory: W in units of 8 slots and a sub-position X
// in slots, from the trigger address word A, its extension E and the start position.
struct Rotation {
    uint32_t w = 0;
    uint32_t x = 0;
};

// Works in 32 bits, so the caller skips it for sizes of 2^32 and more. It answers false when the
// segment size is too small to give one rotation unit, for example below 8 with u = 4. out.x may
// exceed 7, and the caller reduces the final position modulo the memory.
bool triggerCorrection(const RawHeader& h, uint32_t d0, uint32_t a, uint32_t e, Rotation& out) {
    const uint32_t mss = static_cast<uint32_t>(h.memorySegmentSize);
    const uint32_t md = static_cast<uint32_t>(h.memoryDepth);
    const uint32_t u = (h.memoryFlags & 2) != 0 ? 2 : 4;
    const uint32_t f = mss / u;
    const uint32_t q = md / u;
    // Shortfall of the memory depth against the segment size, in units of u. With mss 4096, md
    // 1024 and u 4, f is 1024, q is 256 and pre is 768.
    const uint32_t pre = q < f ? f - q : 0;
    const uint32_t f2 = f / 2;
    if (f2 == 0)
        return false; // also covers a memory segment size of 0
    const uint32_t r0 = (d0 + pre * u) % mss;
    const bool fine = (h.memoryFlags & 1) != 0;
    // Splits r0 into whole w units and a remainder x. With r0 = 13, fine gives 13 / 2 / 4 = 1 unit
    // of eight and x = 5; otherwise 3 units of four and x = 1.
    const uint32_t hPos = fine ? r0 / 2 : r0;
    uint32_t x = fine ? (r0 & 7) : (r0 & 3);
    // Swaps the two nibbles of the low address byte and adds bit 8: 0x012 gives 0x21, and 0x112
    // gives 0x22.
    const uint32_t o = (((a & 0x0F) << 4) | ((a & 0xF0) >> 4)) + ((a >> 8) & 1);
    const uint32_t d = h.triggerDivider & 0xFFFF;
    if (d > 1) {
        // The shift stretches the seven-bit count to the divider's range before it is compared
        // with half the divider. For d = 1000 the shift is 3, so a count of 63 gives 504 and adds
        // a slot, while 62 gives 496 and does not.
        const uint32_t shift = d > 8191   ? 7
                               : d > 4095 ? 6
                               : d > 2047 ? 5
                               : d > 1023 ? 4
                               : d > 511  ? 3
                               : d > 255  ? 2
                               : d > 127  ? 1
                                          : 0;
        const uint32_t t = ((o >> 1) & 0x7F) << shift;
        if (t >= d / 2)
            x += 1;
    }
    const uint32_t base = ((a >> 8) | e) >> 1;
    const uint32_t p2 = pre / 2;
    // Subtracts p2 modulo f2 without going below zero, since p2 is at most f2. With f2 = 8, base 1
    // and p2 3 the result is 6.
    const uint32_t v = base >= p2 ? base - p2 : base + f2 - p2;
    out.w = (v + hPos / 4) % f2;
    if (d <= 1 && (a & 0x10) == 0)
        x += 1;
    if (fine && (o & (d > 1 ? 1u : 2u)) == 0)
        x += 2;
    // Bit 8 is the bit that the shift in base drops, so it is put back here as part of x.
    if ((a & 0x100) != 0)
        x += fine ? 4 : 2;
    out.x = x;
    return true;
}

// On overflow acc holds the wrapped product, so the caller must stop using it.
bool checkedMul(uint64_t& acc, uint64_t factor) {
    return !__builtin_mul_overflow(acc, factor, &acc);
}

} // namespace

// The window goes into result before the buffer size is checked, so it can be valid beside an
// error. samples is filled only once every check has passed, and it points into the caller's
// buffer, which must outlive it.
int32_t locateChannel(const uint8_t* buffer, int64_t bufferSize, const RawRequest& r,
                      RawResult& result, ChannelSamples& samples) {
    if (buffer == nullptr || bufferSize < static_cast<int64_t>(QX_RAW_BUFFER_HEADER_SIZE))
        return qxdrv::kErrBadPointer;
    const RawHeader h = readHeader(buffer);
    if (h.version < kFirstVersion || h.version > kLastVersion)
        return qxdrv::kErrNotSupported;
    if (!channelAcquired(h, r.channel))
        return qxdrv::kErrInvalidChannel;
    if (r.segment < h.firstSegment || r.segment > h.lastSegment)
        return qxdrv::kErrInvalidSegment;

    // The record window relative to the trigger, in 128-bit arithmetic so nothing overflows.
    using Wide = __int128;
    const Wide end = Wide{h.depth} + h.triggerDelay;
    if (r.start >= end)
        return qxdrv::kErrStartBeyondRecord;
    // The earliest start is limited by both the segment size and the holdoff. With end 1000,
    // segment size 1200 and holdoff 100 it is -100, so a request for 300 samples from -500 gives
    // 300 from -100, and one from 900 is cut to 100.
    const Wide firstValid = std::max(end - h.segmentSize, -Wide{h.triggerHoldoff});
    const Wide actualStart = std::max(Wide{r.start}, firstValid);
    Wide actualLength = r.length;
    if (actualStart + actualLength > end)
        actualLength = end - actualStart;
    // Tested again because the clamp can move the start up to the end. A negative length is
    // refused here, while a length of 0 goes on.
    if (actualStart >= end || actualLength < 0)
        return qxdrv::kErrStartBeyondRecord;
    result.windowKnown = true;
    result.actualStart = static_cast<int64_t>(actualStart);
    result.actualLength = static_cast<int64_t>(actualLength);

    // The buffer must be exactly the header, the extra words and every board segment.
    const uint64_t segmentCount = uint64_t{h.lastSegment} - h.firstSegment + 1;
    // Must precede the cast to unsigned below, which would turn a negative count into a huge one.
    if (h.bufferSegmentSamples <= 0 || h.sampleSize == 0)
        return qxdrv::kErrBadPointer;
    uint64_t dataBytes = segmentCount;
    if (!checkedMul(dataBytes, static_cast<uint64_t>(h.bufferSegmentSamples)) ||
        !checkedMul(dataBytes, h.boardCount) || !checkedMul(dataBytes, h.sampleSize))
        return qxdrv::kErrBadPointer;
    const uint64_t dataOffset = QX_RAW_BUFFER_HEADER_SIZE + 4 * uint64_t{h.extraHeaderWords};
    if (dataBytes > UINT64_MAX - dataOffset ||
        dataOffset + dataBytes != static_cast<uint64_t>(bufferSize))
        return qxdrv::kErrBadPointer;

    // Each board segment must hold some memory and a whole footer; the time-stamp board must be
    // one of the buffer's boards.
    const uint64_t ss = h.sampleSize;
    const uint64_t segmentSlots = static_cast<uint64_t>(h.bufferSegmentSamples);
    // The footer reads below take four 32-bit words, 16 bytes, so 2-byte samples need at least 8
    // footer slots.
    if (h.footerSamples >= segmentSlots || uint64_t{h.footerSamples} * ss < kFooterBytes)
        return qxdrv::kErrBadPointer;
    if (h.timeStampBoard < 1 || h.timeStampBoard > h.boardCount)
        return qxdrv::kErrBadPointer;

    const uint64_t memSlots = segmentSlots - h.footerSamples;
    // Boards are the outer order and segments the inner one. With segments 1 to 4, segment 3 of
    // the second board starts 4 + 2 = 6 board segments into the data. The product cannot overflow,
    // as it is a factor of the checked dataBytes.
    const uint64_t blockSlots = segmentCount * segmentSlots;
    const uint64_t segmentIndex = r.segment - h.firstSegment;
    auto segmentStart = [&](uint64_t board) {
        return buffer + dataOffset + (board * blockSlots + segmentIndex * segmentSlots) * ss;
    };
    const uint64_t board = (r.channel - 1u) / h.channelsPerBoard;
    const uint8_t* memory = segmentStart(board);
    const uint8_t* footer = memory + memSlots * ss;
    const uint8_t* stampFooter = segmentStart(h.timeStampBoard - 1u) + memSlots * ss;

    // The high word comes first, and the low four bits are not part of the stamp: a stored 0x50
    // gives 5.
    const uint64_t stampBits = uint64_t{getU32(stampFooter)} << 32 | getU32(stampFooter + 4);
    const int64_t timeStamp = static_cast<int64_t>(stampBits) >> 4;

    const uint8_t* triggerFooter =
        h.version == kTriggerWordsFromTimeStampBoard ? stampFooter : footer;
    const uint32_t extensionWord = getU32(triggerFooter + 8);
    const uint32_t address = getU32(triggerFooter + 12);
    // Places the top five or four bits of the extension word from bit 24 up, just above the 24
    // bits left of the address after its shift by 8.
    const uint32_t extension = h.extendedAddress != 0 ? (extensionWord >> 3) & 0x1F000000
                                                      : (extensionWord >> 4) & 0x0F000000;

    Rotation rot;
    constexpr int64_t k2Pow32 = int64_t{1} << 32;
    // When a size or the delay is too large, rot stays zero and the copy starts at the beginning
    // of the memory.
    if (h.memoryDepth < k2Pow32 && h.memorySegmentSize < k2Pow32 && h.triggerDelay < k2Pow32) {
        // A negative start works through unsigned wraparound: offset 20 and start -5 give 15.
        const uint32_t d0 = h.triggerOffset + static_cast<uint32_t>(result.actualStart);
        if (!triggerCorrection(h, d0, address, extension, rot))
            return qxdrv::kErrBadPointer;
    }

    // Positions are slots from the start of the memory, always reduced modulo its size.
    const uint64_t position = (uint64_t{rot.w} * 8) % memSlots;
    samples.memory = memory;
    samples.memSlots = memSlots;
    samples.sampleSize = ss;
    samples.count = static_cast<uint64_t>(result.actualLength);
    samples.interleaved = h.channelMode != 1;
    if (samples.interleaved) {
        const uint64_t base = (position + ((r.channel % 2 == 0) ? 2 : 0)) % memSlots;
        // A channel owns two slots in every four, so each pair in x moves four slots and an odd x
        // takes the second slot of a pair. For channel 2 with position 8 and x = 3 the source is
        // 10 + 4 + 1 = 15.
        samples.source = (base + uint64_t{rot.x / 2} * 4 + rot.x % 2) % memSlots;
        samples.oddStart = rot.x % 2 != 0;
    } else {
        samples.source = (position + rot.x) % memSlots;
    }
    result.timeStamp = timeStamp;
    return qxdrv::kSuccess;
}

// Checks nothing itself: s must come from a successful locateChannel, and output must hold count *
// sampleSize bytes.
void copyChannel(const ChannelSamples& s, uint8_t* output) {
    if (s.interleaved) {
        copyInterleaved(s.memory, s.memSlots, s.sampleSize, s.source, s.oddStart, s.count, output);
        return;
    }
    copyRun(s.memory, s.memSlots, s.sampleSize, s.source, s.count, output);
}

int32_t retrieveChannel(const uint8_t* buffer, int64_t bufferSize, const RawRequest& request,
                        uint8_t* output, RawResult& result) {
    ChannelSamples samples;
    const int32_t status = locateChannel(buffer, bufferSize, request, result, samples);
    if (status != qxdrv::kSuccess)
        return status;
    // Comes after locateChannel so that a null output still gets the window. With no samples to
    // copy, a null output is accepted.
    if (output == nullptr && samples.count > 0)
        return qxdrv::kErrBadPointer;
    copyChannel(samples, output);
    return qxdrv::kSuccess;
}

} // namespace qxfs
