// The FFT pages' spin steps as tables.

#include "scope/app/dialogs/pages/fft_page_steps.h"

#include <gtest/gtest.h>

namespace {
using namespace velotrace::pages;

// Growing multiplies by 1.1 and shrinking divides by it, cut to a whole number: 2048 gives 2252 or
// 1861. A power of two in between stops the step, so 1900 lands on 2048, not 2090.
TEST(FftPageSteps, PointsStepByATenthAndMeetPowersOfTwo) {
    struct Case {
        int64_t from;
        bool up;
        int64_t to;
    };
    for (const Case& c : {Case{1024, true, 1126}, Case{1900, true, 2048}, Case{2048, true, 2252},
                          Case{1100, false, 1024}, Case{2048, false, 1861}, Case{1, true, 2},
                          Case{2, false, 1}, Case{1, false, 1}}) {
        EXPECT_EQ(VTStepFftPoints(c.from, c.up), c.to) << c.from << (c.up ? " up" : " down");
    }
}

// Limits go down to a multiple of five before stepping: -7 becomes -10, then -15. The horizontal
// step is a tenth of the value's decade, at least 1.
TEST(FftPageSteps, VerticalLimitsOnFivesAndDecimalHorizontalSteps) {
    EXPECT_EQ(VTStepVerticalLimit(12.3, true), 15);
    EXPECT_EQ(VTStepVerticalLimit(-7, false), -15);
    EXPECT_EQ(VTStepVerticalLimit(10, true), 15);
    EXPECT_EQ(VTSnapVerticalLimit(-0.5), -5);
    EXPECT_EQ(VTHorizontalStep(5000), 100);
    EXPECT_EQ(VTHorizontalStep(8), 1);
    EXPECT_EQ(VTHorizontalStep(10), 1);
    EXPECT_EQ(VTHorizontalStep(99), 1);
    EXPECT_EQ(VTHorizontalStep(100), 10);
}

} // namespace
