// The table builders over the recording fake: per-mode answers, the two passes, and the
// configuration put back after success and after every kind of error.

#include "platform/system/page_alloc.h"
#include "scope/qxzarnex/tests/fake_system.h"

#include <gtest/gtest.h>
#include <string>

namespace {
using namespace qxzarnex::test;

// Ids under which the lists are scripted. setRates files a rate list by mode alone and passes 0
// for the impedance; setRanges files one list for each pair of mode and impedance.
constexpr uint32_t kSampleRates = 0x10000;
constexpr uint32_t kRanges = 0x20001;

// Scripts the list that one mode answers. The fake takes the length twice, first in bytes and then
// in entries, so three rates give 3 * sizeof(_SampleRateEntry) and 3.
void setRates(uint32_t mode, std::initializer_list<int64_t> rates) {
    std::vector<_SampleRateEntry> list;
    for (int64_t rate : rates) {
        _SampleRateEntry e{};
        e.Rate = rate;
        // The text is the plain number with no unit scaling: 10'000'000 becomes "10000000 Hz",
        // which the rates test compares literally.
        std::snprintf(e.Text, sizeof e.Text, "%lld Hz", static_cast<long long>(rate));
        list.push_back(e);
    }
    QxSsmFakeSetModeCaps(kHandle, mode, 0, kSampleRates, list.data(),
                         static_cast<uint32_t>(list.size() * sizeof list[0]),
                         static_cast<int32_t>(list.size()));
}

// A mode needs two calls, one for 50 and one for 1'000'000 ohms, before a range table can be built
// for it. The error test leaves one of them out to make the build fail.
void setRanges(uint32_t mode, uint32_t ohms, std::initializer_list<QXCAPSVALUEENTRY> ranges) {
    const std::vector<QXCAPSVALUEENTRY> list(ranges);
    QxSsmFakeSetModeCaps(kHandle, mode, ohms, kRanges, list.data(),
                         static_cast<uint32_t>(list.size() * sizeof list[0]),
                         static_cast<int32_t>(list.size()));
}

// Collects what was written under one id, in call order, from the log since it was last cleared.
// Id and Record must be paired by the caller, 6 with QXACQUISITIONCONFIG and 4 with
// QXCHANNELCONFIG; nothing here checks the pairing.
template <typename Record> std::vector<Record> setRecordsOf(int32_t id) {
    std::vector<Record> records;
    const auto calls = qxSsmFakeCalls();
    for (uint32_t i = 0; i < calls.size(); ++i) {
        if (std::string(calls[i].Operation) != "QxSet" || calls[i].Args[0] != id)
            continue;
        // The record is looked up by its position in the whole log, so i has to count the skipped
        // calls too.
        const std::vector<uint8_t> bytes = qxSsmFakeCallRecord(i);
        Record r{};
        // The smaller of the two sizes bounds the copy. A record shorter than the struct leaves
        // the remaining fields at zero.
        std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
        records.push_back(r);
    }
    return records;
}

// The result includes the write that puts the old mode back, so a pass over modes 1 and 2 shows up
// as 1, 2, 1.
std::vector<uint32_t> modesWritten() {
    std::vector<uint32_t> modes;
    for (const QXACQUISITIONCONFIG& r : setRecordsOf<QXACQUISITIONCONFIG>(6))
        modes.push_back(r.Mode);
    return modes;
}

// The system is left in the mode it had (1), and channel 1 at the impedance it had (50).
void expectRestored() {
    const auto modes = modesWritten();
    // An ASSERT in a helper leaves the helper, not the test that called it. It is needed here
    // because back() on an empty vector is undefined.
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.back(), 1u);
    const auto channels = setRecordsOf<QXCHANNELCONFIG>(4);
    // A build that fails before its first channel write has no impedance to put back, so an empty
    // list is accepted.
    if (!channels.empty()) {
        EXPECT_EQ(channels.back().Impedance, 50u);
    }
}

// Gives each table an array for the Count that the counting pass stored, which is why it runs
// between the two passes. The 40 is the byte size per entry for rate and range tables alike and
// has to follow any change to either entry type.
template <typename Table> void allocate(std::vector<Table>& tables) {
    for (Table& t : tables)
        t.Entries = static_cast<decltype(t.Entries)>(ZarnPageAlloc(t.Count * 40ull));
}

// Arrays from allocate go back through the matching page call. The fill may already have freed one
// and set its Entries to null, hence the check.
template <typename Table> void release(std::vector<Table>& tables) {
    for (Table& t : tables)
        if (t.Entries != nullptr)
            ZarnPageFree(t.Entries);
}

class QxZarnExTables : public ::testing::Test {
protected:
    // Tests start on a board of type 0x801. Those about other types hold a system again with their
    // own information.
    void SetUp() override { holdSystem(infoOf(0x801)); }
    // Runs even when a test stops at a failed ASSERT, so an injected allocation failure can't leak
    // into the next test.
    void TearDown() override { zarn::sys::injectPageAllocFailures(0, 0); }
};

// The last argument of GetSRTable selects the pass: 1 stores only the counts, 0 fills the arrays
// the caller has allocated in between.
TEST_F(QxZarnExTables, RatesPerModeWithAndWithoutTheExternalClock) {
    setRates(1, {500'000'000, 100'000'000, 10'000'000});
    setRates(2, {250'000'000});
    // The order matters: the external clock is switched on in the second round and nothing
    // switches it off again within the test.
    for (bool extClk : {false, true}) {
        SCOPED_TRACE(extClk);
        if (extClk)
            setSupported(0xD0000);
        // Without this the second round would also see the six mode writes of the first.
        QxSsmFakeClearLog();
        std::vector<_SampleRateTable> tables = {{1, 0, nullptr}, {2, 0, nullptr}};
        ASSERT_EQ(GetSRTable(kHandle, tables, 1), 1);
        // The external clock adds one entry to each mode, so 3 rates become 4 and 1 becomes 2. The
        // caller gets room for it because the counting pass already includes it.
        EXPECT_EQ(tables[0].Count, extClk ? 4u : 3u);
        EXPECT_EQ(tables[1].Count, extClk ? 2u : 1u);
        allocate(tables);
        ASSERT_EQ(GetSRTable(kHandle, tables, 0), 1);
        EXPECT_EQ(tables[0].Entries[0].Rate, 500'000'000);
        EXPECT_STREQ(tables[0].Entries[2].Text, "10000000 Hz");
        EXPECT_EQ(tables[1].Entries[0].Rate, 250'000'000);
        if (extClk) {
            // The extra entry comes after the scripted rates, at index 3 for three rates, and is
            // marked by a Rate of -1 instead of a frequency.
            EXPECT_EQ(tables[0].Entries[3].Rate, -1);
            EXPECT_STREQ(tables[0].Entries[3].Text, "ExtClk");
            EXPECT_EQ(tables[1].Entries[1].Rate, -1);
        }
        // Each pass writes both modes in table order and then the old mode 1: 1, 2, 1 for the
        // counts and 1, 2, 1 for the fill.
        EXPECT_EQ(modesWritten(), (std::vector<uint32_t>{1, 2, 1, 1, 2, 1}));
        release(tables);
    }
}

TEST_F(QxZarnExTables, ARejectedModeHasNoRatesAndTheOthersAreStillFilled) {
    setRates(1, {100'000'000});
    setRates(4, {50'000'000, 25'000'000});
    std::vector<_SampleRateTable> tables = {{1, 0, nullptr}, {2, 0, nullptr}, {4, 0, nullptr}};
    // A rejected mode is not an error for rates: the call still returns 1 and that table reports a
    // Count of 0. Range tables differ, as there the same -38 ends the build.
    QxSsmFakeRejectMode(kHandle, 2, -38);
    ASSERT_EQ(GetSRTable(kHandle, tables, 1), 1);
    EXPECT_EQ(tables[1].Count, 0u);
    // The caller allocates every array; the fill of the rejected mode releases its own.
    tables[1].Count = 1;
    allocate(tables);
    // Taken after allocate, so the difference measured below is the one array that the fill frees
    // itself.
    const size_t blocks = zarn::sys::pageBlockCount();
    QxSsmFakeClearLog();
    ASSERT_EQ(GetSRTable(kHandle, tables, 0), 1);
    EXPECT_EQ(tables[1].Count, 0u);
    // The null pointer matters as much as the freed block: release would otherwise free the same
    // array twice.
    EXPECT_EQ(tables[1].Entries, nullptr);
    EXPECT_EQ(zarn::sys::pageBlockCount(), blocks - 1);
    EXPECT_EQ(tables[0].Entries[0].Rate, 100'000'000);
    EXPECT_EQ(tables[2].Entries[1].Rate, 25'000'000);
    expectRestored();
    release(tables);
}

// The first table has nothing to fill and the second has a Count but no array, so the error is
// found after an empty table was passed over.
TEST_F(QxZarnExTables, AFillWithoutArrayFailsAndStillRestoresTheMode) {
    setRates(2, {100'000'000});
    std::vector<_SampleRateTable> tables = {{4, 0, nullptr}, {2, 1, nullptr}};
    // A Count of 0 needs no array; a Count above 0 does.
    EXPECT_EQ(GetSRTable(kHandle, tables, 0), -22);
    // Mode 4 is missing from the writes because its Count is 0. Mode 2 was set before the missing
    // array was noticed, so mode 1 has to be written back.
    EXPECT_EQ(modesWritten(), (std::vector<uint32_t>{2, 1}));
    tables[1].Count = 0;
    QxSsmFakeClearLog();
    EXPECT_EQ(GetSRTable(kHandle, tables, 0), 1);
    // With no table left to fill, the configuration isn't written at all, not even to restore it.
    EXPECT_TRUE(modesWritten().empty());
}

TEST_F(QxZarnExTables, ARateListThatGrewBetweenThePassesIsCutToCount) {
    setRates(1, {100'000'000, 10'000'000});
    std::vector<_SampleRateTable> tables = {{1, 0, nullptr}};
    ASSERT_EQ(GetSRTable(kHandle, tables, 1), 1);
    ASSERT_EQ(tables[0].Count, 2u);
    // One spare entry beyond Count shows any write past it.
    auto* block = static_cast<_SampleRateEntry*>(ZarnPageAlloc(3 * sizeof(_SampleRateEntry)));
    // A marker value in the spare entry. If the fill trusted the new list length of 4 instead of
    // Count, it would be overwritten.
    block[2].Rate = 777;
    tables[0].Entries = block;
    // Replaces the list after it was counted. The fill keeps the first two of the four new rates,
    // 400 and 200 MHz.
    setRates(1, {400'000'000, 200'000'000, 100'000'000, 10'000'000});
    ASSERT_EQ(GetSRTable(kHandle, tables, 0), 1);
    EXPECT_EQ(block[0].Rate, 400'000'000);
    EXPECT_EQ(block[1].Rate, 200'000'000);
    EXPECT_EQ(block[2].Rate, 777);
    ZarnPageFree(block);
}

// 2000 appears in both lists and must end up as one entry, giving 3 instead of 4. Its mask is the
// OR of what each impedance contributes: 0x05 | 0x50 = 0x55, and 0x0F0F | 0xF0F0 = 0xFFFF in the
// second case.
TEST_F(QxZarnExTables, RangesAreTheUnionOfBothImpedancesLargestFirstWithTheirMasks) {
    setRanges(1, 1'000'000, {entry(10000, "10 V", 0x1), entry(2000, "2 V", 0x1)});
    setRanges(1, 50, {entry(2000, "2 V", 0x2), entry(200, "200 mV", 0x2)});
    struct Case {
        bool couplings;
        uint32_t channelWord;
        uint32_t masks[3];
    };
    for (const Case& c :
         {Case{false, 0x0, {0x0005, 0x0055, 0x0050}}, Case{true, 0x4, {0x0F0F, 0xFFFF, 0xF0F0}}}) {
        // The case without couplings has to run first, since the list set here stays in place for
        // the rest of the test.
        if (c.couplings)
            setList(0x40001, {entry(2, "AC"), entry(1, "DC")});
        setValue<uint32_t>(0x60001, c.channelWord);
        QxSsmFakeClearLog();
        std::vector<_InputRangeTable> tables = {{1, 0, nullptr}};
        ASSERT_EQ(GetRangeTable(kHandle, tables, 1), 1);
        ASSERT_EQ(tables[0].Count, 3u);
        allocate(tables);
        ASSERT_EQ(GetRangeTable(kHandle, tables, 0), 1);
        const _InputRangeEntry* e = tables[0].Entries;
        EXPECT_EQ(e[0].Range, 10000u);
        EXPECT_EQ(e[1].Range, 2000u);
        EXPECT_STREQ(e[1].Text, "2 V");
        EXPECT_EQ(e[2].Range, 200u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(e[i].Mask, c.masks[i]) << "entry " << i << " couplings " << c.couplings;
        expectRestored();
        release(tables);
    }
}

// For this board neither the impedance nor the coupling bits of the lists shape the mask: the 1
// MOhm entry and the 50 Ohm entry both get 0x50.
TEST_F(QxZarnExTables, ADirectAdcBoardOfType2GetsTheFixedMask) {
    holdSystem(infoOf(2));
    setRanges(1, 1'000'000, {entry(1000, "1 V", 0x1)});
    setRanges(1, 50, {entry(500, "500 mV", 0xA)});
    setValue<uint32_t>(0x60001, 0x8);
    // The Count is given by hand, one range from each list, so no counting pass is needed before
    // the fill.
    std::vector<_InputRangeTable> tables = {{1, 2, nullptr}};
    allocate(tables);
    ASSERT_EQ(GetRangeTable(kHandle, tables, 0), 1);
    EXPECT_EQ(tables[0].Entries[0].Mask, 0x50u);
    EXPECT_EQ(tables[0].Entries[1].Mask, 0x50u);
    release(tables);
}

// Each case lets mode 1 build normally and breaks mode 2, so the error arrives when mode and
// impedance have already been changed.
TEST_F(QxZarnExTables, EveryKindOfRangeErrorRestoresModeAndImpedance) {
    struct Case {
        const char* what;
        int32_t expected;
        void (*script)();
    };
    const Case cases[] = {
        {"rejected mode", -38, [] { QxSsmFakeRejectMode(kHandle, 2, -38); }},
        {"failed 1 MOhm list", -7, [] { setRanges(2, 50, {entry(100, "100 mV", 2)}); }},
        {"no memory", -9,
         [] {
             // Mode 2 has no 1 MOhm list here either. Getting -9 and not the -7 of the case above
             // shows that the failed allocation ends the build first.
             setRanges(2, 50, {entry(100, "100 mV", 2)});
             zarn::sys::injectPageAllocFailures(0, 1);
         }},
        {"no channel word", -7,
         [] {
             // Both lists of mode 2 are present, so the missing value 0x60001 is all that is left
             // to cause the -7.
             setRanges(2, 50, {entry(100, "100 mV", 2)});
             setRanges(2, 1'000'000, {entry(100, "100 mV", 1)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case relies on this to drop the value 0x60001 that the earlier cases set.
        holdSystem(infoOf(0x801));
        c.script();
        _InputRangeEntry entries[2]{};
        // The first element fills; the second one fails.
        setRanges(1, 50, {entry(200, "200 mV", 2)});
        setRanges(1, 1'000'000, {entry(200, "200 mV", 1)});
        if (std::string(c.what) != "no channel word")
            setValue<uint32_t>(0x60001, 0);
        // The entries live on the stack, so the test's own storage is not touched by the injected
        // allocation failure.
        _InputRangeTable tables[2] = {{1, 1, &entries[0]}, {2, 1, &entries[1]}};
        const int32_t status = GetRangeTable(kHandle, tables, 2, 0);
        // Switched off before the checks, so the next case begins with working allocation.
        zarn::sys::injectPageAllocFailures(0, 0);
        EXPECT_EQ(status, c.expected);
        expectRestored();
    }
    holdSystem(infoOf(0x801));
    // A Count above 0 without an array gives -22 as it does for rates, and here too the mode was
    // written and has to be put back.
    _InputRangeTable noArray[1] = {{1, 1, nullptr}};
    EXPECT_EQ(GetRangeTable(kHandle, noArray, 1, 0), -22);
    expectRestored();
}

TEST_F(QxZarnExTables, ARangeListThatGrewBetweenThePassesIsCutToCount) {
    setValue<uint32_t>(0x60001, 0);
    setRanges(1, 50, {entry(2000, "2 V", 2)});
    setRanges(1, 1'000'000, {entry(2000, "2 V", 1)});
    std::vector<_InputRangeTable> tables = {{1, 0, nullptr}};
    ASSERT_EQ(GetRangeTable(kHandle, tables, 1), 1);
    ASSERT_EQ(tables[0].Count, 1u);
    // Room for one entry more than the Count of 1; the second holds the marker that the fill must
    // not reach.
    auto* block = static_cast<_InputRangeEntry*>(ZarnPageAlloc(2 * sizeof(_InputRangeEntry)));
    block[1].Range = 777;
    tables[0].Entries = block;
    // The union has now grown from one range to three, while the array was sized for one.
    setRanges(1, 50, {entry(5000, "5 V", 2), entry(2000, "2 V", 2), entry(100, "100 mV", 2)});
    ASSERT_EQ(GetRangeTable(kHandle, tables, 0), 1);
    EXPECT_EQ(tables[0].Count, 1u);
    EXPECT_EQ(block[1].Range, 777u);
    ZarnPageFree(block);
}

// These answers follow from type, options and mode, so no mode has to be set. Type 2 gives 1000 in
// mode 2, for example, and type 0x8002 gives 500 in mode 1.
TEST_F(QxZarnExTables, SkipCountsOfLegacyBoardsNeverTouchTheConfiguration) {
    struct Case {
        uint32_t type, options, mode, skip;
    };
    for (const Case& c : std::initializer_list<Case>{{9, 0, 1, 2000},
                                                     {9, 0, 8, 2000},
                                                     {2, 0, 2, 1000},
                                                     {0x8002, 0, 1, 500},
                                                     {3, 0, 2, 2000},
                                                     {4, 0x20000, 2, 1000},
                                                     {10, 0, 1, 8000},
                                                     {0x800B, 0, 1, 1000},
                                                     {12, 0, 1, 0}}) {
        holdSystem(infoOf(c.type, c.options));
        // Starting at 99 shows that the 0 expected for type 12 was really written.
        std::vector<_SkipCountTable> tables = {{c.mode, 99}};
        ASSERT_EQ(GetSkipCountTable(kHandle, tables), 1);
        EXPECT_EQ(tables[0].SkipCount, c.skip) << "type " << c.type << " mode " << c.mode;
        EXPECT_TRUE(modesWritten().empty());
    }
}

// Modes 1 and 2 answer, mode 8 is rejected and mode 4 has no scripted answer. Neither failure ends
// the call, and the tables are asked for out of mode order to show that each gets its own mode's
// value.
TEST_F(QxZarnExTables, SkipCountsOfCurrentBoardsComeFromEachMode) {
    const uint32_t one = 1000, two = 2000;
    QxSsmFakeSetModeCaps(kHandle, 1, 0, 0x430000, &one, 4, 1);
    QxSsmFakeSetModeCaps(kHandle, 2, 0, 0x430000, &two, 4, 1);
    QxSsmFakeRejectMode(kHandle, 8, -38);
    std::vector<_SkipCountTable> tables = {{2, 0}, {1, 0}, {8, 42}, {4, 43}};
    ASSERT_EQ(GetSkipCountTable(kHandle, tables), 1);
    EXPECT_EQ(tables[0].SkipCount, 2000u);
    EXPECT_EQ(tables[1].SkipCount, 1000u);
    EXPECT_EQ(tables[2].SkipCount, 42u); // rejected mode: kept
    EXPECT_EQ(tables[3].SkipCount, 43u); // no answer: kept
    const auto written = setRecordsOf<QXACQUISITIONCONFIG>(6);
    // Four modes tried, the rejected one included, and one write to restore.
    ASSERT_EQ(written.size(), 5u);
    // The modes are set with an external clock of 1'000'000. That is why the clock and the sample
    // rate are checked in the restoring write as well as the mode.
    EXPECT_EQ(written[0].ExternalClock, 1'000'000u);
    EXPECT_EQ(written.back().Mode, 1u);
    EXPECT_EQ(written.back().ExternalClock, 0u);
    EXPECT_EQ(written.back().SampleRate, 100'000'000);
}

TEST_F(QxZarnExTables, AnUnreadableConfigurationEndsEveryBuilderAtOnce) {
    // Reading the current configuration comes before the first write. When it fails there is
    // nothing to restore to, so the builders return the status and leave the system alone.
    QxSsmFakeSetAnswer("QxGet", kHandle, -6);
    std::vector<_SampleRateTable> rates = {{1, 0, nullptr}};
    std::vector<_InputRangeTable> ranges = {{1, 0, nullptr}};
    std::vector<_SkipCountTable> skips = {{1, 0}};
    EXPECT_EQ(GetSRTable(kHandle, rates, 1), -6);
    EXPECT_EQ(GetRangeTable(kHandle, ranges, 1), -6);
    EXPECT_EQ(GetSkipCountTable(kHandle, skips), -6);
    EXPECT_TRUE(modesWritten().empty());
}

} // namespace
