// The averaging limits as a table of sources and options.

#include "scope/app/dialogs/pages/avg_limits.h"

#include <gtest/gtest.h>

namespace {
using namespace velotrace::pages;

// Runs one table through VTComputeAvgLimits; a case changes just the inputs its name speaks of, so
// a failure points at one rule.
TEST(AvgLimits, CountAndDepthFollowSourceAndOptions) {
    struct Case {
        const char* what;
        VTAvgLimitInputs in;
        int64_t count, depth;
        bool records;
    };
    // Takes any callable, which lets every row pass its own lambda. Fields that are not changed
    // keep the defaults of VTAvgLimitInputs.
    const auto with = [](auto change) {
        VTAvgLimitInputs in;
        in.DataLength = 100000;
        in.RecordCount = 10;
        change(in);
        return in;
    };
    // The counts fit a sum held in 31 bits: 14-bit samples allow 2^17 = 131072, and 12-bit samples
    // would allow 2^19 = 524288 but stop at the 32768 of the application limit. Samples of 31 or
    // 32 bits leave room for a count of 1.
    const Case cases[] = {
        {"16-bit source", with([](VTAvgLimitInputs&) {}), 32768, 100000, false},
        {"12-bit: the application's limit first",
         with([](VTAvgLimitInputs& i) { i.SampleBits = 12; }), 32768, 100000, false},
        {"14-bit under a larger application limit",
         with([](VTAvgLimitInputs& i) { i.SampleBits = 14, i.AppLimit = 1 << 20; }), 131072, 100000,
         false},
        {"running average", with([](VTAvgLimitInputs& i) { i.Running = true; }), 256, 8192, true},
        {"running co-add keeps the full limits",
         with([](VTAvgLimitInputs& i) { i.Running = true, i.Average = false; }), 32768, 100000,
         true},
        {"multiple records", with([](VTAvgLimitInputs& i) { i.MulRec = true; }), 10, 100000, false},
        {"31-bit samples from a file", with([](VTAvgLimitInputs& i) { i.SampleBits = 31; }), 1,
         100000, false},
        {"32-bit samples from a file", with([](VTAvgLimitInputs& i) { i.SampleBits = 32; }), 1,
         100000, false},
        {"a single record never shows the record controls",
         with([](VTAvgLimitInputs& i) { i.Running = true, i.RecordCount = 1; }), 256, 8192, false},
    };
    for (const Case& c : cases) {
        const VTAvgLimits l = VTComputeAvgLimits(c.in);
        EXPECT_EQ(l.Count, c.count) << c.what;
        EXPECT_EQ(l.Depth, c.depth) << c.what;
        EXPECT_EQ(l.RecordControlsVisible, c.records) << c.what;
    }
}

TEST(AvgLimits, ValuesAreClampedDepthFirst) {
    VTAvgLimitInputs in;
    in.StartAddress = 100;
    in.DataLength = 1000;
    in.RecordCount = 4;
    // Depth falls from 5000 to 100 + 1000 = 1100. The start may then be at most 1000 - 1100 =
    // -100, which is also its lowest value, so 900 becomes -100. Clamping the start before the
    // depth would give another result.
    VTAvgValues v{40000, 5000, 900, 9};
    VTClampAvgValues(in, v);
    EXPECT_EQ(v.Count, 32768) << "a count above the limit becomes the limit";
    EXPECT_EQ(v.Depth, 1100);
    EXPECT_EQ(v.Start, -100) << "the start range follows the clamped depth";
    EXPECT_EQ(v.Record, 4);

    // The same inputs from below: count, depth and record rise to 1, and the start stops at minus
    // the start address.
    VTAvgValues low{0, 0, -5000, 0};
    VTClampAvgValues(in, low);
    EXPECT_EQ(low.Count, 1);
    EXPECT_EQ(low.Depth, 1);
    EXPECT_EQ(low.Start, -100);
    EXPECT_EQ(low.Record, 1);
}

} // namespace
