// Hardware channels of a card over the recording fake of the acquisition API: the per-mode
// range tables with the flip clock, the availability masks the setters check, direct ADC, the
// range list and zoom channels.

#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/tests/model_fixture.h"
#include "scope/app/model/trace.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <cstring>

namespace {
using namespace vtmodel::test;

// Builds cards against the fake acquisition API and checks what their channels make of the
// capabilities it reports. The fixture registers one two-channel system and programs its modes,
// ranges and couplings; a case may add capabilities of its own before it constructs the VTCard.
// Setters are then judged twice, by their return value and by the edited channel record in the
// capture control, which must stay as it was after a refusal. Expected masks and list contents all
// follow from the range lists programmed in SetUp.
constexpr uint32_t kHandle = 0x40001;
constexpr uint32_t kModes = 0x50000;
constexpr uint32_t kRanges = 0x20001;
// Equal to kHandle without a clash, since one is passed as the system handle and the other as the
// capability id.
constexpr uint32_t kCouplings = 0x40001;
constexpr uint32_t kChannelWord = 0x60001;
constexpr uint32_t kOffsets = 0xC0001;

// `flags` of a range list: 0x1 offered at 1 MOhm, 0x2 at 50 Ohm.
QXCAPSVALUEENTRY entry(uint32_t value, const char* text, uint32_t flags = 0) {
    QXCAPSVALUEENTRY e{};
    e.Value = value;
    e.Flags = flags;
    // The copy stops one byte short of the zeroed array, so Text stays terminated even when a long
    // text is cut.
    std::strncpy(e.Text, text, sizeof e.Text - 1);
    return e;
}

// Stands in for the combo box that FillRangeCombo fills. Each item pairs the shown text with its
// item data, and the cases read both members directly.
class ComboRecorder : public VTComboTarget {
public:
    // One recorder is filled several times in a case; without the clearing, a second fill would
    // add to the first and the size checks would fail.
    void ResetContent() override {
        items.clear();
        selected = -1;
    }
    // Returns the index of the new item, 0 for the first, which is what SetItemData takes to
    // attach a value to it.
    int AddString(const std::string& text) override {
        items.push_back({text, 0});
        return static_cast<int>(items.size()) - 1;
    }
    // at() throws on an index that AddString never returned instead of writing outside the vector.
    void SetItemData(int index, uintptr_t data) override { items.at(index).second = data; }
    // Stored without a range check, so a selection beyond the last item stays visible to the case.
    void SetCurSel(int index) override { selected = index; }
    std::vector<std::pair<std::string, uintptr_t>> items;
    int selected = -1;
};

class ChannelCard : public ModelTest {
protected:
    // The base fixture comes first, then the fake is reset and bound, then the system is added.
    // The capability calls follow because they are keyed by that system's handle.
    void SetUp() override {
        ModelTest::SetUp();
        QxSsmFakeReset();
        VTBindAcquisitionApi(&QxSsmEntryByOrdinal);
        QXSYSTEMINFO info{};
        info.Size = sizeof info;
        info.SampleBits = 12;
        // 2048 is 2 to the power 11, half of the 4096 codes of a 12-bit sample.
        info.SampleResolution = 2048;
        info.SampleSize = 2;
        info.BoardType = 0x490;
        std::strcpy(info.BoardName, "QxFendra");
        info.TriggerMachineCount = 1;
        info.ChannelCount = 2;
        info.BoardCount = 1;
        ASSERT_EQ(QxSsmFakeAddSystem(kHandle, &info), 1);
        uint32_t handle = 0;
        ASSERT_GE(QxGetSystem(&handle, 0, 0, 0, 0), 0);
        // Modes 1 and 2 with the flip clock; each mode's ranges at 1 MOhm and 50 Ohm.
        setWord(kModes, 0x803);
        // 0x803 combines the bits 1, 2 and 0x800. Each mode gets the same lists under its plain
        // key and under the key with 0x800 added, so four tables are expected.
        for (uint32_t mode : {1u, 0x801u, 2u, 0x802u}) {
            // Values are peak to peak in millivolts: plus or minus 5 V is 10000. The literal is
            // split after \xB1 because a hex escape takes every hex digit that follows, and the 5
            // would become part of it.
            setRanges(mode, 1000000,
                      {entry(10000,
                             "\xB1"
                             "5 V",
                             1),
                       entry(2000,
                             "\xB1"
                             "1 V",
                             1),
                       entry(200,
                             "\xB1"
                             "100 mV",
                             1),
                       entry(50, "50 \xB5V", 1)});
            // 10000 and 50 are left out here, which makes them the ranges that must refuse 50 Ohm.
            setRanges(mode, 50,
                      {entry(2000,
                             "\xB1"
                             "1 V",
                             2),
                       entry(200,
                             "\xB1"
                             "100 mV",
                             2)});
        }
        // With the word at 0 the board offers neither filter nor direct ADC; the direct ADC case
        // overrides it with 0x8.
        setWord(kChannelWord, 0);
        setList(kCouplings, {entry(1, "DC")}); // no AC: only the even (DC) bits
    }
    void TearDown() override {
        QxSsmFakeReset();
        ModelTest::TearDown();
    }
    // Reports a capability as present without any data behind it.
    void setSupported(uint32_t caps) { QxSsmFakeSetCaps(kHandle, caps, nullptr, 0, 1); }
    void setWord(uint32_t caps, uint32_t value) { QxSsmFakeSetCaps(kHandle, caps, &value, 4, 1); }
    // The fake gets both the size in bytes and the number of entries. sizeof does not evaluate
    // v[0], so an empty list is allowed and gives 0 bytes.
    void setList(uint32_t caps, std::initializer_list<QXCAPSVALUEENTRY> list) {
        const std::vector<QXCAPSVALUEENTRY> v(list);
        QxSsmFakeSetCaps(kHandle, caps, v.data(), static_cast<uint32_t>(v.size() * sizeof v[0]),
                         static_cast<int32_t>(v.size()));
    }
    // Unlike setList, the answer is keyed by mode and impedance as well, so the same capability
    // can differ between 1 MOhm and 50 Ohm.
    void setRanges(uint32_t mode, uint32_t ohms, std::initializer_list<QXCAPSVALUEENTRY> list) {
        const std::vector<QXCAPSVALUEENTRY> v(list);
        QxSsmFakeSetModeCaps(kHandle, mode, ohms, kRanges, v.data(),
                             static_cast<uint32_t>(v.size() * sizeof v[0]),
                             static_cast<int32_t>(v.size()));
    }
    // Inputs count from 1, so Channels[0] belongs to input 1. The pointer is dereferenced
    // unchecked, so the input must exist. Reading the edited configuration shows a setter's effect
    // without a commit.
    static const QXCHANNELCONFIG& record(VTCard& card, uint32_t input) {
        return *card.Control().Edited().Channel(input);
    }
};

TEST_F(ChannelCard, FlipClockTablesComeInModeOrderWithTheirEntries) {
    VTCard card(kHandle);
    EXPECT_EQ(card.GetName(), "QxFendra");
    ASSERT_EQ(card.Channels.size(), 2u);
    VTChannel& ch = *card.Channels[0];
    EXPECT_EQ(ch.Type, kChannelHardware);
    EXPECT_EQ(ch.ImageIndex, 6);
    EXPECT_TRUE(ch.Live);
    // CardChannel counts from 1, while Channels and GetChannel count from 0.
    EXPECT_EQ(ch.CardChannel(), 1);
    const auto& tables = ch.RangeTables();
    ASSERT_EQ(tables.size(), 4u);
    const uint32_t keys[] = {1, 0x801, 2, 0x802};
    for (size_t t = 0; t < 4; ++t) {
        EXPECT_EQ(tables[t].Mode, keys[t]);
        ASSERT_EQ(tables[t].Count, 4u) << t;
        const uint32_t ranges[] = {10000, 2000, 200, 50};
        // The 1 MOhm list contributes 0x0005 and the 50 Ohm list 0x0050. 10000 and 50 occur only
        // in the first; 2000 and 200 occur in both and get 0x0055. The odd (AC) bits stay clear.
        const uint32_t masks[] = {0x0005, 0x0055, 0x0055, 0x0005};
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(tables[t].Entries[i].Range, ranges[i]) << t << "/" << i;
            EXPECT_EQ(tables[t].Entries[i].Mask, masks[i]) << t << "/" << i;
        }
    }
    // The record's 2000 mV range is the current entry of mode 1's table.
    ASSERT_NE(ch.CurrentRange(), nullptr);
    EXPECT_EQ(ch.CurrentRange()->Range, 2000u);
    EXPECT_EQ(ch.ConfiguredRange(), 2000);
    // 0x0005 or'ed with 0x0055 gives 0x0055.
    EXPECT_EQ(ch.RangeMaskUnion(), 0x0055u);
    // No setter has run yet: the record starts at 2000 mV and 50 Ohm, and the other cases build on
    // that.
    EXPECT_EQ(ch.ConfiguredImpedance(), 50u);
    EXPECT_EQ(ch.FormatDescription(false), "Ch 1 of QxFendra");
    EXPECT_EQ(card.GetChannel(1), card.Channels[1].get());
    // Two channels make 0 and 1 the valid indexes; one step outside on either side gives null.
    EXPECT_EQ(card.GetChannel(2), nullptr);
    EXPECT_EQ(card.GetChannel(-1), nullptr);
}

// The rows share one card and run in order, so each expected record carries the accepted changes
// of the rows before it. Coupling 3, for example, stays in every row after the one that sets it.
// Moving a row changes what the others must expect.
TEST_F(ChannelCard, TheMasksRefuseWhatARangeDoesNotOffer) {
    VTCard card(kHandle);
    VTChannel& ch = *card.Channels[0];
    struct Row {
        const char* what;
        int32_t rangeIndex; // made current first
        std::function<bool(VTChannel&)> set;
        bool accepted;
        uint32_t coupling, impedance; // the record afterwards
    } rows[] = {
        {"50 Ohm on a 1 MOhm-only range", 0, [](VTChannel& c) { return c.SetImpedance(50); }, false,
         1, 50},
        {"1 MOhm on it", 0, [](VTChannel& c) { return c.SetImpedance(1000000); }, true, 1, 1000000},
        {"AC on it", 0, [](VTChannel& c) { return c.SetCoupling(2); }, false, 1, 1000000},
        {"DC on it", 0, [](VTChannel& c) { return c.SetCoupling(1); }, true, 1, 1000000},
        {"coupling 3 is not tested", 0, [](VTChannel& c) { return c.SetCoupling(3); }, true, 3,
         1000000},
        {"differential without any range for it", 1,
         [](VTChannel& c) { return c.SetDiffInput(true); }, false, 3, 1000000},
        {"single-ended stays allowed", 1, [](VTChannel& c) { return c.SetDiffInput(false); }, true,
         3, 1000000},
        {"50 Ohm on a range of both", 1, [](VTChannel& c) { return c.SetImpedance(50); }, true, 3,
         50},
        {"a filter the board lacks", 1, [](VTChannel& c) { return c.SetFilter(true); }, false, 3,
         50},
        {"no filter", 1, [](VTChannel& c) { return c.SetFilter(false); }, true, 3, 50},
        {"direct ADC the board lacks", 1, [](VTChannel& c) { return c.SetDirectAdc(true); }, false,
         3, 50},
    };
    for (const Row& r : rows) {
        // The setters test the mask of the current range, so it is selected first. Selecting is
        // not itself tested against the impedance: the first row moves to the 1 MOhm-only range
        // while the record says 50 Ohm.
        ASSERT_TRUE(ch.SetRangeIndex(r.rangeIndex));
        EXPECT_EQ(r.set(ch), r.accepted) << r.what;
        EXPECT_EQ(record(card, 1).Coupling, r.coupling) << r.what;
        EXPECT_EQ(record(card, 1).Impedance, r.impedance) << r.what;
    }
    // Index 99 takes the last (smallest) range; below 0 the first.
    ASSERT_TRUE(ch.SetRangeIndex(99));
    EXPECT_EQ(record(card, 1).InputRange, 50u);
    EXPECT_EQ(ch.ConfiguredRange(), 50);
    ASSERT_TRUE(ch.SetRangeIndex(-4));
    EXPECT_EQ(record(card, 1).InputRange, 10000u);
    // A channel without a card refuses every setter.
    VTChannel loose;
    EXPECT_FALSE(loose.SetRangeIndex(0));
    EXPECT_FALSE(loose.SetCoupling(1));
    EXPECT_FALSE(loose.SetImpedance(50));
    EXPECT_FALSE(loose.SetDcOffset(5));
}

TEST_F(ChannelCard, DirectAdcOnAndOffRestoresRangeAndImpedance) {
    // Both capabilities are programmed before the card is built, so it finds them whenever it
    // asks. Bit 0x8 of the word makes direct ADC selectable.
    setWord(kChannelWord, 0x8);
    setSupported(kOffsets);
    VTCard card(kHandle);
    VTChannel& ch = *card.Channels[0];
    ASSERT_TRUE(card.IsDirectAdcSelectable());
    EXPECT_FALSE(ch.IsDirectAdc());
    // Switching on sets bit 8 in the coupling field and saves the current 2000 mV and 50 Ohm for
    // the way back.
    ASSERT_TRUE(ch.SetDirectAdc(true));
    EXPECT_TRUE(ch.IsDirectAdc());
    EXPECT_EQ(record(card, 1).Coupling & 8u, 8u);
    EXPECT_EQ(ch.SavedRange(), 2000u);
    EXPECT_EQ(ch.SavedImpedance(), 50u);
    // Changed while direct ADC is on ...
    card.Control().Edited().SetChannelInputRange(1, 200);
    // Both writes go to the edited configuration directly, past the channel's setters. Switching
    // off must still bring back the saved pair, 2000 over 200 and 50 over 1000000.
    card.Control().Edited().SetChannelImpedance(1, 1000000);
    ASSERT_TRUE(ch.SetDirectAdc(false));
    EXPECT_FALSE(ch.IsDirectAdc());
    EXPECT_EQ(record(card, 1).InputRange, 2000u);
    EXPECT_EQ(record(card, 1).Impedance, 50u);
    EXPECT_EQ(ch.ConfiguredImpedance(), 50u);
    EXPECT_EQ(record(card, 1).Coupling & 8u, 0u);
    // Offsets go to the capture control when the board adjusts them.
    ASSERT_TRUE(ch.SetDcOffset(-25));
    EXPECT_EQ(ch.GetConfiguredDcOffset(), -25);
}

TEST_F(ChannelCard, TheRangeListShowsWhatImpedanceAndCouplingAllow) {
    VTCard card(kHandle);
    VTChannel& ch = *card.Channels[0];
    ComboRecorder combo;
    ch.FillRangeCombo(combo); // 50 Ohm, DC: the two ranges offered at 50 Ohm
    ASSERT_EQ(combo.items.size(), 2u);
    // The list shows the byte 0xB1 as '>', and further down 0xB5 as '<'.
    EXPECT_EQ(combo.items[0].first, ">1 V");
    // The item data is the index in the range table, not the position in the list: 10000 is left
    // out at 50 Ohm, so position 0 carries index 1.
    EXPECT_EQ(combo.items[0].second, 1u);
    EXPECT_EQ(combo.items[1].first, ">100 mV");
    EXPECT_EQ(combo.items[1].second, 2u);
    EXPECT_EQ(combo.selected, 0);
    ASSERT_TRUE(ch.SetImpedance(1000000));
    ch.FillRangeCombo(combo);
    ASSERT_EQ(combo.items.size(), 4u);
    EXPECT_EQ(combo.items[3].first, "50 <V");
    // The range is still 2000 mV, but with 10000 listed above it the position moves from 0 to 1.
    EXPECT_EQ(combo.selected, 1);
    // A configured range that is not listed: the entries above it decide the selection.
    ASSERT_TRUE(ch.SetImpedance(50));
    ASSERT_TRUE(ch.SetRangeIndex(3)); // 50 mV, not offered at 50 Ohm
    ch.FillRangeCombo(combo);
    ASSERT_EQ(combo.items.size(), 2u);
    // 2000 and 200 both lie above 50, which makes the selection 2 although the last item is 1.
    EXPECT_EQ(combo.selected, 2);
    EXPECT_EQ(ch.GetCouplingMask(), 0u) << "the 50 mV range has DC bits at 1 MOhm only";
    ASSERT_TRUE(ch.SetRangeIndex(1));
    // 2000 mV is offered at 50 Ohm with DC, so the even bits are set through all 32 bits and no
    // odd (AC) bit is.
    EXPECT_EQ(ch.GetCouplingMask(), 0x55555555u);
}

TEST_F(ChannelCard, AZoomChannelDeletedFirstLeavesTheTablesIntact) {
    VTCard card(kHandle);
    // The control takes ownership of the stage. It is added under 1, 1 before the channel is
    // constructed with the same numbers.
    card.Control().AddZoomStage(1, 1, std::make_unique<IDirectVelotraceBuffer>());
    auto zoom = std::make_unique<VTChannel>(&card, 1, 1);
    EXPECT_EQ(zoom->Type, kChannelZoom);
    EXPECT_TRUE(zoom->IsZoom());
    EXPECT_EQ(zoom->RangeTables().size(), 4u);
    // Comparing pointers shows that the zoom channel uses the hardware channel's entry array and
    // has no copy, so its destruction must not free that array.
    EXPECT_EQ(zoom->RangeTables()[0].Entries, card.Channels[0]->RangeTables()[0].Entries);
    EXPECT_EQ(zoom->CurrentRange(), card.Channels[0]->CurrentRange());
    EXPECT_TRUE(zoom->DependsOn(card.Channels[0].get()));
    EXPECT_FALSE(zoom->DependsOn(card.Channels[1].get()));
    EXPECT_EQ(zoom->FormatDescription(false), "Subset of Ch 1 of QxFendra");
    zoom.reset();
    // Index 3 is the table of key 0x802. Reading its last entry, text included, would touch freed
    // memory if the zoom channel had released it.
    const _InputRangeTable& t = card.Channels[0]->RangeTables()[3];
    ASSERT_EQ(t.Count, 4u);
    EXPECT_EQ(t.Entries[3].Range, 50u);
    EXPECT_STREQ(t.Entries[3].Text, "50 \xB5V");
}

TEST_F(ChannelCard, TheLiveMultiRecordStageCountsSegmentsAndRefusesAllRecords) {
    VTCard card(kHandle);
    VTChannel& ch = *card.Channels[0];
    card.Control().SetMultipleRecord(true);
    // The count goes into the committed configuration, not the edited one, and the live channel
    // reports it as its number of records.
    card.Control().Committed().Acquisition().SegmentCount = 4;
    ASSERT_TRUE(ch.IsDataAvailable());
    EXPECT_EQ(ch.GetRecordCount(), 4);
    VTTrace trace(&ch, nullptr);
    trace.SetRecord(-1);
    // -1 asks for all records, which the live stage cannot give: the trace is at record 0 and one
    // beep tells the user.
    EXPECT_EQ(trace.GetRecord(), 0);
    EXPECT_EQ(prompts_->beeps(), 1);
    trace.SetRecord(2); // the control transfers segment 3
    // Records count from 0 and segments from 1, so record 2 is segment 3.
    EXPECT_EQ(card.Control().SelectedSegment(), 3);
    EXPECT_EQ(ch.GetCurrentRecord(), 2);
    card.Control().SetMultipleRecord(false);
    EXPECT_FALSE(ch.IsDataAvailable());
    // SegmentCount is still 4, but without multiple record the channel counts one record.
    EXPECT_EQ(ch.GetRecordCount(), 1);
}

TEST_F(ChannelCard, AFailingModeQueryThrowsTheIntegerZero) {
    // Forces a negative answer for this handle, so the constructor fails while it reads the
    // capabilities.
    QxSsmFakeSetAnswer("QxGetSystemCaps", kHandle, -6);
    try {
        VTCard card(kHandle);
        FAIL() << "the card was built";
    } catch (int e) {
        // The handler takes only an int; another exception type would leave the test body, and
        // gtest would report it as a failure.
        EXPECT_EQ(e, 0);
    }
    QxSsmFakeClearAnswer("QxGetSystemCaps", kHandle);
}

} // namespace
