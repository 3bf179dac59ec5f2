// The card's own operations over the recording fake: the rate list with remembered rows, the
// texts of memory and time-out, the trigger source list with channel names, and the deep-view
// check with what it tells the main window.
#include "scope/app/model/app_settings.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/tests/setup_fixture.h"

namespace {
using namespace vtmodel::test;

// Each test builds a card through the shared fixture, changes it through its own setters and
// checks what it writes into two recording targets. Combo keeps the rows, their item data and the
// selection of the last fill. Host logs the dialogs and messages of the deep view and counts the
// two reset calls. The deep-view test reads those logs as one running history, so the order of its
// size changes matters.
class Combo : public VTComboTarget {
public:
    void ResetContent() override { items.clear(); }
    int AddString(const std::string& text) override {
        items.push_back({text, 0});
        // The returned index is the row just added, which is what SetItemData takes; its at()
        // throws on a row that does not exist.
        return int(items.size()) - 1;
    }
    void SetItemData(int index, uintptr_t data) override { items.at(size_t(index)).second = data; }
    void SetCurSel(int index) override { selected = index; }
    std::vector<std::pair<std::string, uintptr_t>> items;
    int selected = -1;
};

class Host : public VTDeepViewHost {
public:
    int32_t ShowDeepViewInfo(bool entering, int64_t, int64_t, bool& askAgain) override {
        dialogs.push_back(entering);
        // Clearing the flag plays a user who asks not to be shown the dialog again; the card
        // carries it over into AskOnEnteringDeepView.
        askAgain = false;
        return 1;
    }
    void SendToMainWindow(uint32_t message) override { messages.push_back(message); }
    void SwitchSuperResolutionOff() override { ++superResOff; }
    void ResetStageStartPositions() override { ++startResets; }
    std::vector<bool> dialogs;
    std::vector<uint32_t> messages;
    int superResOff = 0, startResets = 0;
};

using CardSettings = SetupTest;

TEST_F(CardSettings, TheRateListSelectsTheRememberedRowOrTheCurrentRate) {
    VTCard& card = makeCard(2, 1);
    ASSERT_TRUE(card.SetSampleRateIndex(1, false));
    Combo combo;
    ASSERT_TRUE(card.FillSampleRateCombo(combo, 1));
    ASSERT_EQ(combo.items.size(), 3u);
    EXPECT_EQ(combo.items[0].first, "1.00 GS/s");
    EXPECT_EQ(combo.items[2].first, "100 MS/s");
    // The item data of a row is its index in the rate table.
    EXPECT_EQ(combo.items[2].second, 2u);
    EXPECT_EQ(combo.selected, 1);
    card.SetRememberedRateIndex(1, 2);
    EXPECT_EQ(card.GetRememberedRateIndex(1), 2);
    // -1 means that nothing is remembered under that key; the row stored under 1 does not show
    // through.
    EXPECT_EQ(card.GetRememberedRateIndex(2), -1);
    ASSERT_TRUE(card.FillSampleRateCombo(combo, 1));
    EXPECT_EQ(combo.selected, 2);
    EXPECT_EQ(card.GetRateIndex(), 1); // the card keeps the row of its rate
    // Decimation divides the displayed rates only: 1.00 GS/s / 4 gives 250 MS/s in row 0, and the
    // card's own row 1 gives 500 / 4 = 125 MS/s.
    card.SetDecimation(4);
    ASSERT_TRUE(card.FillSampleRateCombo(combo, 1));
    EXPECT_EQ(combo.items[0].first, "250 MS/s");
    EXPECT_EQ(card.FormatSampleRate(), "125 MS/s");
}

TEST_F(CardSettings, MemoryAndTimeOutTexts) {
    VTCard& card = makeCard(2, 1);
    EXPECT_EQ(card.FormatMemorySize(), "1 M");
    ASSERT_TRUE(card.SetMode(2, 0));
    // Mode 2 leaves half of the memory to each channel: 1 M becomes 512 k.
    EXPECT_EQ(card.FormatMemorySize(), "512 k");
    card.SetTriggerTimeout(0xFFFFFFFFu);
    EXPECT_EQ(card.FormatTriggerTimeout(), "Infinite");
    card.SetTriggerTimeout(10);
    EXPECT_EQ(card.FormatTriggerTimeout(), "10.0 <s"); // "<": the micro sign of VTArial
}

TEST_F(CardSettings, DualModeOffersEveryOtherChannelByName) {
    VTCard& card = makeCard(4, 2);
    // Numbers count from 1 while Channels counts from 0, so source 3 is Channels[2].
    for (size_t i = 0; i < card.Channels.size(); ++i)
        card.Channels[i]->SetNumber(int32_t(i) + 1);
    ASSERT_TRUE(card.SetMode(2, 0));
    ASSERT_TRUE(card.SetTriggerSource(card.GetTrigger(0), 3));
    VTChannel* source = nullptr;
    EXPECT_EQ(card.GetTriggerSource(card.GetTrigger(0), &source), 3);
    EXPECT_EQ(source, card.Channels[2].get());
    Combo combo;
    card.FillSourceCombo(card.GetTrigger(0), combo);
    std::vector<std::string> texts;
    for (const auto& item : combo.items)
        texts.push_back(item.first);
    EXPECT_EQ(texts, (std::vector<std::string>{"Ch 01", "Ch 03", "External", "Disable"}));
    EXPECT_EQ(combo.selected, 1);
    // The item data is unsigned, so the external source -1 has to be cast back to a signed type
    // before the comparison.
    EXPECT_EQ(intptr_t(combo.items[2].second), -1);
    // A source the list does not offer: the first entry becomes the trigger's source.
    ASSERT_TRUE(card.SetTriggerSource(card.GetTrigger(1), 2));
    card.FillSourceCombo(card.GetTrigger(1), combo);
    EXPECT_EQ(combo.items.size(), 3u); // no external input for the second trigger
    EXPECT_EQ(combo.selected, 0);
    // Filling the list also writes to the card: the configuration record and the trigger object
    // must both take the new source, or they would disagree.
    EXPECT_EQ(card.GetTriggerRecord(card.GetTrigger(1)).Source, 1);
    EXPECT_EQ(card.GetTrigger(1)->Source, 1);
}

TEST_F(CardSettings, TheDeepViewIsEnteredRefreshedAndLeft) {
    // The settings are shared by the whole process, so the old size is kept here and put back at
    // the end.
    const int64_t buffer = VTGetAppSettings().BufferSize;
    VTGetAppSettings().BufferSize = 64 << 10; // a transfer limit of 16 Ki samples
    VTCard& card = makeCard(2, 1);
    Host host;
    card.DeepViewHost = &host;
    const int64_t r = card.Control().Acquisition().GetTriggerResolution();
    ASSERT_TRUE(card.SetPreTriggerSize(0));
    ASSERT_TRUE(card.SetDepth(64 * r));
    const int64_t depthBefore = card.GetDepthSamples();
    EXPECT_FALSE(card.IsDeepViewActive());
    EXPECT_TRUE(host.messages.empty());
    // 32768 is twice the transfer limit, rounded down to a multiple of the resolution: r = 48
    // would give 682 * 48 = 32736.
    ASSERT_TRUE(card.SetDepth((32768 / r) * r));
    EXPECT_TRUE(card.IsDeepViewActive());
    // The sizes in force before the view was entered are kept, not the new ones.
    EXPECT_EQ(card.SavedDepth(), depthBefore);
    EXPECT_EQ(card.SavedPreTrigger(), 0);
    EXPECT_EQ(host.messages, (std::vector<uint32_t>{0x8004}));
    EXPECT_EQ(host.dialogs, (std::vector<bool>{true}));
    EXPECT_FALSE(card.AskOnEnteringDeepView); // the dialog's check box
    EXPECT_EQ(host.superResOff, 1);
    ASSERT_TRUE(card.SetPreTriggerSize(4 * r));
    // A change inside the view sends 0x8005, while entering and leaving both send 0x8004.
    EXPECT_EQ(host.messages.back(), 0x8005u);
    ASSERT_TRUE(card.SetPreTriggerSize(0));
    ASSERT_TRUE(card.SetDepth(64 * r));
    EXPECT_FALSE(card.IsDeepViewActive());
    EXPECT_EQ(host.messages.back(), 0x8004u);
    EXPECT_EQ(host.startResets, 1);
    EXPECT_EQ(host.dialogs, (std::vector<bool>{true, false}));
    VTGetAppSettings().BufferSize = buffer;
}

} // namespace
