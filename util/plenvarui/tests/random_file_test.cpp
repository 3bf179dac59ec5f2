// Random files read at random offsets and lengths, checked against a reader that takes every
// sample bit by bit from the file's bytes.
#include "source_fixture.h"

#include <cstring>
#include <random>

namespace plenvarui::test {
namespace {

// One sample format to try: `size` is the bytes of one array element, so packed layouts have 2
// there although a sample takes 12 bits in the file. `littleEndian` only matters to the expected
// values when `packed` is set.
struct Layout {
    VARTYPE vt;
    uint32_t size;
    int32_t packed;
    int32_t littleEndian;
};

// Stream sample `j` of packed data, taken bit by bit.
uint16_t naivePacked(const std::vector<uint8_t>& data, uint64_t j, bool littleEndian) {
    uint32_t field = 0;
    if (littleEndian) {
        // Two samples share three bytes: j = 5 gives m = 2, bytes 6 to 8, and the upper 12 bits of
        // `w`. Data may end on an even sample, as 5 bytes hold 3 samples, so the missing third
        // byte counts as 0.
        uint64_t m = j / 2;
        uint32_t w = 0;
        for (int b = 0; b < 3; ++b) {
            uint64_t at = 3 * m + b;
            w |= uint32_t(at < data.size() ? data[at] : 0) << (8 * b);
        }
        field = (j % 2 == 0) ? (w & 0xFFF) : (w >> 12);
    } else {
        // Highest bit first: sample 1 is bits 12 to 23, the low half of byte 1 and then all of
        // byte 2.
        for (uint64_t bit = 12 * j; bit < 12 * j + 12; ++bit)
            field = (field << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1);
    }
    // The 12 bits fill the top of the word, so 0xFFF becomes 0xFFF0 and bit 11 becomes the sign
    // bit of a VT_I2.
    return static_cast<uint16_t>(field << 4);
}

class RandomFiles : public SourceTest {};

TEST_F(RandomFiles, EveryReadMatchesTheNaiveReader) {
    // The fixed seed repeats the same files and reads on each run, so a reported round can be
    // reproduced.
    std::mt19937_64 rng(20261217);
    const Layout layouts[] = {{VT_UI1, 1, 0, 0}, {VT_I1, 1, 0, 0}, {VT_I2, 2, 0, 0},
                              {VT_UI4, 4, 0, 0}, {VT_R4, 4, 0, 0}, {VT_R8, 8, 0, 0},
                              {VT_UI2, 2, 1, 1}, {VT_I2, 2, 1, 1}, {VT_UI2, 2, 1, 0},
                              {VT_I2, 2, 1, 0}};
    for (int round = 0; round < 60; ++round) {
        const Layout& layout = layouts[round % std::size(layouts)];
        uint32_t channels = 1 + rng() % 4;
        uint32_t headerBytes = static_cast<uint32_t>(rng() % 600);
        size_t dataBytes = rng() % 200000;
        std::vector<uint8_t> file(headerBytes + dataBytes);
        for (auto& b : file)
            b = static_cast<uint8_t>(rng());
        auto path = writeFile("random.raw", file);
        std::vector<uint8_t> data(file.begin() + headerBytes, file.end());

        auto s = makeFileSource();
        ASSERT_EQ(s.open(path, layout.vt, channels, layout.packed ? 12 : 8 * layout.size,
                         layout.packed, layout.littleEndian, headerBytes),
                  S_OK);
        uint64_t total = 0;
        ASSERT_EQ(s.source->GetTotalSampleCount(channels - 1, &total), S_OK);
        // Bytes that don't fill a whole frame are left out: 100 packed bytes in 3 channels make 66
        // samples and 22 frames.
        uint64_t expectedTotal =
            layout.packed ? dataBytes * 8 / 12 / channels : dataBytes / layout.size / channels;
        ASSERT_EQ(total, expectedTotal) << "round " << round;

        for (int read = 0; read < 12; ++read) {
            // Up to two frames past the end, where the read must still succeed and copy nothing.
            uint64_t offset = total ? rng() % (total + 3) : rng() % 3;
            uint32_t samples = static_cast<uint32_t>(1 + rng() % 70000);
            if (read % 3 == 0)
                samples = static_cast<uint32_t>(1 + rng() % 40);
            auto dest = makeArray(layout.vt, samples * channels);
            uint32_t copied = 0;
            ASSERT_EQ(s.source->GetChannelData(rng() % channels, offset, samples, &dest, &copied),
                      S_OK);
            // Testing the offset first keeps the unsigned `total - offset` from wrapping.
            uint64_t expectedFrames =
                offset >= total ? 0 : std::min<uint64_t>(samples, total - offset);
            ASSERT_EQ(copied, expectedFrames)
                << "round " << round << " offset " << offset << " samples " << samples;
            const uint8_t* got = arrayData<uint8_t>(dest);
            for (uint64_t e = 0; e < copied * channels; ++e) {
                // Any channel index must yield whole interleaved frames: with 3 channels and
                // offset 10, element 4 is stream sample 34.
                uint64_t j = offset * channels + e;
                if (layout.packed) {
                    uint16_t v;
                    std::memcpy(&v, got + 2 * e, 2);
                    ASSERT_EQ(v, naivePacked(data, j, layout.littleEndian != 0))
                        << "round " << round << " element " << e;
                } else {
                    // Comparing bytes lets random floats that are NaN match.
                    ASSERT_EQ(std::memcmp(got + e * layout.size, data.data() + j * layout.size,
                                          layout.size),
                              0)
                        << "round " << round << " element " << e;
                }
            }
            // An empty file has no frame to pick, and the modulo would divide by zero.
            if (total) {
                uint64_t frame = rng() % total;
                uint32_t chan = static_cast<uint32_t>(rng() % channels);
                zarn::com::Variant value;
                ASSERT_EQ(s.source->GetSampleValue(chan, frame, &value), S_OK);
                ASSERT_EQ(value.vt, layout.vt);
                uint64_t j = frame * channels + chan;
                if (layout.packed)
                    ASSERT_EQ(value.uiVal, naivePacked(data, j, layout.littleEndian != 0));
                else
                    ASSERT_EQ(std::memcmp(&value.llVal, data.data() + j * layout.size, layout.size),
                              0);
            }
        }
    }
}

} // namespace
} // namespace plenvarui::test
