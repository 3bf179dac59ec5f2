// Sample arithmetic: conversions, span statistics, value texts.
#include "scope/stdzarn/sample_math.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace stdzarn {
namespace {

TEST(SampleMathTest, WidthsAndPageRoundedBytes) {
    EXPECT_EQ(sampleBytes(dtInt8), 1);
    EXPECT_EQ(sampleBytes(dtInt12), 2);
    EXPECT_EQ(sampleBytes(dtInt32), 4);
    EXPECT_EQ(sampleBytes(dtDouble), 8);
    EXPECT_EQ(sampleBytes(dtInt24), 0);
    int64_t bytes = 0;
    // 1000 samples of 2 bytes need 2000 bytes, rounded up to one page of 4096. Below, 2049 x 2 x 2
    // = 8196 is four bytes past two pages, so a third is taken.
    ASSERT_TRUE(sampleMemoryBytes(1000, dtInt16, 1, bytes));
    EXPECT_EQ(bytes, 4096);
    ASSERT_TRUE(sampleMemoryBytes(2049, dtInt16, 2, bytes));
    EXPECT_EQ(bytes, 12288);
    // The byte count would pass 64 bits here, so the call reports failure instead of a wrapped
    // size.
    EXPECT_FALSE(sampleMemoryBytes(INT64_MAX / 2, dtInt32, 1, bytes));
    EXPECT_FALSE(recordBytes(-1, dtInt16, 1, bytes));
}

TEST(SampleMathTest, SampleValueAndIndexTimeConversions) {
    // +resolution maps to -max: the natural sign convention of stored codes.
    EXPECT_DOUBLE_EQ(sampleToValue(1024, 1024, -1, 1), -1.0);
    // -512 / 1024 is minus half the scale, and the inverted sign makes it +0.5 around the midpoint
    // 0.
    EXPECT_DOUBLE_EQ(sampleToValue(-512, 1024, -1, 1), 0.5);
    EXPECT_DOUBLE_EQ(valueToSample(0.5, 1024, -1, 1), -512);
    EXPECT_DOUBLE_EQ(rescaleSample(100, 1024, -1, 1, 1024, -1, 1), 100);
    EXPECT_DOUBLE_EQ(rescaleSample(100, 1024, -1, 1, 2048, -1, 1), 200);
    // A resolution of 0 gives 0 instead of dividing by it. The last argument picks the sign
    // convention: true inverts, false does not.
    EXPECT_DOUBLE_EQ(sampleToLevel(0, -1, 1, 5, true), 0);
    EXPECT_DOUBLE_EQ(sampleToLevel(1024, -1, 1, 512, true), -0.5);
    EXPECT_DOUBLE_EQ(sampleToLevel(1024, -1, 1, 512, false), 0.5);

    EXPECT_EQ(indexToTime(0, 1, 2, 5), 0);
    EXPECT_DOUBLE_EQ(indexToTime(100, 1, 2, 50), 1.5);
    EXPECT_DOUBLE_EQ(indexToTime(100, 1, 2, 200), 2);
    EXPECT_DOUBLE_EQ(indexToTime(100, 1, 2, -5), 1);
    EXPECT_EQ(timeToIndex(100, 1, 2, 0.0), 0);
    EXPECT_EQ(timeToIndex(100, 1, 2, 3.0), 99);
    // Rounds to the nearest sample: 0.504 / 0.01 = 50.4 gives 50, and 50.6 gives 51. An empty time
    // span, NaN or a size of 0 gives index 0.
    EXPECT_EQ(timeToIndex(100, 1, 2, 1.504), 50);
    EXPECT_EQ(timeToIndex(100, 1, 2, 1.506), 51);
    EXPECT_EQ(timeToIndex(100, 1, 1, 1.5), 0);
    EXPECT_EQ(timeToIndex(100, 1, 2, std::nan("")), 0);
    EXPECT_EQ(timeToIndex(0, 1, 2, 1.5), 0);
    EXPECT_DOUBLE_EQ(interpolate(0, 0, 10, 10, 2.5), 2.5);
    // Both points lie at position 1, so there is no slope to follow; the result is the mean of 2
    // and 4.
    EXPECT_DOUBLE_EQ(interpolate(2, 1, 4, 1, 7), 3);
}

TEST(SampleMathTest, ClampWindow) {
    double s = 0, f = 0;
    // A window of 0 to 0 selects the whole buffer, unlike one past the finish, which collapses to
    // a point.
    clampWindow(s, f, 1, 2);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(f, 2);
    s = 0.5, f = 3;
    clampWindow(s, f, 1, 2);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(f, 2);
    s = 5, f = 6; // all after the buffer: both at its finish
    clampWindow(s, f, 1, 2);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(f, 2);
    s = 1.8, f = 1.2; // reversed: start lowered to finish
    clampWindow(s, f, 1, 2);
    EXPECT_EQ(s, 1.2);
    EXPECT_EQ(f, 1.2);
}

TEST(SampleMathTest, SpanStatisticsByType) {
    const uint8_t bytes[] = {0, 128, 255};
    // Eight-bit samples are stored with an offset of 128, so the bytes read as -128, 0 and 127,
    // with sum -1. Both span indexes are inclusive.
    SpanStats s8 = spanStatistics(bytes, dtInt8, 0, 2);
    EXPECT_EQ(s8.imin, -128);
    EXPECT_EQ(s8.imax, 127);
    EXPECT_EQ(s8.isum, -1);
    const int16_t words[] = {-5, 7, 3, 1};
    SpanStats s16 = spanStatistics(words, dtInt12, 1, 3);
    EXPECT_EQ(s16.imin, 1);
    EXPECT_EQ(s16.imax, 7);
    EXPECT_EQ(s16.isum, 11);
    const double reals[] = {0.5, -1.5, 2.0};
    SpanStats sd = spanStatistics(reals, dtDouble, 0, 2);
    EXPECT_TRUE(sd.isFloat);
    EXPECT_EQ(sd.fmin, -1.5);
    EXPECT_EQ(sd.fsum, 1.0);
    // A reversed span visits no sample, so minimum and maximum keep their starting extremes and
    // the minimum exceeds the maximum.
    SpanStats empty = spanStatistics(words, dtInt16, 3, 1);
    EXPECT_EQ(empty.imin, 2147483647);
    EXPECT_EQ(empty.imax, -2147483648LL);
    EXPECT_EQ(spanStatistics(nullptr, dtInt16, 0, 3).isum, 0);

    // Integer mean by integer division, then converted.
    EXPECT_EQ(spanValue(words, dtInt16, 1024, -1, 1, 1, 3, spanRawMean), 3);
    EXPECT_DOUBLE_EQ(spanValue(words, dtInt16, 1024, -1, 1, 1, 3, spanMax),
                     sampleToValue(7, 1024, -1, 1));
    EXPECT_EQ(spanValue(reals, dtDouble, 1024, -1, 1, 0, 1, spanMin), -1.5);
    // Selector 2 is none of the named statistics, each of which would be non-zero for these words.
    EXPECT_EQ(spanValue(words, dtInt16, 1024, -1, 1, 0, 3, 2), 0);
    // The span is the single sample 7; doubling the resolution over the same range doubles the
    // code to 14.
    EXPECT_DOUBLE_EQ(spanSample(words, dtInt16, 1024, -1, 1, 2048, -1, 1, 1, 1, spanMean), 14);
}

TEST(SampleMathTest, ValueTexts) {
    struct Row {
        double x;
        const char* unit;
        int decimals;
        const char* text;
    };
    // The prefix is chosen by magnitude and stops at the ends of its table: 1e20 stays in THz and
    // 1e-20 in fs. Infinities and NaN take no prefix.
    const Row rows[] = {
        {0, "V", 3, "0.000 V"},
        {0.0123, "V", 3, "12.300 mV"},
        {1.5e-6, "S", 3, "1.500 <S"},
        {1e20, "Hz", 3, "100000000.000 THz"},
        {-2500, "V", 1, "-2.5 kV"},
        {1e-20, "s", 2, "0.00 fs"},
        {0.0125, "V", 2, "12.50 mV"},
        {2.675, "V", 2, "2.67 V"}, // glibc rounds the binary value
        {std::numeric_limits<double>::infinity(), "V", 3, "inf V"},
        {-std::numeric_limits<double>::infinity(), "V", 3, "-inf V"},
        {std::nan(""), "V", 3, "nan V"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(formatUnit(r.unit, r.x, r.decimals), r.text) << r.x;
    // Two significant digits are kept, but a magnitude as tiny as 1e-13 is shown as plain 0.
    EXPECT_EQ(formatShort(1e-13), "0");
    EXPECT_EQ(formatShort(0.000123456), "0.00012");
    EXPECT_EQ(formatShort(123456), "1.2e+05");
}

} // namespace
} // namespace stdzarn
