// The point generator on hand-made records: which form it picks, the points of each form, the
// rows of values, and the limits that keep it inside the caller's list.
#include "scope/stdzarn/point_generator.h"
#include "scope/stdzarn/stdzarn.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace stdzarn {
namespace {

// A dtInt16 record over start..finish with values -1..1 V at resolution 1024.
struct Record {
    std::vector<int16_t> codes;
    SampleSource source(double start, double finish) const {
        SampleSource s;
        s.data = codes.data();
        s.type = dtInt16;
        s.size = static_cast<int64_t>(codes.size());
        s.start = start;
        s.finish = finish;
        s.min = -1;
        s.max = 1;
        s.resolution = 1024;
        return s;
    }
};

PointWindow window(int width, int height, double left, double right) {
    return PointWindow{0, 0, width, height, left, right, 1.0, -1.0};
}

struct Generated {
    std::vector<POINT> list;
    GeneratedPoints made;
};
Generated run(const SampleSource& s, const PointWindow& w, int mode, size_t capacity) {
    Generated r;
    r.list.assign(capacity, POINT{-7, -7});
    r.made = generatePoints(s, w, mode, r.list.data(), int64_t(capacity));
    return r;
}

TEST(PointGeneratorTest, FewerSamplesThanColumnsGiveOneStrokePerSample) {
    Record rec{std::vector<int16_t>(100, 0)};
    rec.codes[10] = -512; // +0.5 V
    const Generated r = run(rec.source(0, 1), window(1000, 100, 0, 1), generateMinMax, 2000);
    EXPECT_TRUE(r.made.perSample);
    EXPECT_EQ(r.made.count, 200);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.list[2 * i].x, i * 10); // sample i lies at i / 100 s
        EXPECT_EQ(r.list[2 * i + 1].x, r.list[2 * i].x);
        EXPECT_EQ(r.list[2 * i + 1].y, r.list[2 * i].y + 1);
    }
    EXPECT_EQ(r.list[20].y, 25); // +0.5 V a quarter down
    EXPECT_EQ(r.list[0].y, 50);  // 0 V in the middle
    const Generated mean = run(rec.source(0, 1), window(1000, 100, 0, 1), generateMean, 1000);
    EXPECT_EQ(mean.made.count, 100);
}

TEST(PointGeneratorTest, MoreSamplesThanColumnsGiveOneEntryPerColumn) {
    // 100000 samples, 500 columns of 200: a ramp in each column, flat in column 7.
    Record rec{std::vector<int16_t>(100000)};
    for (size_t i = 0; i < rec.codes.size(); ++i)
        rec.codes[i] = static_cast<int16_t>(int(i % 200) * 4 - 400);
    for (size_t i = 7 * 200; i <= 8 * 200; ++i)
        rec.codes[i] = -1024; // +1 V, including the boundary sample both columns share
    const Generated mm = run(rec.source(0, 1), window(500, 101, 0, 1), generateMinMax, 1000);
    EXPECT_FALSE(mm.made.perSample);
    EXPECT_EQ(mm.made.count, 500);
    EXPECT_EQ(mm.made.points, 1000);
    // Column 3 spans codes -400..396 plus the next column's first sample (-400):
    // minimum code -400 is +0.39 V, maximum 396 is -0.39 V.
    EXPECT_EQ(mm.list[6].x, 3);
    EXPECT_EQ(mm.list[6].y, int(std::trunc((1 - 400.0 / 1024) / 2 * 101)));
    EXPECT_EQ(mm.list[7].y, int(std::trunc((1 + 396.0 / 1024) / 2 * 101)));
    // The flat column is one pixel long.
    EXPECT_EQ(mm.list[14].y, 0);
    EXPECT_EQ(mm.list[15].y, 1);

    const Generated mean = run(rec.source(0, 1), window(500, 101, 0, 1), generateMean, 500);
    EXPECT_EQ(mean.made.count, 500);
    EXPECT_EQ(mean.list[499].x, 499);
}

TEST(PointGeneratorTest, WindowBeforeTheBufferLeavesTheFirstColumnsEmpty) {
    Record rec{std::vector<int16_t>(10000, 0)};
    const Generated r = run(rec.source(0, 1), window(100, 100, -1, 1), generateMinMax, 200);
    EXPECT_EQ(r.made.count, 50); // columns 50..99
    EXPECT_EQ(r.list[0].x, 50);  // stored at the front of the list
    EXPECT_EQ(r.list[98].x, 99);
    // A window wholly outside draws nothing.
    EXPECT_EQ(run(rec.source(0, 1), window(100, 100, 2, 3), generateMinMax, 200).made.count, 0);
    EXPECT_EQ(run(rec.source(0, 1), window(100, 100, -3, -2), generateMean, 100).made.count, 0);
}

TEST(PointGeneratorTest, RowsOfValuesByPolarityAndRange) {
    struct Case {
        const char* what;
        double min, max;
        bool polarity;
        int16_t code;
        LONG row;
    };
    const Case cases[] = {
        {"symmetric, +0.5 V", -1, 1, true, -512, 25},
        {"symmetric, polarity 0 negates", -1, 1, false, -512, 75},
        {"0..2 V: code -1024 is the top", 0, 2, true, -1024, 0},
        {"0..2 V: code +1024 is the bottom", 0, 2, true, 1024, 100},
        {"0..2 V, polarity 0: code +1024 is the top", 0, 2, false, 1024, 0},
        {"values beyond the window stay inside", -1, 1, true, -4000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record rec{std::vector<int16_t>(10, c.code)};
        SampleSource s = rec.source(0, 1);
        s.min = c.min;
        s.max = c.max;
        s.polarity = c.polarity;
        PointWindow w = window(1000, 100, 0, 1);
        w.top = c.max;
        w.bottom = c.min;
        const Generated r = run(s, w, generateMean, 1000);
        ASSERT_GT(r.made.count, 0);
        EXPECT_EQ(r.list[0].y, c.row);
    }
}

TEST(PointGeneratorTest, StopsAtTheListsCapacity) {
    // A step just above the column time: per sample, and one sample more than columns.
    Record rec{std::vector<int16_t>(200, 0)};
    const SampleSource s = rec.source(0, 2.02);
    std::vector<POINT> list(202, POINT{-7, -7});
    GeneratedPoints made =
        generatePoints(s, window(100, 100, 0, 1), generateMinMax, list.data(), 200);
    EXPECT_TRUE(made.perSample);
    EXPECT_EQ(made.points, 200);
    EXPECT_EQ(list[200].x, -7); // nothing written past the capacity
    EXPECT_EQ(list[201].x, -7);
    // Unbounded, the same window yields 101 samples.
    std::vector<POINT> roomy(400);
    made = generatePoints(s, window(100, 100, 0, 1), generateMean, roomy.data(), 400);
    EXPECT_EQ(made.count, 101);
    // The per-column form stops the same way.
    Record many{std::vector<int16_t>(10000, 0)};
    std::vector<POINT> few(12, POINT{-7, -7});
    made =
        generatePoints(many.source(0, 1), window(100, 100, 0, 1), generateMinMax, few.data(), 10);
    EXPECT_EQ(made.count, 5);
    EXPECT_EQ(few[10].x, -7);
}

TEST(PointGeneratorTest, DegenerateInputsDrawNothingOrStayFinite) {
    Record rec{std::vector<int16_t>(100, 0)};
    std::vector<POINT> list(400);
    PointWindow flat = window(100, 100, 0, 1);
    flat.bottom = flat.top;
    EXPECT_EQ(generatePoints(rec.source(0, 1), flat, generateMinMax, list.data(), 400).count, 0);
    EXPECT_EQ(
        generatePoints(rec.source(0, 1), window(0, 100, 0, 1), generateMinMax, list.data(), 400)
            .count,
        0);
    SampleSource none = rec.source(0, 1);
    none.data = nullptr;
    EXPECT_EQ(generatePoints(none, window(100, 100, 0, 1), generateMean, list.data(), 400).count,
              0);
    // Resolution 0 and NaN samples reach no integer conversion as NaN.
    SampleSource zeroRes = rec.source(0, 1);
    zeroRes.resolution = 0;
    GeneratedPoints made =
        generatePoints(zeroRes, window(1000, 100, 0, 1), generateMean, list.data(), 400);
    EXPECT_EQ(list[0].y, 50);
    std::vector<float> floats(100, std::numeric_limits<float>::quiet_NaN());
    SampleSource f = rec.source(0, 1);
    f.data = floats.data();
    f.type = dtFloat;
    made = generatePoints(f, window(1000, 100, 0, 1), generateMean, list.data(), 400);
    EXPECT_EQ(made.count, 100);
    EXPECT_EQ(list[5].y, 0);
}

TEST(PointGeneratorTest, SpanRangeOfEveryStoredType) {
    const uint8_t bytes[] = {0, 128, 255};
    SpanRange r;
    ASSERT_TRUE(spanRange(bytes, dtInt8, 0, 2, r));
    EXPECT_EQ(r.lo, -128);
    EXPECT_EQ(r.hi, 127);
    std::vector<int16_t> codes(1000);
    for (int i = 0; i < 1000; ++i)
        codes[i] = static_cast<int16_t>((i * 7919) % 2001 - 1000);
    codes[333] = -32768;
    codes[777] = 32767;
    ASSERT_TRUE(spanRange(codes.data(), dtInt16, 1, 998, r));
    EXPECT_EQ(r.lo, -32768);
    EXPECT_EQ(r.hi, 32767);
    ASSERT_TRUE(spanRange(codes.data(), dtInt16, 334, 776, r));
    EXPECT_GE(r.lo, -1000);
    EXPECT_LE(r.hi, 1000);
    const double d[] = {0.5, -2.5, 3.0};
    ASSERT_TRUE(spanRange(d, dtDouble, 0, 2, r));
    EXPECT_EQ(r.lo, -2.5);
    EXPECT_EQ(r.hi, 3.0);
    EXPECT_FALSE(spanRange(d, dtDouble, 2, 1, r));
    EXPECT_FALSE(spanRange(d, dtInt24, 0, 1, r));
}

} // namespace
} // namespace stdzarn
