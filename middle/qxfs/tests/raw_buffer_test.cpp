/*
 * Checks RetrieveChannelFromRawBuffer on buffers whose samples name their own slots, so that an
 * expected result can be written as a list of slot numbers. A test adjusts a RawLayout,
 * withFooters builds the buffer and gives each segment a footer, extract makes the call, and slots
 * turns the expected numbers into marks. Layout changes must come before withFooters, because the
 * header is written when the buffer is built. Single footers can still be replaced afterwards with
 * setFooter.
 */
#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxfs/qxfs.h"
#include "middle/qxfs/tests/raw_buffer_builder.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using rawtest::mark;
using rawtest::RawBuffer;
using rawtest::RawLayout;

// The trigger address word that leaves the record at the first slot (bit 4 set: no extra slot).
constexpr uint32_t kAddressAtStart = 0x10;

// The -1 values stay in place when the call does not write an output, which lets the tests for
// refused requests see what was left alone.
struct Extracted {
    int32_t status;
    std::vector<uint16_t> samples;
    int64_t timeStamp = -1, actualStart = -1, actualLength = -1;
};

// A negative size stands for the buffer's own size; tests pass another one to provoke a mismatch.
Extracted extract(const RawBuffer& b, uint32_t segment, uint16_t channel, int64_t start,
                  int64_t length, int64_t size = -1) {
    Extracted e;
    // Requests may carry a negative or a huge length, neither of which can size a vector. 4096
    // samples are plenty, as the records built here hold at most 64.
    std::vector<uint16_t> out(static_cast<size_t>(std::clamp<int64_t>(length, 0, 4096)));
    e.status = RetrieveChannelFromRawBuffer(b.data(), size < 0 ? b.size() : size, segment, channel,
                                            start, length, out.data(), &e.timeStamp, &e.actualStart,
                                            &e.actualLength);
    // On success the samples are cut to the length the call reported, so a comparison also checks
    // the count.
    if (e.status == qxdrv::kSuccess)
        out.resize(static_cast<size_t>(e.actualLength));
    e.samples = out;
    return e;
}

std::vector<uint16_t> slots(uint32_t board, uint32_t segmentIndex, std::vector<uint64_t> list) {
    std::vector<uint16_t> out;
    for (uint64_t s : list)
        out.push_back(mark(board, segmentIndex, s));
    return out;
}

// Each time stamp names its origin. Shifted right by four, the bits hold the board number plus one
// in the upper 32 bits and the segment index in the lower, so a stamp from the wrong footer is
// noticed.
RawBuffer withFooters(const RawLayout& l, uint32_t address = kAddressAtStart) {
    RawBuffer b(l);
    const uint64_t segments = uint64_t{l.lastSegment} + 1 - l.firstSegment;
    for (uint32_t board = 0; board < l.boardCount; ++board)
        for (uint64_t s = 0; s < segments; ++s)
            b.setFooter(board, s, (uint64_t{board + 1} << 36) | (s << 4), 0, address);
    return b;
}

TEST(RawBuffer, CopiesOneChannelOfOneSegment) {
    RawLayout l;
    l.boardCount = 2;
    RawBuffer b = withFooters(l);
    // channel 2 lives on board 1; segment 3 is the third of segments 1 to 3
    const Extracted e = extract(b, 3, 2, 0, 4);
    ASSERT_EQ(e.status, qxdrv::kSuccess);
    EXPECT_EQ(e.samples, slots(1, 2, {0, 1, 2, 3}));
    EXPECT_EQ(e.actualStart, 0);
    EXPECT_EQ(e.actualLength, 4);
    // From the footer of the time-stamp board (the first), shifted right by four.
    EXPECT_EQ(e.timeStamp, int64_t{1} << 32 | 2);
}

TEST(RawBuffer, TimeStampIsSigned) {
    RawLayout l;
    RawBuffer b(l);
    b.setFooter(0, 0, 0xFFFFFFFFFFFFFFF0ull, 0, kAddressAtStart);
    EXPECT_EQ(extract(b, 1, 1, 0, 1).timeStamp, -1);
}

// With a holdoff of 16, a depth of 48 and no delay, the valid samples run from -16 to 47. A start
// before that is raised without shortening the length: -100 with 100 samples expects all 64, not
// the 16 that lie between -16 and -1. The INT64 limits are there to expose an overflow when start
// and length are added.
TEST(RawBuffer, RecordWindow) {
    const struct {
        int64_t start, length;
        int32_t status;
        int64_t actualStart, actualLength;
    } cases[] = {
        {-16, 64, qxdrv::kSuccess, -16, 64},
        {-100, 100, qxdrv::kSuccess, -16, 64}, // raised to the first valid sample, then cut
        {40, 100, qxdrv::kSuccess, 40, 8},     // cut at depth + delay
        {47, 1, qxdrv::kSuccess, 47, 1},
        {0, 0, qxdrv::kSuccess, 0, 0},
        {48, 1, qxdrv::kErrStartBeyondRecord, -1, -1}, // start = depth + delay
        {INT64_MAX, 1, qxdrv::kErrStartBeyondRecord, -1, -1},
        {0, -5, qxdrv::kErrStartBeyondRecord, -1, -1},
        {INT64_MIN, INT64_MAX, qxdrv::kSuccess, -16, 64},
    };
    RawBuffer b = withFooters(RawLayout{});
    for (const auto& c : cases) {
        const Extracted e = extract(b, 1, 1, c.start, c.length);
        EXPECT_EQ(e.status, c.status) << c.start << "+" << c.length;
        EXPECT_EQ(e.actualStart, c.actualStart) << c.start << "+" << c.length;
        EXPECT_EQ(e.actualLength, c.actualLength) << c.start << "+" << c.length;
    }
}

// Each case asks for the single sample at position 0, so the mark that comes back is the slot
// where the trigger correction placed that position. The two divider cases differ just in the low
// four address bits, and the expected slot moves from 0 to 1.
TEST(RawBuffer, TriggerCorrectionPlacesTheRecord) {
    const struct {
        const char* what;
        uint32_t address, triggerOffset, divider, flags;
        uint64_t firstSlot;
    } cases[] = {
        {"at the start", 0x10, 0, 0, 0, 0},
        {"bit 4 clear adds a slot", 0x00, 0, 0, 0, 1},
        {"address 3 rotates by 8, bit 8 adds 2", 0x310, 0, 0, 0, 10},
        {"trigger offset 5", 0x310, 5, 0, 0, 19},
        {"divider 200, fraction past half", 0xFF, 0, 200, 0, 1},
        {"divider 200, fraction below half", 0xF0, 0, 200, 0, 0},
        {"fine steps, bit 8", 0x110, 0, 0, 1, 4},
    };
    for (const auto& c : cases) {
        RawLayout l;
        l.triggerOffset = c.triggerOffset;
        l.triggerDivider = c.divider;
        l.memoryFlags = c.flags;
        RawBuffer b = withFooters(l, c.address);
        const Extracted e = extract(b, 1, 1, 0, 1);
        ASSERT_EQ(e.status, qxdrv::kSuccess) << c.what;
        EXPECT_EQ(e.samples, slots(0, 0, {c.firstSlot})) << c.what;
    }
}

TEST(RawBuffer, RunCrossingTheEndOfTheMemoryWraps) {
    RawLayout l;
    l.triggerOffset = 5;
    RawBuffer b = withFooters(l, 0x310); // first slot 19 (see above)
    const Extracted e = extract(b, 1, 1, 0, 48);
    ASSERT_EQ(e.status, qxdrv::kSuccess);
    std::vector<uint64_t> expected;
    // From slot 19 there are 45 slots to the end of the memory, so the last three of the 48
    // samples come from slots 0, 1 and 2.
    for (uint64_t i = 0; i < 48; ++i)
        expected.push_back((19 + i) % 64);
    EXPECT_EQ(e.samples, slots(0, 0, expected));
}

// Two channels share the memory in pairs of slots: channel 1 has 0 and 1, channel 2 has 2 and 3,
// and the pattern repeats every four. Asking for five samples leaves half a pair at the end, or
// takes it at the start when the record begins in the middle of one.
TEST(RawBuffer, InterleavedChannelsTakePairs) {
    const struct {
        uint16_t channel;
        uint32_t address;
        std::vector<uint64_t> expected;
    } cases[] = {
        {1, kAddressAtStart, {0, 1, 4, 5, 8}},
        {2, kAddressAtStart, {2, 3, 6, 7, 10}},
        {1, 0x00, {1, 4, 5, 8, 9}}, // odd sub-position: one sample, then pairs
        {2, 0x00, {3, 6, 7, 10, 11}},
        {1, 0x1F10, {60, 61, 0, 1, 4}}, // 7 x 8 slots and one group on: wraps at slot 64
    };
    for (const auto& c : cases) {
        RawLayout l;
        l.channelsPerBoard = 2;
        l.channelMode = 2;
        RawBuffer b = withFooters(l, c.address);
        const Extracted e = extract(b, 1, c.channel, 0, 5);
        ASSERT_EQ(e.status, qxdrv::kSuccess) << c.channel << " " << c.address;
        EXPECT_EQ(e.samples, slots(0, 0, c.expected)) << c.channel << " " << c.address;
    }
}

// Channel 2 lies on board 1, whose footer still places the record at slot 0, while the footer of
// board 0 now says slot 10. The mark that comes back therefore tells which footer was used:
// version 14 expects 0 and version 15 expects 10.
TEST(RawBuffer, Version15TakesTriggerWordsFromTheTimeStampBoard) {
    for (uint32_t version : {14u, 15u}) {
        RawLayout l;
        l.version = version;
        l.boardCount = 2;
        RawBuffer b = withFooters(l);
        b.setFooter(0, 0, 0, 0, 0x310); // board 0 (the time-stamp board): first slot 10
        const Extracted e = extract(b, 1, 2, 0, 1);
        ASSERT_EQ(e.status, qxdrv::kSuccess);
        EXPECT_EQ(e.samples, slots(1, 0, {version == 15 ? 10u : 0u})) << version;
    }
}

// Two boards of two channels give channels 1 to 4, and the increment of 2 leaves 1 and 3. Channel
// 5 lies past the last board; segments 0 and 4 lie just outside 1 to 3.
TEST(RawBuffer, ChannelsAndSegments) {
    RawLayout l;
    l.boardCount = 2;
    l.channelsPerBoard = 2;
    l.channelMode = 2;
    l.channelIncrement = 2;
    RawBuffer b = withFooters(l);
    const struct {
        uint32_t segment;
        uint16_t channel;
        int32_t status;
    } cases[] = {
        {1, 1, qxdrv::kSuccess},           {1, 2, qxdrv::kErrInvalidChannel},
        {1, 3, qxdrv::kSuccess},           {1, 5, qxdrv::kErrInvalidChannel},
        {1, 0, qxdrv::kErrInvalidChannel}, {0, 1, qxdrv::kErrInvalidSegment},
        {3, 1, qxdrv::kSuccess},           {4, 1, qxdrv::kErrInvalidSegment},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extract(b, c.segment, c.channel, 0, 1).status, c.status)
            << c.segment << "/" << c.channel;
}

// Three extra words move the data by 12 bytes. The right samples show that the shift is applied,
// and a size given without those 12 bytes must be refused.
TEST(RawBuffer, ExtraHeaderWordsCountInTheSize) {
    RawLayout l;
    l.extraHeaderWords = 3;
    RawBuffer b = withFooters(l);
    const Extracted e = extract(b, 2, 1, 0, 2);
    ASSERT_EQ(e.status, qxdrv::kSuccess);
    EXPECT_EQ(e.samples, slots(0, 1, {0, 1}));
    EXPECT_EQ(extract(b, 2, 1, 0, 2, b.size() - 12).status, qxdrv::kErrBadPointer);
}

// Each case changes one field of a layout that otherwise works, so the status can be traced to
// that field. Seven footer samples are 14 bytes, less than the 16 a footer takes, so setFooter
// writes nothing there; 72 leave no slot for samples.
TEST(RawBuffer, HeadersThatDoNotFitTheBuffer) {
    const struct {
        const char* what;
        void (*change)(RawLayout&);
        int32_t status;
    } cases[] = {
        {"version 12", [](RawLayout& l) { l.version = 12; }, qxdrv::kErrNotSupported},
        {"version 18", [](RawLayout& l) { l.version = 18; }, qxdrv::kErrNotSupported},
        {"version 17", [](RawLayout& l) { l.version = 17; }, qxdrv::kSuccess},
        {"no memory segment size", [](RawLayout& l) { l.memorySegmentSize = 0; },
         qxdrv::kErrBadPointer},
        {"memory segment too small", [](RawLayout& l) { l.memorySegmentSize = 7; },
         qxdrv::kErrBadPointer},
        {"huge memory segment: no correction",
         [](RawLayout& l) { l.memorySegmentSize = int64_t{1} << 32; }, qxdrv::kSuccess},
        {"footer too small", [](RawLayout& l) { l.footerSamples = 7; }, qxdrv::kErrBadPointer},
        {"footer fills the segment", [](RawLayout& l) { l.footerSamples = 72; },
         qxdrv::kErrBadPointer},
        {"time-stamp board 0", [](RawLayout& l) { l.timeStampBoard = 0; }, qxdrv::kErrBadPointer},
        {"time-stamp board 2 of 1", [](RawLayout& l) { l.timeStampBoard = 2; },
         qxdrv::kErrBadPointer},
        {"no channels per board", [](RawLayout& l) { l.channelsPerBoard = 0; },
         qxdrv::kErrInvalidChannel},
        {"last before first segment", [](RawLayout& l) { l.lastSegment = 0; },
         qxdrv::kErrInvalidSegment},
    };
    // The change is applied to a fresh layout before the buffer is built, so no case carries over
    // into the next.
    for (const auto& c : cases) {
        RawLayout l;
        c.change(l);
        RawBuffer b = withFooters(l);
        EXPECT_EQ(extract(b, 1, 1, 0, 4).status, c.status) << c.what;
    }
}

// A size that is one byte off either way is an error, yet the actual start and length are expected
// to be filled in already. The time stamp must keep its initial -1.
TEST(RawBuffer, SizeMismatchStillGivesTheWindow) {
    RawBuffer b = withFooters(RawLayout{});
    for (int64_t delta : {-1, 1}) {
        const Extracted e = extract(b, 1, 1, -100, 10, b.size() + delta);
        EXPECT_EQ(e.status, qxdrv::kErrBadPointer) << delta;
        EXPECT_EQ(e.actualStart, -16) << delta;
        EXPECT_EQ(e.actualLength, 10) << delta;
        EXPECT_EQ(e.timeStamp, -1) << delta; // untouched
    }
    int64_t start = 0, length = 0, stamp = 0;
    uint16_t out[4];
    EXPECT_EQ(RetrieveChannelFromRawBuffer(b.data(), 100, 1, 1, 0, 4, out, &stamp, &start, &length),
              qxdrv::kErrBadPointer); // shorter than its own header
    EXPECT_EQ(
        RetrieveChannelFromRawBuffer(nullptr, b.size(), 1, 1, 0, 4, out, &stamp, &start, &length),
        qxdrv::kErrBadPointer);
    EXPECT_EQ(RetrieveChannelFromRawBuffer(b.data(), b.size(), 1, 1, 0, 4, nullptr, &stamp, &start,
                                           &length),
              qxdrv::kErrBadPointer);
}

} // namespace
