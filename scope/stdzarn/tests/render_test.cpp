// Rendering a buffer into another: the histogram of its values and the resampled copy.
#include "scope/stdzarn/tests/fixture.h"

#include <numeric>

namespace stdzarn::test {
namespace {

using RenderTest = StdZarnTest;

// 100 samples over 0..1 s, codes -512 (value +0.5 V) for the first half, +512 (-0.5 V) after.
ComPtr<IZarnBuffer> step(ComPtr<IZarnBuffer> b) {
    b->put_Finish(1.0);
    b->put_Min(-1);
    b->put_Max(1);
    EXPECT_EQ(b->CreateEmpty(dtInt16, 100), S_OK);
    LONG_PTR data = 0;
    b->get_Data(&data);
    auto* p = reinterpret_cast<int16_t*>(data);
    for (int i = 0; i < 100; ++i)
        p[i] = i < 50 ? -512 : 512;
    return b;
}

TEST_F(RenderTest, HistogramCountsValuesIntoBins) {
    ComPtr<IZarnBuffer> src = step(buffer());
    ComPtr<IZarnBuffer> bins = buffer();
    ASSERT_EQ(bins->CreateEmpty(dtInt32, 8), S_OK);
    ASSERT_EQ(src->Render(0.0, 1.0, rgHistogram, bins.get()), S_OK);
    LONG_PTR data = 0;
    ASSERT_EQ(bins->get_Data(&data), S_OK);
    const auto* c = reinterpret_cast<const int32_t*>(data);
    // Samples 0..98 are counted (the end index is left out): 50 of one level, 49 of the other,
    // mirrored by the natural polarity.
    EXPECT_EQ(std::accumulate(c, c + 8, 0), 99);
    // +0.5 V counts as -0.5 (bin 2) and -0.5 V as +0.5 (bin 6), both mirrored by polarity 1.
    EXPECT_EQ(c[5], 50);
    EXPECT_EQ(c[1], 49);
    double start = 0, finish = 0, min = 0, max = 0;
    bins->get_Start(&start);
    bins->get_Finish(&finish);
    bins->get_Min(&min);
    bins->get_Max(&max);
    EXPECT_EQ(start, -1.0);
    EXPECT_EQ(finish, 1.0);
    EXPECT_EQ(min, 50); // the largest count
    EXPECT_EQ(max, 1);  // the smallest count reached
}

TEST_F(RenderTest, HistogramNeedsA32BitDestinationWithMemoryForEveryBin) {
    ComPtr<IZarnBuffer> src = step(buffer());
    ComPtr<IZarnBuffer> wrongType = buffer();
    wrongType->CreateEmpty(dtInt16, 8);
    EXPECT_EQ(src->Render(0, 1, rgHistogram, wrongType.get()), E_INVALIDARG);
    ComPtr<IZarnBuffer> noMemory = buffer();
    noMemory->put_Type(dtInt32);
    EXPECT_EQ(src->Render(0, 1, rgHistogram, noMemory.get()), E_INVALIDARG);
    ComPtr<IZarnBuffer> empty = buffer();
    EXPECT_EQ(empty->Render(0, 1, rgHistogram, noMemory.get()), E_FAIL);
}

TEST_F(RenderTest, ResampledCopyTakesTheWindowAndScaling) {
    ComPtr<IZarnBuffer> src = step(buffer());
    src->put_SampleBits(12);
    // An empty destination becomes 1024 float samples of levels.
    ComPtr<IZarnBuffer> floats = buffer();
    ASSERT_EQ(src->Render(0.0, 1.0, rgMean, floats.get()), S_OK);
    dataType type{};
    LONGLONG size = 0;
    floats->get_Type(&type);
    floats->get_Size(&size);
    EXPECT_EQ(type, dtFloat);
    EXPECT_EQ(size, 1024);
    LONG_PTR data = 0;
    ASSERT_EQ(floats->get_Data(&data), S_OK);
    const auto* f = reinterpret_cast<const float*>(data);
    EXPECT_FLOAT_EQ(f[0], 0.5f);
    EXPECT_FLOAT_EQ(f[60], -0.5f);
    EXPECT_FLOAT_EQ(f[200], 0.0f); // beyond the source: nothing read
    LONG bits = 0;
    floats->get_SampleBits(&bits);
    EXPECT_EQ(bits, 12); // the source's
    // An integer destination: the same codes under the same scaling.
    ComPtr<IZarnBuffer> ints = buffer();
    ints->CreateEmpty(dtInt16, 10);
    ASSERT_EQ(src->Render(0.0, 1.0, rgOriginal, ints.get()), S_OK);
    ASSERT_EQ(ints->get_Data(&data), S_OK);
    const auto* w = reinterpret_cast<const int16_t*>(data);
    EXPECT_EQ(w[0], -512);
    EXPECT_EQ(w[9], 512);
    double min = 0, max = 0;
    ints->get_Min(&min);
    ints->get_Max(&max);
    EXPECT_EQ(min, -1024);
    EXPECT_EQ(max, 1024);
}

} // namespace
} // namespace stdzarn::test
