// The rules that take a system, over the recording fake: the legacy families by their fixed
// rules whatever the capabilities say, every other board by its capability answers, and the
// fallback of every failed query.

#include "scope/qxzarnex/tests/fake_system.h"

#include <gtest/gtest.h>

namespace {
using namespace qxzarnex::test;

// Capabilities that would change every answer if a rule asked them.
void scriptMisleadingCaps() {
    // The explicit template argument sets how many bytes the fake answers, since setValue passes
    // sizeof value: 4 for the first capability and 8 for the two rates. The values 7, 5 and 6
    // differ from each fixed resolution and rate expected of the legacy boards.
    setValue<uint32_t>(0x410000, 7);
    setValue<int64_t>(0x420000, 5);
    setValue<int64_t>(0x440000, 6);
    // Two entries in each of the three lists make GetExtTrigCapsEx answer 0x1F on a board that
    // asks them, which no legacy case expects (15 or 2).
    setList(0x40000, {entry(1, "DC"), entry(2, "AC")});
    setList(0x20000, {entry(2000, "2 V"), entry(10000, "10 V")});
    setList(0x30000, {entry(50, "50"), entry(1000, "1k")});
}

// Shows in two ways that the legacy types ignore the capabilities: the answers differ from the
// scripted values, and the call log holds no capability query.
TEST(QxZarnExSystemRules, LegacyBoardsFollowTheFixedRulesWhateverTheCapabilitiesSay) {
    struct Case {
        uint32_t type;
        int32_t resolution;
        int64_t minRate;
        int32_t extTrigCaps;
        int64_t rateIn, rateOut;
    };
    // The rates in and out show both ends of the limits: type 1 raises 1'000'000 to its minimum of
    // 100'000'000, and type 3 lowers 200'000'000 to 100'000'000. For 0x8000 a rate of 0 becomes 1,
    // not the 1'000'000 that GetMinExtRateEx gives, so the two functions do not share one lower
    // limit there.
    for (const Case& c :
         std::initializer_list<Case>{{1, 128, 100'000'000, 15, 1'000'000, 100'000'000},
                                     {3, 64, 1'000'000, 15, 200'000'000, 100'000'000},
                                     {5, 64, 1000, 15, 30'000'000, 20'000'000},
                                     {11, 128, 500'000, 2, 1, 500'000},
                                     {12, 100, 1'000'000, 15, 50'000'000, 40'000'000},
                                     {0x8000, 64, 1'000'000, 15, 0, 1},
                                     {0x8009, 64, 2000, 15, 25'000'000, 20'000'000},
                                     {0x800C, 100, 1'000'000, 15, 40'000'000, 40'000'000}}) {
        SCOPED_TRACE(c.type);
        // holdSystem resets the fake and adds the system, so the capabilities have to be scripted
        // after it in each round.
        holdSystem(infoOf(c.type));
        scriptMisleadingCaps();
        EXPECT_EQ(GetTriggerResEx(kHandle), c.resolution);
        EXPECT_EQ(GetMinExtRateEx(kHandle), c.minRate);
        EXPECT_EQ(GetExtTrigCapsEx(kHandle), c.extTrigCaps);
        EXPECT_EQ(GetMaxGroupNumEx(kHandle), 0xFFFFFFu);
        int64_t rate = c.rateIn;
        // The function writes the limited rate back and returns 1 only if it left the rate alone,
        // as with 40'000'000 for 0x800C.
        EXPECT_EQ(CheckExtRateLimitEx(kHandle, &rate), c.rateIn == c.rateOut ? 1 : 0);
        EXPECT_EQ(rate, c.rateOut);
        // Keep this after the calls above: holdSystem cleared the log, so an empty list covers
        // exactly them.
        EXPECT_TRUE(askedCaps().empty());
    }
}

TEST(QxZarnExSystemRules, CurrentBoardsAnswerFromTheirCapabilities) {
    holdSystem(infoOf(0x801));
    scriptMisleadingCaps();
    // GetAvailableModes must answer 7 from this value, so the higher bits 0xC00 do not reach the
    // caller.
    setValue<uint32_t>(0x50000, 0xC07);
    // These three answer with success and no data, so a rule that relies on one of them can go
    // only by the result of the query.
    setSupported(0xD0000);
    setSupported(0xC0001);
    setSupported(0x160000);
    EXPECT_EQ(GetTriggerResEx(kHandle), 7);
    EXPECT_EQ(GetMinExtRateEx(kHandle), 5);
    // 0x1F is the basic 3 plus 0x4 for the second coupling, 0x8 for the second range and 0x10 for
    // the second impedance.
    EXPECT_EQ(GetExtTrigCapsEx(kHandle), 0x1F);
    EXPECT_TRUE(IsHighZAvailable(kHandle));
    EXPECT_EQ(GetMaxGroupNumEx(kHandle), 256u);
    EXPECT_EQ(GetAvailableModes(kHandle), 7);
    EXPECT_EQ(IsReferenceClockAvailable(kHandle), 1);
    EXPECT_EQ(IsFlipClockAvailable(kHandle), 1);
    EXPECT_TRUE(IsExtClkAvailableEx(kHandle));
    EXPECT_TRUE(IsUnipolar(kHandle));
    float low = 0, high = 0;
    EXPECT_TRUE(IsChannelOffsetAvailable(kHandle, &low, &high));
    // No scripted capability holds 100, so these limits come from the library itself.
    EXPECT_EQ(low, -100.0f);
    EXPECT_EQ(high, 100.0f);
    // The window of the board: its minimum 5 Hz and maximum 6 Hz.
    int64_t rate = 1;
    EXPECT_EQ(CheckExtRateLimitEx(kHandle, &rate), 0);
    EXPECT_EQ(rate, 5);
    rate = 7;
    EXPECT_EQ(CheckExtRateLimitEx(kHandle, &rate), 0);
    EXPECT_EQ(rate, 6);
    // The upper limit belongs to the window: 6 passes unchanged and gives 1, where 7 was cut to 6
    // and gave 0.
    rate = 6;
    EXPECT_EQ(CheckExtRateLimitEx(kHandle, &rate), 1);
}

TEST(QxZarnExSystemRules, EveryFailedQueryGivesItsFallback) {
    // Two boards are described because a single one is TRIGGER_TYPE_SIMPLE whatever the engines
    // and kind, which would hide the fallback for an unknown kind.
    holdSystem(infoOf(0x2040, 0, 2, 4)); // no capability answers at all
    EXPECT_EQ(GetTriggerResEx(kHandle), 64);
    EXPECT_EQ(GetMinExtRateEx(kHandle), 1'000'000);
    EXPECT_EQ(GetExtTrigCapsEx(kHandle), 3);
    EXPECT_FALSE(IsHighZAvailable(kHandle));
    EXPECT_EQ(GetMaxGroupNumEx(kHandle), 0x7FFFFFFFu);
    // Unlike its neighbours, this function has no substitute value: a failed query shows as a
    // negative result, which callers must test before reading mode bits.
    EXPECT_LT(GetAvailableModes(kHandle), 0);
    EXPECT_EQ(IsReferenceClockAvailable(kHandle), 0);
    EXPECT_EQ(IsFlipClockAvailable(kHandle), 0);
    EXPECT_FALSE(IsExtClkAvailableEx(kHandle));
    EXPECT_FALSE(IsUnipolar(kHandle));
    // Both start at 1 so that the zeros below prove the function writes its outputs even when it
    // returns false.
    float low = 1, high = 1;
    EXPECT_FALSE(IsChannelOffsetAvailable(kHandle, &low, &high));
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 0.0f);
    EXPECT_EQ(IsChannelFilterAvailable(kHandle), 0);
    EXPECT_EQ(IsDirectAdcAvailable(kHandle), 0);
    EXPECT_EQ(GetDirectAdcRange(kHandle, nullptr), 0u);
    EXPECT_EQ(GetTriggerType(kHandle), TRIGGER_TYPE_SIMPLE); // kind unknown
    EXPECT_EQ(GetTriggerEnginesPerChannel(kHandle), 1u);
    int64_t rate = 50'000'000;
    EXPECT_EQ(CheckExtRateLimitEx(kHandle, &rate), 0);
    EXPECT_EQ(rate, 40'000'000);
    rate = 20'000'000;
    EXPECT_EQ(CheckExtRateLimitEx(kHandle, &rate), 1);
}

TEST(QxZarnExSystemRules, AnUnreadableSystemGivesTheInformationFallbacks) {
    QxSsmFakeReset();
    QxZarnExBindApiForTest(&QxSsmEntryByOrdinal);
    // The fake was just reset and no system was added, so this handle has no information to read,
    // whereas the previous test had the information but no capabilities. GetMaxGroupNumEx tells
    // the two apart: 0xFFFF here, 0x7FFFFFFF there.
    constexpr uint32_t kNotHeld = 0x40009;
    EXPECT_EQ(GetTriggerResEx(kNotHeld), 64);
    EXPECT_EQ(GetMinExtRateEx(kNotHeld), 1'000'000);
    EXPECT_EQ(GetExtTrigCapsEx(kNotHeld), 3);
    EXPECT_EQ(GetMaxGroupNumEx(kNotHeld), 0xFFFFu);
    EXPECT_FALSE(IsExtClkAvailableEx(kNotHeld));
    EXPECT_EQ(GetTriggerType(kNotHeld), TRIGGER_TYPE_SIMPLE);
    EXPECT_EQ(GetMinDepthEx(kNotHeld, 1, 2, 0), 128u);
    EXPECT_EQ(IsPTMSupported(kNotHeld, 2), 0);
    // The type is an argument, so the answer can still depend on it without the information: type
    // 2 gives 0 and type 13 gives 1.
    EXPECT_EQ(IsPTMSupported(kNotHeld, 13), 1);
    EXPECT_EQ(IsMultipleRecordAvailable(kNotHeld, 2), 0);
    EXPECT_EQ(IsMultipleRecordAvailable(kNotHeld, 0x8002), 0);
    EXPECT_EQ(IsMultipleRecordAvailable(kNotHeld, 3), 1);
    // Changed or not, the answer is 0 without the information.
    int64_t rate = 20'000'000;
    EXPECT_EQ(CheckExtRateLimitEx(kNotHeld, &rate), 0);
    EXPECT_EQ(rate, 20'000'000);
    rate = 0;
    EXPECT_EQ(CheckExtRateLimitEx(kNotHeld, &rate), 0);
    EXPECT_EQ(rate, 1);
}

TEST(QxZarnExSystemRules, OptionBitsOfTheLegacyFamilies) {
    struct Case {
        uint32_t infoType, options, askedType;
        int32_t ptm, multipleRecord;
        bool extClk;
    };
    // The option bits can be read from the rows: 0x400000 alone gives PTM for type 2, and 0x1
    // alone gives multiple record for type 7. The value 0x400801 is 0x400000 + 0x800 + 0x1 and
    // turns on all three answers for 0x8007. Type 64 needs no option for the first two.
    for (const Case& c : std::initializer_list<Case>{
             {2, 0x400000, 2, 1, 0, false},
             {0x8007, 0x400801, 0x8007, 1, 1, true},
             {7, 0x1, 7, 0, 1, false},
             {3, 0x400000, 3, 0, 0, false},
             {3, 0x400000, 2, 1, 0, false}, // the type asked, not the one read, picks the rule
             {0x801, 0, 64, 1, 1, false}}) {
        SCOPED_TRACE(c.askedType);
        holdSystem(infoOf(c.infoType, c.options));
        EXPECT_EQ(IsPTMSupported(kHandle, c.askedType), c.ptm);
        EXPECT_EQ(IsMultipleRecordAvailable(kHandle, c.askedType), c.multipleRecord);
        EXPECT_EQ(IsExtClkAvailableEx(kHandle), c.extClk);
    }
}

TEST(QxZarnExSystemRules, MinimumDepthOfASystem) {
    holdSystem(infoOf(1536));
    // The scripted 16 comes back doubled in the first call and as it is in the second.
    setValue<uint32_t>(0x410000, 16);
    EXPECT_EQ(GetMinDepthEx(kHandle, 1, 2, 0), 32u);
    EXPECT_EQ(GetMinDepthEx(kHandle, 2, 2, 1), 16u);
    // For this type and for 3 no capability is scripted, so their depths come from fixed rules.
    holdSystem(infoOf(0x8002));
    EXPECT_EQ(GetMinDepthEx(kHandle, 1, 2, 0), 512u);
    EXPECT_EQ(GetMinDepthEx(kHandle, 2, 1, 0), 256u);
    holdSystem(infoOf(3));
    EXPECT_EQ(GetMinDepthEx(kHandle, 1, 1, 1), 128u);
}

TEST(QxZarnExSystemRules, TriggerArrangement) {
    struct Case {
        uint32_t boards, machines, engines, kind;
        TYPE_TRIGGER expected;
    };
    // With up to one board, or kind 0, the answer is simple. Otherwise the engine count is
    // compared with the machines: 4 engines for 4 machines on each of 2 boards leaves the choice
    // to the kind, while 8 = 2 x 4 and 12 = 4 x 3 engines cover all boards and give shared for
    // either kind.
    for (const Case& c : std::initializer_list<Case>{{1, 4, 1, 2, TRIGGER_TYPE_SIMPLE},
                                                     {0, 4, 1, 2, TRIGGER_TYPE_SIMPLE},
                                                     {2, 4, 4, 0, TRIGGER_TYPE_SIMPLE},
                                                     {2, 4, 4, 2, TRIGGER_TYPE_PER_ENGINE},
                                                     {2, 4, 4, 1, TRIGGER_TYPE_PER_BOARD},
                                                     {2, 4, 8, 2, TRIGGER_TYPE_SHARED},
                                                     {4, 3, 12, 1, TRIGGER_TYPE_SHARED}}) {
        holdSystem(infoOf(0x801, 0, c.boards, c.machines));
        setValue<uint32_t>(0x80000, c.engines);
        setValue<uint32_t>(0x70000, c.kind);
        EXPECT_EQ(GetTriggerType(kHandle), c.expected)
            << c.boards << " boards, " << c.engines << " engines, kind " << c.kind;
    }

    holdSystem(infoOf(0x801));
    setValue<uint32_t>(0x200000, 3);
    setValue<uint32_t>(0x80000, 5);
    EXPECT_EQ(GetTriggerEnginesPerChannel(kHandle), 3u);
    // Holding the system again drops the 0x200000 answer, which took precedence above. The
    // expected 2 agrees with 5 engines over the 2 channels of infoOf, rounded down.
    holdSystem(infoOf(0x801));
    setValue<uint32_t>(0x80000, 5);
    EXPECT_EQ(GetTriggerEnginesPerChannel(kHandle), 2u);
}

TEST(QxZarnExSystemRules, ExternalTriggerListsCountWhatTheApiReturns) {
    struct Case {
        std::vector<QXCAPSVALUEENTRY> couplings, ranges, impedances;
        int32_t caps;
        bool highZ;
    };
    // Each list with two entries adds its own bit to 3: 0x17 has 0x4 for couplings and 0x10 for
    // impedances, 0x1B has 0x8 for ranges and 0x10. High impedance depends on the value instead:
    // 1000 counts, 1'000'000 does not.
    const std::vector<Case> cases = {
        {{entry(1, "DC")}, {entry(2000, "2 V")}, {entry(50, "50")}, 3, false},
        {{entry(2, "AC"), entry(1, "DC")},
         {},
         {entry(1'000'000, "1M"), entry(50, "50")},
         0x17,
         false},
        {{},
         {entry(10000, "10"), entry(2000, "2")},
         {entry(50, "50"), entry(1000, "1k")},
         0x1B,
         true},
        // Three entries do not fit the two-entry buffer: the fake refuses, an empty list.
        {{entry(1, "DC"), entry(2, "AC"), entry(4, "X")}, {}, {}, 3, false},
    };
    for (const Case& c : cases) {
        holdSystem(infoOf(0x801));
        // An empty list is left unscripted, so the library meets a capability with no answer and
        // not a successful one with zero entries.
        auto put = [](uint32_t id, const std::vector<QXCAPSVALUEENTRY>& list) {
            if (!list.empty())
                QxSsmFakeSetCaps(kHandle, id, list.data(),
                                 static_cast<uint32_t>(list.size() * sizeof list[0]),
                                 static_cast<int32_t>(list.size()));
        };
        put(0x40000, c.couplings);
        put(0x20000, c.ranges);
        put(0x30000, c.impedances);
        EXPECT_EQ(GetExtTrigCapsEx(kHandle), c.caps);
        EXPECT_EQ(IsHighZAvailable(kHandle), c.highZ);
    }
}

TEST(QxZarnExSystemRules, ChannelFilterAndDirectAdcRange) {
    // The query succeeds in each round, so only the size of the answer decides: 8 bytes are too
    // few and 16 are enough.
    for (const auto& [bytes, expected] :
         std::initializer_list<std::pair<uint32_t, int32_t>>{{0, 0}, {8, 0}, {16, 1}, {40, 1}}) {
        holdSystem(infoOf(0x801));
        QxSsmFakeSetCaps(kHandle, 0xA0001, nullptr, bytes, 1);
        EXPECT_EQ(IsChannelFilterAvailable(kHandle), expected) << bytes << " bytes";
    }

    holdSystem(infoOf(0x801));
    setValue<uint32_t>(0x60001, 0x8);
    const char* longText = "direct ADC input with a name longer than its field";
    QXCAPSVALUEENTRY later = entry(500, "");
    std::memcpy(later.Text, longText, sizeof later.Text); // no terminator in the field
    later.Flags = 0x8;
    // Two entries carry flag 0x8, and the expected one is 500, both the later and the smaller of
    // them. The 200 after it does not count because its flags lack 0x8.
    setList(0x20001,
            {entry(1000, "1 V", 0x3), entry(800, "800 mV", 0x8), later, entry(200, "200 mV", 0x2)});
    char text[32];
    // Filling the buffer with a non-zero character makes the next check prove that the library
    // writes the terminator itself: 31 characters and a zero fill the 32 bytes.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(GetDirectAdcRange(kHandle, text), 500u);
    EXPECT_EQ(std::string(text), std::string(longText, 31));
    EXPECT_EQ(GetDirectAdcRange(kHandle, nullptr), 500u);
    EXPECT_EQ(IsDirectAdcAvailable(kHandle), 1);

    setList(0x20001, {entry(1000, "1 V", 0x3)});
    EXPECT_EQ(GetDirectAdcRange(kHandle, text), 0u);
    // 0x7 lacks bit 0x8, so the range is 0 even though an entry with flag 0x8 is listed; the
    // capability and the entry must both have the bit.
    setValue<uint32_t>(0x60001, 0x7);
    setList(0x20001, {entry(800, "800 mV", 0x8)});
    EXPECT_EQ(GetDirectAdcRange(kHandle, text), 0u);
}

} // namespace
