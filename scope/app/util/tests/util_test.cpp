// The shared helpers: rounding, engineering texts and the spline.

#include "scope/app/util/cubic_spline.h"
#include "scope/app/util/format_values.h"
#include "scope/app/util/numeric.h"

#include <gtest/gtest.h>

// -2.5 is the telling case: adding a half and rounding down would give -2.
TEST(VelotraceUtil, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(RoundToInt64(2.5), 3);
    EXPECT_EQ(RoundToInt64(-2.5), -3);
    EXPECT_EQ(RoundToInt64(0.49), 0);
}

// Negative precision selects FormatAutoPrecision, where 250000 loses its decimals but 250500 keeps
// one. The prefix follows the magnitude, so -0.5 V turns into millivolts. Tera is the last prefix:
// 3e18 / 1e12 stays 3000000.0 THz.
TEST(VelotraceUtil, FormatterTable) {
    struct Row {
        double value;
        int precision; // -1: auto precision
        const char* unit;
        const char* text;
    } rows[] = {
        {0.0000123, 2, "V", "12.30 <V"},  {1500, 1, "Hz", "1.5 kHz"},
        {0, 3, "V", "0.000 V"},           {250000, -1, "Hz", "250 kHz"},
        {250500, -1, "Hz", "250.5 kHz"},  {0.012, -1, "s", "12.0 ms"},
        {5, -1, "V", "5.00 V"},           {-0.5, 2, "V", "-500.00 mV"},
        {3e18, 1, "Hz", "3000000.0 THz"},
    };
    for (const Row& r : rows) {
        const std::string text = r.precision < 0 ? FormatAutoPrecision(r.value, r.unit)
                                                 : FormatEngineering(r.value, r.precision, r.unit);
        EXPECT_EQ(text, r.text) << r.value;
    }
}

TEST(VelotraceUtil, SplinePassesThroughItsPointsAndIsLinearOnALine) {
    const SplinePoint line[] = {{0, 0}, {10, 20}, {30, 60}, {40, 80}};
    CubicCoefficients k[3];
    ASSERT_TRUE(ComputeCubicSpline(line, 3, k));
    // The argument counts from the segment's left point: k[1] starts at x = 10, so 5 means x = 15,
    // where the line is at 30.
    EXPECT_NEAR(EvaluateCubic(k[1], 5), 30, 1e-9);
    const SplinePoint bend[] = {{0, 0}, {10, 100}, {20, 0}};
    CubicCoefficients b[2];
    ASSERT_TRUE(ComputeCubicSpline(bend, 2, b));
    EXPECT_NEAR(EvaluateCubic(b[0], 10), 100, 1e-9);
    EXPECT_NEAR(EvaluateCubic(b[1], 10), 0, 1e-9);
    // The chord from (0, 0) to (10, 100) is at 50 there.
    EXPECT_GT(EvaluateCubic(b[0], 5), 50); // bulges above the chord
    // The count is of segments, not points, and zero is refused.
    EXPECT_FALSE(ComputeCubicSpline(bend, 0, b));
}
