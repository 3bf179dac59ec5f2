// The format rules without windows: the list's rows, the load table, the number edits' text
// and the jump.
#include "util/zarnviewer/sample_format.h"

#include <gtest/gtest.h>

namespace zarn::zarnviewer {
namespace {

TEST(SampleFormat, EachRowLoadsWithItsTypeBitsPackingAndRange) {
    struct Case {
        size_t row;
        VARTYPE type;
        uint16_t bits;
        bool packed, littleEndian;
        int32_t min, max;
    } const cases[] = {
        {0, VT_UI1, 8, false, false, 0, 255},
        {1, VT_I2, 16, false, false, -32768, 32767},
        {2, VT_I2, 12, true, true, -32768, 32767},
        {3, VT_I1, 8, false, false, -128, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const SampleFormat& f = kSampleFormats[c.row];
        const VARTYPE type = sampleTypeOf(f.isUnsigned != 0, f.kind);
        EXPECT_EQ(type, c.type);
        const LoadSettings s = loadSettingsOf(type, f.kind, f.packed != 0);
        EXPECT_EQ(s.bits, c.bits);
        EXPECT_EQ(s.packed, c.packed);
        EXPECT_EQ(s.littleEndian, c.littleEndian);
        EXPECT_EQ(s.minValue, c.min);
        EXPECT_EQ(s.maxValue, c.max);
    }
    // Unsigned 16-bit containers, plain and packed (no row offers them, the table has them).
    EXPECT_EQ(sampleTypeOf(true, 1), VT_UI2);
    const LoadSettings packed = loadSettingsOf(VT_UI2, 4, false);
    EXPECT_EQ(packed.bits, 12);
    EXPECT_TRUE(packed.packed);
    EXPECT_FALSE(packed.littleEndian);
    EXPECT_EQ(packed.maxValue, 65535);
    EXPECT_EQ(loadSettingsOf(VT_UI2, 1, true).bits, 16);
}

TEST(SampleFormat, NumberTextsAreCutAtTheColonAndLoseTheirCommas) {
    struct Case {
        const char* text;
        std::optional<uint64_t> value;
    } const cases[] = {
        {"1,024: x", 1024},
        {"  250 ", 250},
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt}, // past 64 bits
        {"12a", std::nullopt},                  // pasted letters
        {"-5", std::nullopt},
        {"1 2", std::nullopt},
        {": 7", std::nullopt},
        {"", std::nullopt},
        {",,,", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseNumberText(c.text), c.value);
    }
}

TEST(SampleFormat, AJumpMovesThePageOnlyWhenTheTargetIsNotInsideIt) {
    EXPECT_EQ(startAfterJump(1500, 1000, 8192), 1000u);   // inside: the page stays
    EXPECT_EQ(startAfterJump(1000, 1000, 8192), 0u);      // the first visible: re-centred
    EXPECT_EQ(startAfterJump(20000, 1000, 8192), 15904u); // past the page
    EXPECT_EQ(startAfterJump(9192, 1000, 8192), 5096u);   // one past the last visible
    EXPECT_EQ(startAfterJump(10, 0, 8192), 10u - 10u);    // inside from 0
    EXPECT_EQ(startAfterJump(10, 5000, 8192), 0u);        // below half a page
    EXPECT_EQ(startAfterJump(UINT64_MAX, UINT64_MAX - 10, 8192), UINT64_MAX - 10); // no wrap
}

TEST(SampleFormat, TheSpinDoublesAndHalvesBetweenOneAndEight) {
    int count = 1;
    for (int expected : {2, 4, 8, 8}) {
        count = channelCountAfterStep(count, 1);
        EXPECT_EQ(count, expected);
    }
    for (int expected : {4, 2, 1, 1}) {
        count = channelCountAfterStep(count, -1);
        EXPECT_EQ(count, expected);
    }
}

} // namespace
} // namespace zarn::zarnviewer
