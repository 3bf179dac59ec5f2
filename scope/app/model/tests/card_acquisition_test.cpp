// The card's settings over the fake: modes the board refuses, bounded depth, pre-trigger and
// record counts with their beeps, trigger levels and the trigger source list.
#include "scope/app/model/card_acquisition.h"
#include "scope/app/model/tests/scripted_api.h"

#include <gtest/gtest.h>

using namespace vtcapture::test;

namespace {

// Exercises the card's setters on a fake board and checks three things after each: the returned
// flag, the value that was really stored, and the number of beeps. A setter returns true only when
// the request was taken as given; a value that had to be changed is stored in its corrected form
// and reported as false. The beep counter of the headless user interface runs on through a test,
// so each expected count includes the earlier ones. A test calls make first, because it creates
// the card on which everything else works.
class CardAcquisitionTest : public ::testing::Test {
protected:
    void SetUp() override { bindScriptedFake(); }

    void make(uint32_t channels, uint32_t modes, bool unipolar = false) {
        info = systemInfo(1800, channels, 1, 2, 1 << 20);
        handle = addLockedSystem(info);
        // The capabilities are in place before the card is built on the handle. Each mode is its
        // own bit: 0x3 offers modes 1 and 2 and leaves out 4.
        QxSsmFakeSetCaps(handle, 0x50000, &modes, 4, 1);
        if (unipolar) {
            const uint32_t yes = 1;
            QxSsmFakeSetCaps(handle, 0x160000, &yes, 4, 1);
        }
        card = std::make_unique<VTCardAcquisition>(0, handle, VTCardOptions{}, settings, ui);
        ASSERT_TRUE(card->Valid());
    }

    QXSYSTEMINFO info{};
    uint32_t handle = 0;
    VTCaptureSettings settings;
    VTHeadlessCaptureUi ui;
    // Declared last, so it is destroyed first, while the settings and the user interface it was
    // given still exist.
    std::unique_ptr<VTCardAcquisition> card;
};

} // namespace

TEST_F(CardAcquisitionTest, AModeTheBoardDoesNotOfferIsRefused) {
    make(4, 0x3);
    EXPECT_EQ(card->GetName(), "QX14");
    EXPECT_FALSE(card->SetMode(4, 0));
    EXPECT_EQ(card->GetChannelMode(), 1u);
    const int64_t depth = card->GetDepthSamples();
    QxSsmFakeClearLog();
    EXPECT_TRUE(card->SetMode(1, 0)); // the same mode: nothing touched
    EXPECT_EQ(card->GetDepthSamples(), depth);
    EXPECT_TRUE(card->SetMode(2, 0));
    EXPECT_EQ(card->GetChannelMode(), 2u);
    EXPECT_EQ(ui.Beeps(), 0u);
}

TEST_F(CardAcquisitionTest, DepthPreTriggerAndRecordsAreBoundedWithABeep) {
    make(2, 0x3);
    // The minimum has to be above 1, or the request for a depth of 1 further down would not be too
    // small.
    const int64_t minimum = GetMinDepthEx(handle, 1, 2, 0);
    ASSERT_GT(minimum, 1);
    EXPECT_FALSE(card->SetDepth(-5));
    EXPECT_EQ(card->GetDepthSamples(), minimum);
    EXPECT_EQ(ui.Beeps(), 1u);
    EXPECT_FALSE(card->SetDepth(1)); // the trigger resolution lifts it: no beep
    EXPECT_EQ(card->GetDepthSamples(), minimum);
    EXPECT_EQ(ui.Beeps(), 1u);

    const int64_t r = card->GetTriggerResolution();
    // A multiple of the trigger resolution is taken unchanged, so the call returns true.
    EXPECT_TRUE(card->SetDepth(4 * r));
    EXPECT_EQ(ui.Beeps(), 1u);
    EXPECT_FALSE(card->SetDepth(4 * r + 1)); // rounded up to the trigger resolution
    EXPECT_EQ(card->GetDepthSamples(), 5 * r);
    EXPECT_EQ(ui.Beeps(), 1u);

    // More pre-trigger than the memory left beside the depth: cut, with a beep.
    const int64_t free = card->GetMaxSamplesPerChannel() - card->GetDepthSamples();
    // Only an upper bound is checked for the stored value, since the cut may land below the free
    // memory.
    EXPECT_FALSE(card->SetPreTriggerSize(free + 10 * r));
    EXPECT_EQ(ui.Beeps(), 2u);
    EXPECT_LE(card->GetPreTriggerSamples(), free);
    EXPECT_FALSE(card->SetPreTriggerSize(-1));
    EXPECT_EQ(card->GetPreTriggerSamples(), 0);

    const int32_t limit = card->Control()->RecordLimit();
    EXPECT_TRUE(card->SetRecordCount(2));
    EXPECT_FALSE(card->SetRecordCount(int64_t(limit) + 5));
    EXPECT_EQ(int64_t(card->Control()->Edited().Acquisition().SegmentCount), limit);
    EXPECT_FALSE(card->SetRecordCount(0));
    EXPECT_EQ(card->Control()->Edited().Acquisition().SegmentCount, 1u);
    // After the two beeps above, the negative pre-trigger, the count above the limit and the count
    // of zero add one each. The accepted count of 2 is silent.
    EXPECT_EQ(ui.Beeps(), 5u);
}

TEST_F(CardAcquisitionTest, TriggerLevelsAreClampedAndUnipolarExternalLevelsStayPositive) {
    make(2, 0x3, true);
    EXPECT_TRUE(card->SetTriggerLevel(40, 0));
    EXPECT_FALSE(card->SetTriggerLevel(130, 0));
    // The setter counts triggers from 0 and the configuration from 1, so index 0 is Trigger(1).
    // The 130 was cut to 100.
    EXPECT_EQ(card->Control()->Edited().Trigger(1)->Level, 100);
    EXPECT_TRUE(card->SetTriggerLevel(-30, 0)); // a channel source may go negative
    ASSERT_TRUE(card->SetTriggerSource(0, -1));
    EXPECT_FALSE(card->SetTriggerLevel(-30, 0));
    // On the external source of a unipolar board the negative level is raised to 0, although a
    // channel source accepted the same -30.
    EXPECT_EQ(card->Control()->Edited().Trigger(1)->Level, 0);
    EXPECT_FALSE(card->SetTriggerLevel(10, 7)); // not a trigger of the card
    EXPECT_FALSE(card->SetTriggerSource(0, 3)); // no such channel
}

// In mode 2 of a four-channel board the sources are channels 1 and 3. The number stored with each
// name is the source itself: positive for a channel, -1 for external, 0 for disabled.
TEST_F(CardAcquisitionTest, DualModeOffersEveryOtherChannelThenExternalAndDisable) {
    make(4, 0x3);
    ASSERT_TRUE(card->SetMode(2, 0));
    ASSERT_TRUE(card->SetTriggerSource(1, 3));
    size_t selected = 99;
    const auto name = [](uint32_t ch) { return "CH" + std::to_string(ch); };
    auto list = card->TriggerSources(1, name, &selected);
    ASSERT_EQ(list.size(), 3u); // only the first trigger offers the external input
    EXPECT_EQ(list[0], (std::pair<std::string, int32_t>{"CH1", 1}));
    EXPECT_EQ(list[1], (std::pair<std::string, int32_t>{"CH3", 3}));
    EXPECT_EQ(list[2], (std::pair<std::string, int32_t>{"Disable", 0}));
    // An index into the list, not a channel: source 3 stands second.
    EXPECT_EQ(selected, 1u);
    list = card->TriggerSources(0, name, &selected);
    const bool external = GetExtTrigCapsEx(handle) != 0;
    ASSERT_EQ(list.size(), external ? 4u : 3u);
    if (external) {
        EXPECT_EQ(list[2], (std::pair<std::string, int32_t>{"External", -1}));
    }
}

TEST_F(CardAcquisitionTest, ADigitalBoardIsGivenUp) {
    info = systemInfo(11, 2, 1, 1);
    handle = addLockedSystem(info);
    const uint32_t modes = 1;
    QxSsmFakeSetCaps(handle, 0x50000, &modes, 4, 1);
    QxSsmFakeClearLog();
    VTCardAcquisition digital(0, handle, VTCardOptions{}, settings, ui);
    EXPECT_FALSE(digital.Valid());
    // Counted while the object is still alive, so the system was freed by the constructor and not
    // by the destructor.
    EXPECT_EQ(countOf("QxFreeSystem"), 1);
    EXPECT_EQ(digital.GetControlStatus(), 4u);
}
