// The rules that answer from the board type alone, one table per rule, with the edges of the
// type groups.

#include "scope/qxzarnex/qxzarnex.h"

#include <gtest/gtest.h>

namespace {

// One type and its answer. The 64-bit field holds rates as well as counts, so checks against
// unsigned results cast it back.
struct TypeCase {
    uint32_t type;
    int64_t expected;
};

// Pairs such as 63 and 64 or 222 and 223 sit on both sides of a group edge. The groups 64 to 222
// and 32 to 37 repeat 0x2000 higher, as 8256 to 8414 and 8224 to 8229. The range from 256 to 258
// does not: 8448 is 256 + 0x2000 and answers 64, not 16.
TEST(QxZarnExTypeRules, TriggerResolutionFollowsTheGroups) {
    for (const TypeCase& c : std::initializer_list<TypeCase>{
             {63, 64},   {64, 8},     {222, 8},      {223, 64}, {8255, 64},    {8256, 8},
             {8414, 8},  {8415, 64},  {31, 64},      {32, 8},   {37, 8},       {38, 64},
             {8224, 8},  {8229, 8},   {8230, 64},    {1, 128},  {2, 128},      {3, 64},
             {7, 128},   {11, 128},   {0x800B, 128}, {12, 100}, {0x800C, 100}, {13, 4},
             {16, 4},    {17, 64},    {255, 64},     {256, 16}, {258, 16},     {259, 64},
             {8448, 64}, {0x8000, 64}})
        EXPECT_EQ(GetTriggerRes(c.type), c.expected) << "type " << c.type;
}

// Several answers are a fixed total divided by the mode: 32640 / 4 = 8160 for type 8224, 32704 / 2
// = 16352 for 8230 and 130880 / 8 = 16360 for 1924. The neighbours 8229 and 8230, 8239 and 8240,
// and 8251 and 8252 mark where the total changes. The last two rows check that mode 0 gives 0 both
// for a type that divides and for one that doesn't.
TEST(QxZarnExTypeRules, MaxPreTriggerInMultipleRecordMode) {
    struct Case {
        uint32_t type, mode;
        int32_t expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {2, 1, 0x8000},     {0x8002, 8, 0x8000}, {7, 2, 32},          {0x8007, 4, 64},
             {9, 1, 24},         {1024, 2, 0x10000},  {1153, 1, 0x20000},  {1158, 2, 0x10000},
             {1282, 1, 0x20000}, {1296, 2, 0x10000},  {1299, 1, 0x800000}, {3, 1, 0},
             {0x800C, 1, 0},     {8224, 4, 8160},     {8229, 1, 32640},    {8230, 2, 16352},
             {8239, 1, 32704},   {8240, 8, 4080},     {8251, 1, 32640},    {8252, 1, 32704},
             {1536, 2, 65440},   {1793, 1, 130880},   {1924, 8, 16360},    {1925, 1, 0x800000},
             {64, 1, 0x800000},  {8224, 0, 0},        {64, 0, 0}})
        EXPECT_EQ(GetMaxPreMulRec(c.type, c.mode), c.expected)
            << "type " << c.type << " mode " << c.mode;
}

// Edges again come in pairs: 222 still needs 2'000'000, while 223 is back at 1'000'000. Rows such
// as 0x8002, 0x8007 and 0x800B check that these types share the minimum of 2, 7 and 11, where 7
// itself isn't listed.
TEST(QxZarnExTypeRules, MinimumExternalRate) {
    for (const TypeCase& c : std::initializer_list<TypeCase>{
             {63, 1'000'000},   {64, 2'000'000},   {222, 2'000'000}, {223, 1'000'000},
             {8256, 2'000'000}, {8415, 1'000'000}, {31, 1'000'000},  {32, 10'000},
             {8229, 10'000},    {1, 100'000'000},  {2, 10'000'000},  {0x8002, 10'000'000},
             {3, 1'000'000},    {5, 1000},         {8, 1000},        {0x8007, 1000},
             {9, 2000},         {10, 2000},        {0x8009, 2000},   {11, 500'000},
             {0x800B, 500'000}, {13, 1'000'000},   {14, 30'000'000}, {15, 40'000'000}})
        EXPECT_EQ(GetMinExtRate(c.type), c.expected) << "type " << c.type;
}

// The call clamps a rate into the window of the type and tells whether it was already inside. For
// type 64 + 12 a rate of 1 is raised to 2'000'000 and 20'000'000 is lowered to 10'000'000; both
// return 0.
TEST(QxZarnExTypeRules, ExternalRateWindow) {
    struct Case {
        // modeFlags can narrow the window: type 15 keeps 300'000'000 with flags 0, where the top
        // is 420'000'000, but is cut to 210'000'000 with flags 2.
        uint32_t type, modeFlags;
        // Zero and negative rates are valid input. Type 38 turns both 0 and -5 into 1.
        int64_t rate, expected;
        // 1 when the rate was left as it was, 0 when it was changed. A rate exactly on the limit
        // counts as inside, as with 40'000'000 for type 12.
        int32_t kept;
    };
    for (const Case& c : std::initializer_list<Case>{{64 + 12, 0, 1, 2'000'000, 0},
                                                     {64 + 12, 0, 20'000'000, 10'000'000, 0},
                                                     {64 + 9, 0, 200'000'000, 125'000'000, 0},
                                                     {8256 + 5, 0, 65'000'000, 65'000'000, 1},
                                                     {222, 0, 50'000'000, 10'000'000, 0},
                                                     {223, 0, 50'000'000, 40'000'000, 0},
                                                     {15, 2, 300'000'000, 210'000'000, 0},
                                                     {15, 0, 300'000'000, 300'000'000, 1},
                                                     {15, 0, 500'000'000, 420'000'000, 0},
                                                     {37, 0, 200'000'000, 130'000'000, 0},
                                                     {38, 0, 0, 1, 0},
                                                     {38, 0, -5, 1, 0},
                                                     {1, 0, 600'000'000, 500'000'000, 0},
                                                     {0x8002, 0, 1, 10'000'000, 0},
                                                     {4, 0, 60'000'000, 50'000'000, 0},
                                                     {6, 0, 10'000'000, 10'000'000, 1},
                                                     {0x8007, 0, 999, 1000, 0},
                                                     {10, 0, 30'000'000, 20'000'000, 0},
                                                     {0x800B, 0, 100'000'001, 100'000'000, 0},
                                                     {16, 0, 39'999'999, 40'000'000, 0},
                                                     {14, 0, 106'000'000, 105'000'000, 0},
                                                     {255, 0, 41'000'000, 40'000'000, 0},
                                                     {256, 0, 100, 200'000'000, 0},
                                                     {9352, 0, 2'000'000'000, 1'000'000'000, 0},
                                                     {9351, 0, 2'000'000'000, 40'000'000, 0},
                                                     {12, 0, 40'000'000, 40'000'000, 1}}) {
        // The call writes through the pointer, so it gets a copy and the case stays constant.
        int64_t rate = c.rate;
        EXPECT_EQ(CheckExtRateLimit(c.type, c.modeFlags, &rate), c.kept) << "type " << c.type;
        EXPECT_EQ(rate, c.expected) << "type " << c.type;
    }
}

// For most rows the two limits are equal, which fixes the skip to one value; type 1 has a real
// span, 1000 to 8000. Types 2, 3 and 256 double their value from mode 1 to mode 2, for example 500
// to 1000 for type 256.
TEST(QxZarnExTypeRules, SkipLimits) {
    struct Case {
        uint32_t type, options, mode, minimum, maximum;
    };
    for (const Case& c : std::initializer_list<Case>{{1, 0, 1, 1000, 8000},
                                                     {2, 0, 1, 500, 500},
                                                     {0x8002, 0, 2, 1000, 1000},
                                                     {3, 0, 1, 1000, 1000},
                                                     {3, 0, 2, 2000, 2000},
                                                     {4, 0x20000, 1, 2000, 2000},
                                                     {9, 0, 1, 2000, 2000},
                                                     {0x8009, 0, 1, 2000, 2000},
                                                     {5, 0, 1, 1000, 1000},
                                                     {10, 0, 1, 8000, 8000},
                                                     {256, 0, 1, 500, 500},
                                                     {256, 0, 2, 1000, 1000},
                                                     {257, 0, 1, 1000, 1000},
                                                     {64, 0, 1, 1000, 1000}}) {
        // None of the expected limits is 0, so an output the call failed to write would show up.
        uint32_t minimum = 0, maximum = 0;
        GetSkipLimits(c.type, c.options, c.mode, &minimum, &maximum);
        EXPECT_EQ(minimum, c.minimum) << "type " << c.type << " mode " << c.mode;
        EXPECT_EQ(maximum, c.maximum) << "type " << c.type << " mode " << c.mode;
    }
}

// The segment table separates types that look related: 11 gets 0xFFFFFF but 12 gets 0xFFFF, and
// 0x8007 differs from 0x8002. Types 2049 to 2053 form an island of 256 between neighbours at
// 0xFFFF.
TEST(QxZarnExTypeRules, SegmentCountExternalTriggerCapsAndFlags) {
    for (const TypeCase& c : std::initializer_list<TypeCase>{
             {1, 0xFFFFFF},  {2, 0xFFFF},        {3, 0xFFFFFF},    {11, 0xFFFFFF},
             {12, 0xFFFF},   {0x8007, 0xFFFFFF}, {0x8002, 0xFFFF}, {13, 0x7FFFFFFF},
             {17, 0xFFFF},   {63, 0xFFFF},       {64, 0x7FFFFFFF}, {8414, 0x7FFFFFFF},
             {8415, 0xFFFF}, {37, 0x7FFFFFFF},   {38, 0xFFFF},     {258, 0x7FFFFFFF},
             {259, 0xFFFF},  {9350, 0x7FFFFFFF}, {2048, 0xFFFF},   {2049, 256},
             {2053, 256},    {2054, 0xFFFF}})
        EXPECT_EQ(GetMaxGroupNum(c.type), static_cast<uint32_t>(c.expected)) << "type " << c.type;

    // 31 is expected at 256 and at 8451, and 15 just outside at 255 and 8452. Type 11 and its
    // counterpart 0x800B have the separate answer 2.
    for (const TypeCase& c : std::initializer_list<TypeCase>{
             {11, 2}, {0x800B, 2}, {255, 15}, {256, 31}, {8451, 31}, {8452, 15}, {1, 15}})
        EXPECT_EQ(GetExtTrigCaps(c.type), c.expected) << "type " << c.type;

    for (uint32_t type : {1u, 2u, 0x8002u})
        EXPECT_FALSE(GetDefaultPowerSetting(type));
    EXPECT_TRUE(GetDefaultPowerSetting(3));
    EXPECT_EQ(IsDigital(11), 1);
    EXPECT_EQ(IsDigital(0x800B), 1);
    EXPECT_EQ(IsDigital(12), 0);
    EXPECT_EQ(GetCardTriggerChannelSource(0x800B), 0);
    EXPECT_EQ(GetCardTriggerChannelSource(10), 1);
    // The answer is 0 for legacy types. Their numbers have a gap: 0x8000 is legacy but 0x8001
    // isn't, so a plain range from 0x8000 to 0x800C would be wrong.
    for (const TypeCase& c : std::initializer_list<TypeCase>{
             {0, 1}, {1, 0}, {12, 0}, {13, 1}, {0x8000, 0}, {0x8001, 1}, {0x800C, 0}, {0x800D, 1}})
        EXPECT_EQ(IsTmbPresent(c.type), c.expected) << "type " << c.type;
    // 4097 is refused by its own rule and 0x8009 for being legacy; 4096 shows that the first rule
    // covers a single number.
    EXPECT_FALSE(IsHwSupportTimeout(4097));
    EXPECT_FALSE(IsHwSupportTimeout(0x8009));
    EXPECT_TRUE(IsHwSupportTimeout(4096));
    // 0x2000 and 8224 qualify through bit 0x2000, 1536 and 1537 by number. 1538 and 0x1FFF lie
    // just outside.
    for (const TypeCase& c : std::initializer_list<TypeCase>{
             {0x2000, 1}, {8224, 1}, {1536, 1}, {1537, 1}, {1538, 0}, {0x1FFF, 0}})
        EXPECT_EQ(IsAlwaysSquareMulRec(c.type), c.expected) << "type " << c.type;
}

// The depth starts from the trigger resolution and is doubled by separate rules. Type 3 starts at
// 64: two channels in mode 1 give 128, and the flag on top gives 256. In mode 2 the channel count
// has no effect, so the flag alone gives 128. Type 13 starts at 4, is doubled once to 8, and
// ignores mode, channels and flag.
TEST(QxZarnExTypeRules, MinimumDepth) {
    struct Case {
        uint32_t type, mode, channels;
        int32_t flag;
        uint32_t expected;
    };
    for (const Case& c : std::initializer_list<Case>{{13, 1, 4, 0, 8},
                                                     {13, 8, 1, 1, 8},
                                                     {17, 1, 1, 0, 128},
                                                     {3, 1, 1, 0, 64},
                                                     {3, 1, 2, 0, 128},
                                                     {3, 2, 2, 1, 128},
                                                     {3, 1, 2, 1, 256},
                                                     {1, 2, 1, 0, 256},
                                                     {0x8002, 1, 2, 0, 512},
                                                     {64, 1, 2, 1, 16},
                                                     {32, 1, 1, 0, 16},
                                                     {256, 1, 1, 0, 32},
                                                     {1536, 1, 2, 1, 64}})
        EXPECT_EQ(GetMinDepth(c.type, c.mode, c.channels, c.flag), c.expected)
            << "type " << c.type << " mode " << c.mode << " channels " << c.channels;
}

// In the first word 50 ohms contributes 0x20000, coupling 2 contributes 0x10000 and the coupling
// bit 4 contributes 0x40000. Coupling 6 has both coupling bits, hence 0x50000. Coupling 3 adds
// nothing, because its low two bits are 3 and not 2.
TEST(QxZarnExTypeRules, PackedWordsAndExternalClock) {
    EXPECT_EQ(GetImpedCoupling(1, 1'000'000), 0u);
    EXPECT_EQ(GetImpedCoupling(2, 50), 0x30000u);
    EXPECT_EQ(GetImpedCoupling(6, 1'000'000), 0x50000u);
    EXPECT_EQ(GetImpedCoupling(3, 50), 0x20000u);
    EXPECT_EQ(GetImpedCoupling(5, 50), 0x60000u);
    // The 0x85 at the top is not the source copied through. The source is cut to 7 bits, which
    // leaves 5, and condition 1 sets the bit above it. The level 0x1FF is cut to 0xFF.
    EXPECT_EQ(GetTrigConfig(1, 0x85, 0x1FF, 0x12), 0x85FF0012u);
    EXPECT_EQ(GetTrigConfig(0, 3, 10, 0), 0x030A0000u);
    EXPECT_EQ(GetTrigConfig(2, 0, 0, 7), 7u);

    // For type 3 the second argument decides, and 0x7FF, with all the bits below 0x800 set, isn't
    // enough. Type 512 is refused even with 0x800, while 513 and 13 are accepted with 0.
    EXPECT_TRUE(IsExtClkAvailable(3, 0x800));
    EXPECT_FALSE(IsExtClkAvailable(3, 0x7FF));
    EXPECT_FALSE(IsExtClkAvailable(0x800C, 0));
    EXPECT_FALSE(IsExtClkAvailable(512, 0x800));
    EXPECT_TRUE(IsExtClkAvailable(513, 0));
    EXPECT_TRUE(IsExtClkAvailable(13, 0));
}

} // namespace
