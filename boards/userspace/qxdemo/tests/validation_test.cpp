// Validation and coercion of whole configurations, and the capability answers.
#include "boards/userspace/qxdemo/capabilities.h"
#include "boards/userspace/qxdemo/info_records.h"
#include "boards/userspace/qxdemo/tests/config_builder.h"
#include "boards/userspace/qxdemo/validation.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace zarn::qxdemo {
namespace {

using test::Config;

// Builds the fixed board description the tests measure against. Rates and ranges are deliberately
// listed out of order, so SortTables has to run before anything searches them or copies them out.
SystemTables Tables(uint32_t channels = 4, RegistryOverrides overrides = {}) {
    SystemTables tables;
    tables.info = MakeSystemInfo(16, channels, "Test", overrides);
    // The second argument is a mask of the modes that offer the rate: 7 covers modes 1, 2 and 4,
    // and 15 adds mode 8.
    tables.rates = {test::Rate(100000000, 7), test::Rate(1000000000, 15),
                    test::Rate(500000000, 15)};
    // The second argument is a set of flags. Flag 1 marks a range offered at 1 MOhm and flag 2 one
    // offered at 50 Ohm, so 2000 with flags 3 is offered at both.
    tables.ranges = {test::Range(400, 2), test::Range(10000, 1), test::Range(2000, 3),
                     test::Range(1000, 4)};
    SortTables(tables);
    return tables;
}

// One broken rule: change spoils a valid configuration, strict is the code expected when nothing
// may be altered, and coerced inspects the repaired configuration. The name appears only in
// failure messages.
struct Case {
    const char* name;
    std::function<void(Config&)> change;
    int32_t strict;                       // answer without coercing
    std::function<bool(Config&)> coerced; // holds after coercing (answer 2)
};

// Runs each case twice from a valid configuration, once strict and once coercing, then validates
// the coerced result strictly. A new case should break one rule only, or the strict code depends
// on which check comes first.
TEST(Validation, EachRuleWithAndWithoutCoercion) {
    const SystemTables tables = Tables();
    // Coercion does not simply clamp. Mode 3 becomes 4 rather than one of its own bits, while
    // 0x401 loses the foreign bit and keeps 1. A rate of 300000000 lies 200000000 from both
    // 100000000 and 500000000, and the higher one wins. Sizes round down: 1001 to 1000, and 510 to
    // 508. Segment size 4 rises to 8 and must pull the depth down to 8 with it. Level 150 falls
    // back to 0, not to a limit.
    const Case cases[] = {
        {"segment size granularity", [](Config& c) { c.acq.SegmentSize = 1001; }, -31,
         [](Config& c) { return c.acq.SegmentSize == 1000; }},
        {"mode 0", [](Config& c) { c.acq.Mode = 0; }, -38,
         [](Config& c) { return c.acq.Mode == 4; }},
        {"two mode bits", [](Config& c) { c.acq.Mode = 3; }, -38,
         [](Config& c) { return c.acq.Mode == 4; }},
        {"mode outside the mask", [](Config& c) { c.acq.Mode = 0x401; }, -38,
         [](Config& c) { return c.acq.Mode == 1; }},
        {"rate between two: tie takes the higher", [](Config& c) { c.acq.SampleRate = 300000000; },
         -28, [](Config& c) { return c.acq.SampleRate == 500000000; }},
        {"rate above the highest", [](Config& c) { c.acq.SampleRate = 4000000000; }, -28,
         [](Config& c) { return c.acq.SampleRate == 1000000000; }},
        {"rate below the lowest", [](Config& c) { c.acq.SampleRate = 5; }, -28,
         [](Config& c) { return c.acq.SampleRate == 100000000; }},
        {"segment count 0", [](Config& c) { c.acq.SegmentCount = 0; }, -54,
         [](Config& c) { return c.acq.SegmentCount == 1; }},
        {"segment count above 256", [](Config& c) { c.acq.SegmentCount = 300; }, -54,
         [](Config& c) { return c.acq.SegmentCount == 256; }},
        {"negative hold-off", [](Config& c) { c.acq.TriggerHoldoff = -1; }, -64,
         [](Config& c) { return c.acq.TriggerHoldoff == 0; }},
        {"segment size below 8", [](Config& c) { c.acq.SegmentSize = 4; }, -31,
         [](Config& c) { return c.acq.SegmentSize == 8 && c.acq.Depth == 8; }},
        {"segment size above memory", [](Config& c) { c.acq.SegmentSize = 0x4000000; }, -31,
         [](Config& c) { return c.acq.SegmentSize == 0x2000000; }},
        {"depth granularity", [](Config& c) { c.acq.Depth = 510; }, -44,
         [](Config& c) { return c.acq.Depth == 508; }},
        {"depth above the record", [](Config& c) { c.acq.Depth = 1024; }, -32,
         [](Config& c) { return c.acq.Depth == 512; }},
        {"negative delay", [](Config& c) { c.acq.TriggerDelay = -5; }, -65,
         [](Config& c) { return c.acq.TriggerDelay == 0; }},
        {"pre-trigger with a delay",
         [](Config& c) {
             // Raising the record to 1024 while leaving the depth alone is what creates the
             // pre-trigger. The expected repair cuts the record back to 512.
             c.acq.SegmentSize = 1024;
             c.acq.TriggerDelay = 10;
         },
         -62, [](Config& c) { return c.acq.SegmentSize == 512; }},
        {"trigger condition", [](Config& c) { c.Trigger(1)->Condition = 5; }, -34,
         [](Config& c) { return c.Trigger(1)->Condition == 1; }},
        {"trigger level", [](Config& c) { c.Trigger(1)->Level = 150; }, -35,
         [](Config& c) { return c.Trigger(1)->Level == 0; }},
        {"trigger source", [](Config& c) { c.Trigger(1)->Source = 7; }, -36,
         [](Config& c) { return c.Trigger(1)->Source == 1; }},
        {"trigger index", [](Config& c) { c.Trigger(1)->TriggerIndex = 9; }, -24,
         [](Config& c) { return c.Trigger(1)->TriggerIndex == 1; }},
        {"external range",
         [](Config& c) {
             // Source -1 selects the external trigger, so that the external range is what gets
             // judged. It shares code -40 with the channel ranges.
             c.Trigger(1)->Source = -1;
             c.Trigger(1)->ExtRange = 3000;
         },
         -40, [](Config& c) { return c.Trigger(1)->ExtRange == 2000; }},
        {"external coupling",
         [](Config& c) {
             c.Trigger(1)->Source = -1;
             c.Trigger(1)->ExtCoupling = 4;
         },
         -41, [](Config& c) { return c.Trigger(1)->ExtCoupling == 1; }},
        {"channel index", [](Config& c) { c.Channel(2)->ChannelIndex = 0; }, -23,
         [](Config& c) { return c.Channel(2)->ChannelIndex == 1; }},
        {"coupling outside the channel flags", [](Config& c) { c.Channel(1)->Coupling = 4; }, -41,
         [](Config& c) { return c.Channel(1)->Coupling == 1; }},
        {"impedance", [](Config& c) { c.Channel(1)->Impedance = 75; }, -39,
         [](Config& c) { return c.Channel(1)->Impedance == 1000000; }},
        {"range not offered takes the largest",
         [](Config& c) {
             // At 1 MOhm the table offers 10000 and 2000. The nearer one to 5000 would be 2000, so
             // the expected 10000 shows that the largest is taken, not the closest as with rates.
             c.Channel(1)->Impedance = 1000000;
             c.Channel(1)->InputRange = 5000;
         },
         -40, [](Config& c) { return c.Channel(1)->InputRange == 10000; }},
    };
    {
        // The starting point must pass both ways with answer 1, otherwise a code in the loop could
        // not be put down to the case's own change. ASSERT ends the test here if it does not.
        Config valid(4, 5);
        ASSERT_EQ(ValidateSystemConfig(tables, valid.system, false), 1);
        ASSERT_EQ(ValidateSystemConfig(tables, valid.system, true), 1);
    }
    for (const Case& c : cases) {
        // Strict and coercing runs each get a fresh configuration, because validation writes into
        // the one it is given, and even a strict run limits the DC offset.
        Config strict(4, 5);
        c.change(strict);
        EXPECT_EQ(ValidateSystemConfig(tables, strict.system, false), c.strict) << c.name;
        Config coerced(4, 5);
        c.change(coerced);
        EXPECT_EQ(ValidateSystemConfig(tables, coerced.system, true), 2) << c.name;
        EXPECT_TRUE(c.coerced(coerced)) << c.name;
        // Coercion has to be complete in one pass: repairing one field must not leave another one
        // invalid.
        EXPECT_EQ(ValidateSystemConfig(tables, coerced.system, false), 1) << c.name << " again";
    }
}

// Channel ranges only at 50 Ohm offer no coupling flag 1: a coupling outside the flags is
// coerced to one they offer, and the result passes.
TEST(Validation, CouplingIsCoercedToAnOfferedOne) {
    SystemTables tables = Tables();
    // With flag 1 gone from all ranges, coupling 1 is no longer acceptable, although the standard
    // tables coerce coupling 4 to exactly that value.
    tables.ranges = {test::Range(2000, 2), test::Range(400, 2), test::Range(1000, 4)};
    SortTables(tables);
    for (uint32_t coupling : {1u, 4u, 8u}) {
        Config config(4, 5);
        // The other three channels get coupling 2, which these ranges offer, so channel 1 alone is
        // responsible for the refusal.
        for (uint32_t c = 1; c <= 4; ++c)
            config.Channel(c)->Coupling = c == 1 ? coupling : 2;
        EXPECT_EQ(ValidateSystemConfig(tables, config.system, false), -41) << coupling;
        EXPECT_EQ(ValidateSystemConfig(tables, config.system, true), 2) << coupling;
        EXPECT_EQ(config.Channel(1)->Coupling, 2u) << coupling;
        EXPECT_EQ(ValidateSystemConfig(tables, config.system, false), 1) << coupling;
    }
}

// Unlike the rules in the table above, a bad flag has no repair: the answer is the same error with
// and without coercion.
TEST(Validation, AcquisitionFlagIsRefusedEvenWhenCoercing) {
    Config config(4, 5);
    config.acq.AcquisitionFlag = 2;
    EXPECT_EQ(ValidateSystemConfig(Tables(), config.system, false), -32767);
    EXPECT_EQ(ValidateSystemConfig(Tables(), config.system, true), -32767);
}

// Offsets beyond 1000 either way are cut to that limit even in a strict run, and the answer stays
// 1. A caller therefore can't tell from the answer that its configuration was changed.
TEST(Validation, DcOffsetIsLimitedWithoutACode) {
    Config config(4, 5);
    config.Channel(1)->DcOffset = 1500;
    config.Channel(2)->DcOffset = -1500;
    EXPECT_EQ(ValidateSystemConfig(Tables(), config.system, false), 1);
    EXPECT_EQ(config.Channel(1)->DcOffset, 1000);
    EXPECT_EQ(config.Channel(2)->DcOffset, -1000);
}

// A four-channel board takes at most 4 channel records and 5 trigger records. Coercion lowers the
// Count of the table to that limit and answers 2.
TEST(Validation, TooManyRecordsAreCut) {
    Config channels(6, 5);
    // The surplus records name an existing channel, so the strict run reports the number of
    // records (-51) and not a bad index (-23).
    channels.Channel(5)->ChannelIndex = 1;
    channels.Channel(6)->ChannelIndex = 1;
    EXPECT_EQ(ValidateSystemConfig(Tables(), channels.system, false), -51);
    EXPECT_EQ(ValidateSystemConfig(Tables(), channels.system, true), 2);
    EXPECT_EQ(channels.Table()->Count, 4u);

    Config triggers(4, 7);
    EXPECT_EQ(ValidateSystemConfig(Tables(), triggers.system, false), -52);
    EXPECT_EQ(ValidateSystemConfig(Tables(), triggers.system, true), 2);
    EXPECT_EQ(triggers.Triggers()->Count, 5u);
}

// The overrides {2, 6} and {2, 4} differ only in the second number, which gives 6 / 2 = 3 or 4 / 2
// = 2 engines per board. The same engine settings pass with the first and fail with the second.
// Source 0 means the engine is disabled.
TEST(Validation, TriggerEnginesPerBoardAndTheirGroups) {
    // N = 3 engines per board: engines 2 and 4 are both in group 1.
    Config three(2, 4);
    three.Trigger(1)->Source = 0;
    three.Trigger(2)->Source = 1;
    three.Trigger(4)->Source = 1;
    EXPECT_EQ(ValidateSystemConfig(Tables(2, {2, 6}), three.system, false), 1);

    // N = 2: engines 2 and 4 are in groups 1 and 2; coercing disables engine 4.
    Config two(2, 4);
    two.Trigger(1)->Source = 0;
    two.Trigger(2)->Source = 1;
    two.Trigger(4)->Source = 1;
    EXPECT_EQ(ValidateSystemConfig(Tables(2, {2, 4}), two.system, false), -61);
    EXPECT_EQ(ValidateSystemConfig(Tables(2, {2, 4}), two.system, true), 2);
    EXPECT_EQ(two.Trigger(2)->Source, 1);
    EXPECT_EQ(two.Trigger(4)->Source, 0);

    // More engines enabled than a board has: coercing keeps the first ones.
    Config many(2, 4);
    // Four enabled engines against two per board yield -60, which is reported ahead of the group
    // conflict -61 seen above.
    for (uint32_t n = 1; n <= 4; ++n)
        many.Trigger(n)->Source = 1;
    EXPECT_EQ(ValidateSystemConfig(Tables(2, {2, 4}), many.system, false), -60);
    Config kept(many);
    EXPECT_EQ(ValidateSystemConfig(Tables(2, {2, 4}), kept.system, true), 2);
    EXPECT_EQ(kept.Trigger(1)->Source, 1);
    EXPECT_EQ(kept.Trigger(2)->Source, 1);
    EXPECT_EQ(kept.Trigger(3)->Source, 0);
    EXPECT_EQ(kept.Trigger(4)->Source, 0);
}

// A source must be a channel that the mode uses, not merely one the board has: in mode 2 source 3
// passes, while source 2 is refused with -36.
TEST(Validation, TriggerSourcesFollowTheActiveChannels) {
    Config dual(4, 5);
    dual.acq.Mode = 2; // channels 1 and 3 are active
    dual.Trigger(1)->Source = 3;
    EXPECT_EQ(ValidateSystemConfig(Tables(), dual.system, false), 1);
    dual.Trigger(1)->Source = 2;
    EXPECT_EQ(ValidateSystemConfig(Tables(), dual.system, false), -36);
}

TEST(Validation, DirectAdcInputLimitsTheRate) {
    SystemTables tables = Tables();
    // These two are already in descending order, so SortTables isn't needed after replacing them.
    tables.rates = {test::Rate(200000000, 15), test::Rate(100000000, 15)};
    Config config(4, 5);
    config.acq.SampleRate = 200000000;
    EXPECT_EQ(ValidateSystemConfig(tables, config.system, false), 1);
    // Coupling 8 on a single channel is enough to bring the whole board from 200000000 down to
    // 100000000.
    config.Channel(3)->Coupling = 8;
    EXPECT_EQ(CoercedSampleRate(tables, config.acq, config.Table()), 100000000);
}

// With an external clock the rate is held within limits set by sample width and mode instead of
// being matched to the rate table: 123456789 is in no table and still comes back unchanged. No
// channel table is needed, hence the null argument.
TEST(Validation, ExternalClockRangesByWidth) {
    SystemTables tables = Tables();
    QXACQUISITIONCONFIG acq{};
    acq.ExternalClock = 1;
    acq.Mode = 1;
    struct Row {
        uint32_t bits;
        uint32_t mode;
        int64_t requested;
        int64_t expected;
    };
    // At 12 bits the upper limit depends on the mode: 400000000 stands in mode 1 but drops to
    // 210000000 in mode 2. The negative request at 16 bits rises to the lower limit of 2000.
    for (const Row& row :
         {Row{8, 1, 5, 10000000}, Row{8, 1, 2000000000, 1000000000},
          Row{12, 1, 400000000, 400000000}, Row{12, 2, 400000000, 210000000}, Row{16, 1, -3, 2000},
          Row{14, 1, 123456789, 123456789}, Row{14, 1, 2000000000, 1000000000}}) {
        tables.info.SampleBits = row.bits;
        acq.Mode = row.mode;
        acq.SampleRate = row.requested;
        EXPECT_EQ(CoercedSampleRate(tables, acq, nullptr), row.expected)
            << row.bits << " bits, " << row.requested;
    }
}

// ---- capabilities

int32_t Caps(const SystemTables& tables, uint32_t id, QXSYSTEMCONFIG* config, void* buffer,
             uint32_t* count) {
    // The count is in bytes, not entries. It carries the buffer size in and, for list queries with
    // a null buffer, the needed size out.
    return GetCapabilities(tables, id, config, buffer, count);
}

// Walks through a list query: ask for the size with a null buffer, then fetch with a buffer at
// least that large. One byte too few gives -26, and no count at all gives -27.
TEST(Capabilities, SizeProtocol) {
    const SystemTables tables = Tables();
    uint32_t bytes = 0;
    EXPECT_EQ(Caps(tables, 0x400000, nullptr, nullptr, nullptr), 1); // support test
    EXPECT_EQ(Caps(tables, 0x10000, nullptr, nullptr, nullptr), -27);
    EXPECT_EQ(Caps(tables, 0xC0000, nullptr, nullptr, nullptr), -7);
    EXPECT_EQ(Caps(tables, 0x10000, nullptr, nullptr, &bytes), 1);
    EXPECT_EQ(bytes, 3 * sizeof(QXSAMPLERATEENTRY));
    QXSAMPLERATEENTRY rates[3]{};
    bytes = sizeof rates - 1;
    EXPECT_EQ(Caps(tables, 0x10000, nullptr, rates, &bytes), -26);
    bytes = sizeof rates;
    ASSERT_EQ(Caps(tables, 0x10000, nullptr, rates, &bytes), 1);
    EXPECT_EQ(rates[0].SampleRate, 1000000000);
    EXPECT_EQ(rates[2].SampleRate, 100000000);
    EXPECT_EQ(bytes, sizeof rates); // left as given
}

// A configuration narrows the list to rates whose mask contains its mode. Mode 2 is in masks 3 and
// 7 but not in 1, leaving two entries; without a match the answer is 0 and the size is 0.
TEST(Capabilities, RatesForAMode) {
    SystemTables tables = Tables();
    tables.rates = {test::Rate(1000000000, 1), test::Rate(500000000, 3), test::Rate(100000000, 7)};
    Config config(4, 5);
    uint32_t bytes = 0;
    config.acq.Mode = 2;
    EXPECT_EQ(Caps(tables, 0x10000, &config.system, nullptr, &bytes), 2);
    EXPECT_EQ(bytes, 2 * sizeof(QXSAMPLERATEENTRY));
    config.acq.Mode = 8; // no rate offers it
    EXPECT_EQ(Caps(tables, 0x10000, &config.system, nullptr, &bytes), 0);
    EXPECT_EQ(bytes, 0u);
}

// The low part of the id picks the channel, with 0 for the external trigger. Channel queries for
// impedance or coupling need a configuration and give -22 without one.
TEST(Capabilities, RangesImpedancesAndCouplings) {
    const SystemTables tables = Tables();
    Config config(4, 5);
    QXCAPSVALUEENTRY entries[4]{};
    uint32_t bytes = sizeof entries;
    ASSERT_EQ(Caps(tables, 0x20001, &config.system, entries, &bytes), 1); // channel 1 at 50 ohm
    // The size is asked for separately, since a fetch need not report how many bytes it filled. At
    // 50 Ohm, 2000 (flags 3) and 400 (flag 2) remain, largest first.
    uint32_t needed = 0;
    Caps(tables, 0x20001, &config.system, nullptr, &needed);
    ASSERT_EQ(needed, 2 * sizeof(QXCAPSVALUEENTRY));
    EXPECT_EQ(entries[0].Value, 2000u);
    EXPECT_EQ(entries[1].Value, 400u);
    Caps(tables, 0x20000, &config.system, nullptr, &needed); // external trigger at 1 MOhm
    EXPECT_EQ(needed, 0u);
    // A channel beyond the board's four gives -23 here, whereas the impedance and coupling queries
    // below answer -27 for the same mistake.
    EXPECT_EQ(Caps(tables, 0x20005, &config.system, nullptr, &needed), -23);

    bytes = sizeof entries;
    ASSERT_EQ(Caps(tables, 0x30000, nullptr, entries, &bytes), 1);
    EXPECT_EQ(entries[0].Value, 1000000u);
    EXPECT_STREQ(entries[0].Text, "1 MOhm");
    EXPECT_STREQ(entries[1].Text, "50 Ohm");
    EXPECT_EQ(Caps(tables, 0x30001, nullptr, entries, &bytes), -22);
    EXPECT_EQ(Caps(tables, 0x30009, &config.system, entries, &bytes), -27);

    EXPECT_EQ(Caps(tables, 0x40001, nullptr, entries, &bytes), -22);
    EXPECT_EQ(Caps(tables, 0x40005, &config.system, entries, &bytes), -27);
    bytes = sizeof entries;
    ASSERT_EQ(Caps(tables, 0x40001, &config.system, entries, &bytes), 1);
    EXPECT_STREQ(entries[0].Text, "AC");
    EXPECT_EQ(entries[1].Value, 1u);
}

TEST(Capabilities, WordAnswers) {
    const SystemTables tables = Tables();
    uint32_t word = 0, bytes = 4;
    ASSERT_EQ(Caps(tables, 0x50000, nullptr, &word, &bytes), 1);
    EXPECT_EQ(word, 7u); // four channels allow single, dual and quad
    ASSERT_EQ(Caps(tables, 0x60000, nullptr, &word, &bytes), 1);
    EXPECT_EQ(word, 3u);
    ASSERT_EQ(Caps(tables, 0x80000, nullptr, &word, &bytes), 1);
    EXPECT_EQ(word, 5u);
    // An oversized buffer is accepted and the size comes back as the 4 bytes written, unlike the
    // rate list, which leaves it as given.
    bytes = 100;
    ASSERT_EQ(Caps(tables, 0xB0000, nullptr, &word, &bytes), 1);
    EXPECT_EQ(word, 128u);
    EXPECT_EQ(bytes, 4u);
    // Single-word queries have no size request: a null buffer is an error, -48, even with a valid
    // count.
    EXPECT_EQ(Caps(tables, 0xB0000, nullptr, nullptr, &bytes), -48);
    EXPECT_EQ(Caps(tables, 0x200000, nullptr, nullptr, &bytes), -48);
    bytes = 8;
    ASSERT_EQ(Caps(tables, 0x410000, nullptr, &word, &bytes), 1);
    EXPECT_EQ(word, 64u);
    EXPECT_EQ(bytes, 4u);
}

// The list holds -1 and 0 first, then the channels: six values of 4 bytes make 24. A mode in the
// low part of the id keeps only its active channels, so mode 2 leaves 1 and 3, matching what
// validation accepts.
TEST(Capabilities, TriggerSources) {
    const SystemTables tables = Tables();
    int32_t sources[8]{};
    uint32_t bytes = sizeof sources;
    ASSERT_EQ(Caps(tables, 0x90000, nullptr, sources, &bytes), 1);
    EXPECT_EQ(bytes, 24u);
    EXPECT_EQ(std::vector<int32_t>(sources, sources + 6),
              (std::vector<int32_t>{-1, 0, 1, 2, 3, 4}));
    bytes = sizeof sources;
    ASSERT_EQ(Caps(tables, 0x90002, nullptr, sources, &bytes), 1);
    EXPECT_EQ(std::vector<int32_t>(sources, sources + 4), (std::vector<int32_t>{-1, 0, 1, 3}));
    // A mode without channels or with more than the board has would never end the list.
    EXPECT_EQ(Caps(tables, 0x90010, nullptr, sources, &bytes), -38);
    EXPECT_EQ(Caps(tables, 0x90008, nullptr, sources, &bytes), -38);
}

} // namespace
} // namespace zarn::qxdemo
