// The file source over small files whose every byte the case chooses.
#include "source_fixture.h"

namespace plenvarui::test {
namespace {

// The filler 0xEE makes a read that strays into the header visible, since none of the expected
// samples contain it.
std::vector<uint8_t> header(size_t n) {
    return std::vector<uint8_t>(n, 0xEE);
}
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One packed layout and the read made from it. The offset and the sample count are in samples, not
// bytes, and the expected list may be shorter than the count asked for when the data runs out.
struct PackedCase {
    const char* name;
    int32_t littleEndian;
    uint32_t header;
    uint64_t offset;
    uint32_t samples;
    std::vector<uint8_t> data;
    std::vector<uint16_t> expected;
};

class PackedFixtures : public SourceTest, public ::testing::WithParamInterface<PackedCase> {};

TEST_P(PackedFixtures, DeliverTheDocumentedElementsAndSameValuesWhenReadAgain) {
    const PackedCase& c = GetParam();
    auto path = writeFile("packed.raw", header(c.header) + c.data);
    auto s = makeFileSource();
    ASSERT_EQ(s.open(path, VT_UI2, 1, 12, 1, c.littleEndian, c.header), S_OK);
    // The second round repeats the same read on the same open source, so a file position or a
    // half-used byte left over from the first would show up as different values.
    for (int round = 0; round < 2; ++round) {
        auto dest = makeArray(VT_UI2, c.samples);
        // Starts at a value no case expects, so the call has to write the count even when it
        // delivers nothing, as in "be past end".
        uint32_t copied = 99;
        ASSERT_EQ(s.source->GetChannelData(0, c.offset, c.samples, &dest, &copied), S_OK);
        ASSERT_EQ(copied, c.expected.size());
        std::vector<uint16_t> got(arrayData<uint16_t>(dest), arrayData<uint16_t>(dest) + copied);
        EXPECT_EQ(got, c.expected) << c.name << " round " << round;
    }
}

const std::vector<uint8_t> kLe = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
const std::vector<uint8_t> kBe = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11};

// Two 12-bit samples share three bytes, and each is delivered in the upper bits of a 16-bit
// element. Little endian, 12 34 56 gives 0x412 and 0x563, so 0x4120 and 0x5630. Big endian, the
// same bytes give 0x123 and 0x456, so 0x1230 and 0x4560. An odd start such as frame 1 begins in
// the middle byte of a group, whose other half belongs to the sample before.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PackedFixtures,
    ::testing::Values(
        PackedCase{"le pair", 1, 0, 0, 2, {0x12, 0x34, 0x56}, {0x4120, 0x5630}},
        PackedCase{"le from frame 1", 1, 5, 1, 3, kLe, {0x5630, 0xA780, 0xBC90}},
        PackedCase{"le past end", 1, 0, 1, 8, kLe, {0x5630, 0xA780, 0xBC90}},
        // A trailing byte pair still holds the first sample of its group whole.
        PackedCase{"le last sample in two bytes", 1, 0, 2, 4, {1, 2, 3, 0x45, 0x06}, {0x6450}},
        PackedCase{"be stream", 0, 0, 0, 6, kBe, {0x1230, 0x4560, 0x7890, 0xABC0, 0xDEF0, 0x0110}},
        PackedCase{"be from frame 1", 0, 3, 1, 5, kBe, {0x4560, 0x7890, 0xABC0, 0xDEF0, 0x0110}},
        PackedCase{"be from frame 4", 0, 0, 4, 9, kBe, {0xDEF0, 0x0110}},
        PackedCase{"be past end", 0, 0, 6, 3, kBe, {}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "le pair" becomes
        // "le_pair". The cast matters because isalnum is undefined for negative char values.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST_F(SourceTest, SignedPackedSourceReadsTwosComplementFields) {
    // No byte order is passed, and the fields are read high bits first: 00 08 00 holds 0x000 and
    // 0x800, FF F7 FF holds 0xFFF and 0x7FF. Shifted up by four bits, the top bit of each field
    // becomes the sign of the 16-bit result, so 0x800 turns into 0x8000, which is -32768.
    auto path = writeFile("signed.raw", {0x00, 0x08, 0x00, 0xFF, 0xF7, 0xFF});
    auto s = makeFileSource();
    ASSERT_EQ(s.open(path, VT_I2, 1, 12, 1, 0), S_OK);
    auto dest = makeArray(VT_I2, 4);
    uint32_t copied = 0;
    ASSERT_EQ(s.source->GetChannelData(0, 0, 4, &dest, &copied), S_OK);
    ASSERT_EQ(copied, 4u);
    int16_t* v = arrayData<int16_t>(dest);
    EXPECT_EQ(v[0], 0);      // 0x000
    EXPECT_EQ(v[1], -32768); // 0x800
    EXPECT_EQ(v[2], -16);    // 0xFFF
    EXPECT_EQ(v[3], 32752);  // 0x7FF
}

TEST_F(SourceTest, PlainTwoChannelReadDeliversWholeFramesWhateverTheChannel) {
    std::vector<uint8_t> data;
    // Each byte holds its own position in the data, so every 16-bit value read back tells where it
    // came from. A frame is 4 bytes; 55 bytes make 13 frames with 3 bytes left over.
    for (int i = 0; i < 13 * 2 * 2 + 3; ++i) // 13 frames and a partial one
        data.push_back(static_cast<uint8_t>(i));
    auto path = writeFile("plain.raw", header(7) + data);
    auto s = makeFileSource();
    ASSERT_EQ(s.open(path, VT_UI2, 2, 16, 0, 0, 7), S_OK);
    uint64_t total = 0;
    ASSERT_EQ(s.source->GetTotalSampleCount(1, &total), S_OK);
    EXPECT_EQ(total, 13u);

    auto dest = makeArray(VT_UI2, 4);
    uint32_t copied = 0;
    // The count is in frames and the channel does not narrow the result: two frames of two
    // channels fill all four elements, although only channel 1 is named and copied reports 2.
    ASSERT_EQ(s.source->GetChannelData(1, 3, 2, &dest, &copied), S_OK);
    EXPECT_EQ(copied, 2u);
    uint16_t* v = arrayData<uint16_t>(dest);
    // Frame 3 starts 12 bytes into the data.
    EXPECT_EQ(v[0], 12 | (13 << 8));
    EXPECT_EQ(v[1], 14 | (15 << 8));
    EXPECT_EQ(v[2], 16 | (17 << 8));
    EXPECT_EQ(v[3], 18 | (19 << 8));
    // The read position is kept in frames as well: a start at 3 plus 2 frames read gives 5.
    EXPECT_EQ(static_cast<CChanSrcSimpleFile*>(s.init.get())->readPosition(), 5u);

    // The partial frame at the end is neither counted nor delivered, and past the end
    // nothing is copied.
    auto tail = makeArray(VT_UI2, 8);
    ASSERT_EQ(s.source->GetChannelData(0, 12, 4, &tail, &copied), S_OK);
    EXPECT_EQ(copied, 1u);
    ASSERT_EQ(s.source->GetChannelData(0, 13, 4, &tail, &copied), S_OK);
    EXPECT_EQ(copied, 0u);
    // The count pointer is optional.
    ASSERT_EQ(s.source->GetChannelData(0, 1000, 4, &tail, nullptr), S_OK);
}

TEST_F(SourceTest, OffsetsWhoseBytePositionWouldWrapReadNothing) {
    auto path = writeFile("wrap.raw", std::vector<uint8_t>(64, 0x11));
    for (int32_t packed : {0, 1}) {
        auto s = makeFileSource();
        ASSERT_EQ(packed ? s.open(path, VT_I2, 1, 12, 1, 0) : s.open(path, VT_R8, 1, 64), S_OK);
        // 2^61 frames of 8 bytes lie 2^64 bytes in: byte 0 once wrapped.
        for (uint64_t offset : {1ull << 61, 0xAAAAAAAAAAAAAAABull, ~0ull}) {
            auto dest = makeArray(packed ? VT_I2 : VT_R8, 4);
            uint32_t copied = 9;
            ASSERT_EQ(s.source->GetChannelData(0, offset, 4, &dest, &copied), S_OK);
            EXPECT_EQ(copied, 0u) << offset;
            zarn::com::Variant value;
            EXPECT_EQ(s.source->GetSampleValue(0, offset, &value), S_FALSE) << offset;
        }
    }
}

TEST_F(SourceTest, HeaderLengthDecidesWhetherTheFileOpens) {
    auto exact = writeFile("exact.raw", header(16));
    auto s = makeFileSource();
    // A file that ends exactly where its header does is valid and simply has no samples.
    ASSERT_EQ(s.open(exact, VT_I4, 1, 32, 0, 0, 16), S_OK);
    uint64_t total = 7;
    ASSERT_EQ(s.source->GetTotalSampleCount(0, &total), S_OK);
    EXPECT_EQ(total, 0u);

    // One byte more of header than the file holds is refused, and the source that was open before
    // is given up: it now reports no channels, so even channel 0 is an invalid argument.
    ASSERT_EQ(s.open(exact, VT_I4, 1, 32, 0, 0, 17), E_INVALIDARG);
    uint32_t channels = 9;
    ASSERT_EQ(s.source->GetChannelCount(&channels), S_OK);
    EXPECT_EQ(channels, 0u);
    auto dest = makeArray(VT_I4, 1);
    EXPECT_EQ(s.source->GetChannelData(0, 0, 1, &dest, nullptr), E_INVALIDARG);

    EXPECT_EQ(s.open(zarn::test::testRoot() / "missing.raw", VT_I4, 1), E_FAIL);
    EXPECT_EQ(s.source->GetChannelCount(&channels), S_OK);
    EXPECT_EQ(channels, 0u);
}

TEST_F(SourceTest, PathIsTrimmedAndNameKept) {
    auto path = writeFile("named.raw", {1, 2});
    auto s = makeFileSource();
    Bstr name("Channel A"), text("  \t" + path.string() + " \n");
    ASSERT_EQ(s.init->SetChannelSourceFile(name.get(), text.get(), VT_UI1, 1, 8, 0, 0, 0), S_OK);
    Bstr got;
    ASSERT_EQ(s.source->GetChannelSourceName(got.out()), S_OK);
    EXPECT_EQ(got.utf8(), "Channel A");
    EXPECT_EQ(s.source->GetChannelSourceName(nullptr), E_POINTER);
    ASSERT_EQ(s.init->SetChannelSourceFile(nullptr, text.get(), VT_UI1, 1, 8, 0, 0, 0), S_OK);
    ASSERT_EQ(s.source->GetChannelSourceName(got.out()), S_OK);
    // Without a name the caller still receives an allocated string of length zero, not a null
    // pointer.
    ASSERT_NE(got.get(), nullptr);
    EXPECT_EQ(got.length(), 0u);
}

// A type or bit width that cannot be read is turned down before the open file is touched. This
// differs from a header longer than the file, which leaves the source with no channels.
TEST_F(SourceTest, RefusedInitialisationsKeepThePreviousFileReadable) {
    auto path = writeFile("keep.raw", {10, 0, 20, 0});
    auto s = makeFileSource();
    ASSERT_EQ(s.open(path, VT_I2, 1), S_OK);
    auto other = writeFile("other.raw", {1, 1, 1, 1, 1, 1});
    struct Refusal {
        VARTYPE vt;
        uint16_t bits;
        int32_t packed;
        HRESULT hr;
    };
    // Packed reading accepts neither 0 nor 10 bits, and 12 bits only with a 16-bit element type,
    // so VT_I4 and VT_UI1 fail. VT_BSTR and VT_I8 are refused as types, with a different code.
    for (Refusal r : {Refusal{VT_BSTR, 16, 0, E_NOTIMPL}, Refusal{VT_I8, 16, 0, E_NOTIMPL},
                      Refusal{VT_I2, 0, 1, E_INVALIDARG}, Refusal{VT_I2, 10, 1, E_INVALIDARG},
                      Refusal{VT_I4, 12, 1, E_INVALIDARG}, Refusal{VT_UI1, 12, 1, E_INVALIDARG}}) {
        EXPECT_EQ(s.open(other, r.vt, 1, r.bits, r.packed), r.hr) << r.vt << "/" << r.bits;
        auto dest = makeArray(VT_I2, 2);
        uint32_t copied = 0;
        ASSERT_EQ(s.source->GetChannelData(0, 0, 2, &dest, &copied), S_OK);
        ASSERT_EQ(copied, 2u);
        // Had the refused call switched files, this element would be 0x0101, or 257.
        EXPECT_EQ(arrayData<int16_t>(dest)[1], 20);
    }
}

TEST_F(SourceTest, MembersCheckChannelBeforePointerAndArgumentsInOrder) {
    auto path = writeFile("two.raw", std::vector<uint8_t>(16, 0));
    auto s = makeFileSource();
    ASSERT_EQ(s.open(path, VT_I2, 2), S_OK);
    // Both arguments are bad here, so the result shows which is checked first: the channel wins
    // over the null pointer.
    EXPECT_EQ(s.source->GetChannelSampleType(5, nullptr), E_INVALIDARG);
    EXPECT_EQ(s.source->GetChannelSampleType(1, nullptr), E_POINTER);
    EXPECT_EQ(s.source->GetTotalSampleCount(2, nullptr), E_INVALIDARG);
    EXPECT_EQ(s.source->GetChannelCount(nullptr), E_POINTER);
    EXPECT_EQ(s.source->GetChannelData(0, 0, 1, nullptr, nullptr), E_POINTER);
    auto wrongType = makeArray(VT_UI2, 2);
    EXPECT_EQ(s.source->GetChannelData(0, 0, 1, &wrongType, nullptr), E_INVALIDARG);
    VARTYPE vt = VT_EMPTY;
    ASSERT_EQ(s.source->GetChannelSampleType(1, &vt), S_OK);
    EXPECT_EQ(vt, VT_I2);
    EXPECT_EQ(s.source->RefreshTotalSampleCount(1), E_NOTIMPL);
    EXPECT_EQ(s.source->ResizeSourceSampleCount(1), E_NOTIMPL);

    VARIANT_BOOL interleaved = VARIANT_FALSE;
    ASSERT_EQ(s.source->IsSampleInterleavedData(&interleaved), S_OK);
    // The flag comes back as 1 and not as VARIANT_TRUE, which is -1, so callers should test it for
    // nonzero. It is set for two channels and clear for one.
    EXPECT_EQ(interleaved, 1);
    ASSERT_EQ(s.open(path, VT_I2, 1), S_OK);
    ASSERT_EQ(s.source->IsSampleInterleavedData(&interleaved), S_OK);
    EXPECT_EQ(interleaved, 0);

    // No channels: every member that takes a channel refuses it.
    ASSERT_EQ(s.open(path, VT_I2, 0), S_OK);
    uint32_t channels = 5;
    ASSERT_EQ(s.source->GetChannelCount(&channels), S_OK);
    EXPECT_EQ(channels, 0u);
    uint64_t total = 0;
    zarn::com::Variant value;
    auto dest = makeArray(VT_I2, 2);
    EXPECT_EQ(s.source->GetChannelSampleType(0, &vt), E_INVALIDARG);
    EXPECT_EQ(s.source->GetTotalSampleCount(0, &total), E_INVALIDARG);
    EXPECT_EQ(s.source->GetChannelData(0, 0, 1, &dest, nullptr), E_INVALIDARG);
    EXPECT_EQ(s.source->GetSampleValue(0, 0, &value), E_INVALIDARG);
}

TEST_F(SourceTest, ShortDestinationIsRefusedAndLeftUntouched) {
    auto path = writeFile("short.raw", std::vector<uint8_t>(64, 0xAB));
    for (int32_t packed : {0, 1}) {
        auto s = makeFileSource();
        ASSERT_EQ(s.open(path, VT_UI2, 2, packed ? 12 : 16, packed), S_OK);
        auto dest = makeArray(VT_UI2, 5); // 3 frames of 2 channels need 6
        for (ULONG i = 0; i < 5; ++i)
            arrayData<uint16_t>(dest)[i] = 7;
        uint32_t copied = 42;
        // The size is checked before anything is written, for plain and packed files alike, so a
        // refused read changes neither the array nor the count.
        EXPECT_EQ(s.source->GetChannelData(0, 0, 3, &dest, &copied), E_INVALIDARG);
        EXPECT_EQ(copied, 42u);
        for (ULONG i = 0; i < 5; ++i)
            EXPECT_EQ(arrayData<uint16_t>(dest)[i], 7);
    }
}

TEST_F(SourceTest, SingleSamplesComeFromTheBlockCache) {
    // 20000 frames of two channels, where each element holds its own index in little-endian order.
    // Channel 1 of a frame is therefore frame * 2 + 1, and the largest value, 39999, still fits in
    // 16 bits.
    std::vector<uint8_t> data(20000 * 2 * 2);
    for (size_t i = 0; i < data.size(); i += 2) {
        uint16_t v = static_cast<uint16_t>(i / 2);
        data[i] = static_cast<uint8_t>(v);
        data[i + 1] = static_cast<uint8_t>(v >> 8);
    }
    auto path = writeFile("cache.raw", header(3) + data);
    auto s = makeFileSource();
    ASSERT_EQ(s.open(path, VT_UI2, 2, 16, 0, 0, 3), S_OK);
    zarn::com::Variant value;
    // Frames 16383 and 16384 lie on either side of 65,536 bytes into the data, 19999 is the last
    // one, and going back to 7 needs data from the start again after the reads near the end.
    for (uint64_t frame : {0ull, 5ull, 16383ull, 16384ull, 19999ull, 7ull}) {
        ASSERT_EQ(s.source->GetSampleValue(1, frame, &value), S_OK) << frame;
        EXPECT_EQ(value.vt, VT_UI2);
        EXPECT_EQ(value.uiVal, static_cast<uint16_t>(frame * 2 + 1)) << frame;
    }
    // A frame past the end is not an error: the call answers S_FALSE, unlike a bad channel or a
    // null pointer.
    EXPECT_EQ(s.source->GetSampleValue(0, 20000, &value), S_FALSE);
    EXPECT_EQ(s.source->GetSampleValue(0, 1ull << 40, &value), S_FALSE);
    EXPECT_EQ(s.source->GetSampleValue(0, 0, nullptr), E_POINTER);
    EXPECT_EQ(s.source->GetSampleValue(2, 0, &value), E_INVALIDARG);
}

TEST_F(SourceTest, SingleSamplesOfPackedFilesAreDecoded) {
    auto path = writeFile("packed_single.raw", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
    auto s = makeFileSource();
    ASSERT_EQ(s.open(path, VT_UI2, 1, 12, 1, 1), S_OK);
    zarn::com::Variant value;
    // These are the values the block read gives for the same bytes, so both ways of reading must
    // agree on the packing.
    const uint16_t expected[] = {0x4120, 0x5630, 0xA780, 0xBC90};
    for (uint64_t frame = 0; frame < 4; ++frame) {
        ASSERT_EQ(s.source->GetSampleValue(0, frame, &value), S_OK);
        EXPECT_EQ(value.uiVal, expected[frame]);
    }
    EXPECT_EQ(s.source->GetSampleValue(0, 4, &value), S_FALSE);
}

TEST_F(SourceTest, GrowingFileKeepsFramesAlignedAfterAPartialRead) {
    auto path = writeFile("grow.raw", {1, 0, 2, 0, 3}); // two frames and half of a third
    auto s = makeFileSource();
    ASSERT_EQ(s.open(path, VT_UI2, 1), S_OK);
    auto dest = makeArray(VT_UI2, 4);
    uint32_t copied = 0;
    ASSERT_EQ(s.source->GetChannelData(0, 0, 4, &dest, &copied), S_OK);
    ASSERT_EQ(copied, 2u);
    writeFile("grow.raw", {1, 0, 2, 0, 3, 0, 4, 0});
    // The new data is found without opening the file again. Frame 2 starts at byte 4; a reader
    // that carried on from byte 5, where the first read ran out, would take 00 04 as a sample and
    // deliver 0x0400 in place of 3.
    ASSERT_EQ(s.source->GetChannelData(0, 2, 4, &dest, &copied), S_OK);
    ASSERT_EQ(copied, 2u);
    EXPECT_EQ(arrayData<uint16_t>(dest)[0], 3);
    EXPECT_EQ(arrayData<uint16_t>(dest)[1], 4);
}

} // namespace
} // namespace plenvarui::test
