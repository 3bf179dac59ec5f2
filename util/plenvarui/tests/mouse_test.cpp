// The gestures as the control's window hands them on: clicks, right drags with the injected
// auto-scroll timer, the wheel, zoom to the selection, the scroll bar's modes and scale, the
// context menu's model and the sample tips.
#include "platform/ui/core/messages.h"
#include "util/plenvarui/tests/control_fixture.h"

#include <cmath>

namespace plenvarui::test {
namespace {

// The value both ends of the selection have when nothing is selected.
constexpr uint64_t kNone = ~uint64_t(0);

// A source that only reports a length; its reads deliver zeros.
class LongSource final : public zarn::com::ObjectBase<IScopePlenvarChannelSource> {
public:
    explicit LongSource(uint64_t frames) : frames_(frames) {}
    HRESULT GetChannelSourceName(BSTR* out) override {
        *out = Bstr("long").detach();
        return S_OK;
    }
    HRESULT GetChannelCount(uint32_t* v) override {
        *v = 1;
        return S_OK;
    }
    HRESULT GetChannelSampleType(uint32_t, VARTYPE* v) override {
        *v = VT_I2;
        return S_OK;
    }
    HRESULT GetTotalSampleCount(uint32_t, uint64_t* v) override {
        *v = frames_;
        return S_OK;
    }
    HRESULT IsSampleInterleavedData(VARIANT_BOOL* v) override {
        *v = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT RefreshTotalSampleCount(uint32_t) override { return E_NOTIMPL; }
    HRESULT GetChannelData(uint32_t, uint64_t offset, uint32_t samples, VARIANT* psav,
                           uint32_t* copied) override {
        // The offset is compared first because frames_ - offset would wrap for a start past the
        // end. With 100 frames, a read of 30 at 90 delivers 10, and one at 100 delivers none.
        const uint64_t n = offset < frames_ ? std::min<uint64_t>(samples, frames_ - offset) : 0;
        std::fill_n(static_cast<int16_t*>(psav->parray->pvData), n, int16_t(0));
        *copied = uint32_t(n);
        return S_OK;
    }
    HRESULT GetSampleValue(uint32_t, uint64_t, VARIANT*) override { return E_NOTIMPL; }
    HRESULT ResizeSourceSampleCount(uint32_t) override { return E_NOTIMPL; }

private:
    uint64_t frames_;
};

class MouseTest : public DirectControlTest {
protected:
    void SetUp() override {
        // The base fixture has to run first, since it creates the control that the sink is
        // connected to.
        DirectControlTest::SetUp();
        sink_ = makeSink<EventSink>();
        adviseOn(ctrl_.get(), IID__IScopePlenvarEvents, sink_.get());
    }
    void addLong(uint64_t frames) {
        ComPtr<IScopePlenvarChannelSource> s;
        ASSERT_EQ(LongSource::create<LongSource>(nullptr, IID_IScopePlenvarChannelSource,
                                                 s.outVoid(), frames),
                  S_OK);
        ASSERT_EQ(ctrl_->AddChannelSource(s.get(), nullptr), S_OK);
    }
    // A plot of `w` pixels from x = 10 and 100 rows from y = 10.
    void plot(int w) { c->setGeometryForTest(RECT{10, 10, 10 + w, 110}); }
    uint64_t start() {
        uint64_t s = 0;
        ctrl_->get_StartSample(&s);
        return s;
    }
    uint32_t page() {
        uint32_t p = 0;
        ctrl_->get_PageWidth(&p);
        return p;
    }
    std::pair<uint64_t, uint64_t> selection() {
        uint64_t s = 0, e = 0;
        ctrl_->GetSelection(&s, &e);
        return {s, e};
    }
    ComPtr<EventSink> sink_;
};

TEST_F(MouseTest, ClicksSelectShiftExtendsAndOutsideClears) {
    addLong(100000);
    ctrl_->put_PageWidth(1000);
    plot(500);
    // The first and last samples of a page sit on the plot's two edges, so 1000 samples span 999
    // steps. At 500/999 pixels per sample, 101 pixels come to 201.8 and select sample 202.
    c->onLButtonDown(0, POINT{10 + 101, 50});
    EXPECT_EQ(selection(), (std::pair<uint64_t, uint64_t>{202, 202}));
    // Shift keeps the first end and moves the second: 201 pixels come to 401.6, so 402.
    c->onLButtonDown(MK_SHIFT, POINT{10 + 201, 50});
    EXPECT_EQ(selection().first, 202u);
    EXPECT_EQ(selection().second, 402u);
    // The plot starts at x = 10, so this click falls to its left.
    c->onLButtonDown(0, POINT{5, 50});
    EXPECT_EQ(selection(), (std::pair<uint64_t, uint64_t>{kNone, kNone}));
    c->onLButtonDown(0, POINT{5, 50}); // nothing set: no event
    EXPECT_EQ(sink_->log,
              (std::vector<std::string>{"added:0", "sel:202,202", "sel:202,402",
                                        "sel:18446744073709551615,18446744073709551615"}));
    ctrl_->put_AllowDataSelection(VARIANT_FALSE);
    c->onLButtonDown(0, POINT{10 + 101, 50});
    EXPECT_EQ(selection().first, kNone);
}

TEST_F(MouseTest, ARightDragPansAndStopsWithThePageEndingAtTheLastSample) {
    addLong(1000);
    ctrl_->put_PageWidth(251); // 500 pixels over 250 steps: 2 pixels per sample
    plot(500);
    ASSERT_EQ(ctrl_->put_StartSample(700), S_OK);
    c->onRButtonDown(0, POINT{300, 50});
    c->onMouseMove(MK_RBUTTON, POINT{298, 50}); // within the drag distance
    EXPECT_FALSE(c->flags() & flag::Panning);
    // The distance counts from the press at 300, not from the small move to 298: 50 pixels are 25
    // samples, so 700 becomes 725.
    c->onMouseMove(MK_RBUTTON, POINT{250, 50});
    EXPECT_TRUE(c->flags() & flag::Panning);
    EXPECT_EQ(start(), 725u);
    c->onMouseMove(MK_RBUTTON, POINT{150, 50}); // 50 more, past the end
    // The full move would reach 775, but the last page starts at 749.
    EXPECT_EQ(start(), 1000u - 251u);
    // The drag origin follows the pointer even when the view is stopped at the end. Moving back 50
    // samples therefore gives 699 at once, without first using up the 26 samples that were cut
    // off.
    c->onMouseMove(MK_RBUTTON, POINT{250, 50}); // back by 50
    EXPECT_EQ(start(), 699u);
    c->onRButtonUp(0, POINT{300, 50});
    EXPECT_FALSE(c->flags() & (flag::Panning | flag::RightButtonDown));
}

TEST_F(MouseTest, HeldNearTheEdgeTheViewScrollsOnEveryTick) {
    addLong(100000);
    ctrl_->put_PageWidth(251);
    plot(500);
    std::vector<bool> timer;
    // The hooks stand in for the window's timer and the system cursor, so the case decides when a
    // tick happens and where the pointer is at that moment.
    c->setTimerHook([&](bool on) { timer.push_back(on); });
    POINT mouse{20, 50};
    c->setCursorHook([&] { return mouse; });
    c->onRButtonDown(0, POINT{300, 50});
    c->onMouseMove(MK_RBUTTON, mouse); // within 16 pixels of the left edge
    EXPECT_EQ(timer, (std::vector<bool>{true}));
    // The move into the edge zone still pans normally: 280 pixels at 2 pixels per sample are 140
    // samples.
    EXPECT_EQ(start(), 140u);
    mouse = POINT{14, 50}; // the origin stays at the edge's first point while the timer runs
    c->onMouseMove(MK_RBUTTON, mouse);
    // 6 pixels from the origin at x = 20 add 3 samples.
    EXPECT_EQ(start(), 143u);
    // Each tick repeats the step for the pointer's distance from the origin, 3 samples here, so
    // two ticks go from 143 to 149 with the mouse at rest.
    c->onTimer(1);
    c->onTimer(1);
    EXPECT_EQ(start(), 149u);
    // Only the timer with id 1 scrolls; another id leaves the view alone.
    c->onTimer(2);
    EXPECT_EQ(start(), 149u);
    mouse = POINT{200, 50};
    // Leaving the edge zone stops the timer even though the button is still down.
    c->onMouseMove(MK_RBUTTON, mouse);
    EXPECT_EQ(timer, (std::vector<bool>{true, false}));
    c->onRButtonUp(0, mouse);
}

TEST_F(MouseTest, TheWheelZoomsAboutThePointerAndCtrlZoomsTheValues) {
    addLong(100000);
    ctrl_->put_PageWidth(1001);
    plot(500);
    ASSERT_EQ(ctrl_->put_StartSample(10000), S_OK);
    const POINT middle{10 + 250, 50};
    const uint64_t under = start() + uint64_t(250 / c->xScale());
    c->onMouseWheel(0, 120, middle);
    // One notch keeps three quarters of the page: 1001 becomes 750.75, cut to 750.
    EXPECT_EQ(page(), 750u);
    const uint64_t after = start() + uint64_t(250 / c->xScale());
    // The sample under the pointer may shift by one, because the start and the page are whole
    // numbers.
    EXPECT_LE(after > under ? after - under : under - after, 1u);

    ctrl_->put_MinSampleValue(0);
    ctrl_->put_MaxSampleValue(1000);
    c->onMouseWheel(MK_CONTROL, 120, middle);
    LONG lo = 0, hi = 0;
    ctrl_->get_MinSampleValue(&lo);
    ctrl_->get_MaxSampleValue(&hi);
    // The value range shrinks about its own centre, not about the pointer, which is at row 40 of
    // 100 here. Three quarters of the half range 500 is 375, giving 125 to 875.
    EXPECT_EQ(lo, 500 - 375);
    EXPECT_EQ(hi, 500 + 375);
    ctrl_->put_MinSampleValue(0);
    ctrl_->put_MaxSampleValue(9);
    c->onMouseWheel(MK_CONTROL, 360, middle);
    ctrl_->get_MinSampleValue(&lo);
    ctrl_->get_MaxSampleValue(&hi);
    // Three notches would shrink a range of 9 to below 4, but it stops at a span of 8.
    EXPECT_EQ(hi - lo, 8);
    c->onMouseWheel(0, 120, POINT{2, 50}); // outside the plot
    EXPECT_EQ(page(), 750u);
}

TEST_F(MouseTest, ZoomToSelectionShowsTheBandWithinTheLimits) {
    addLong(10000);
    EXPECT_EQ(ctrl_->ZoomToSelection(), S_FALSE);
    // The ends are given in reverse; the zoom starts at the smaller one and shows 500 - 300 = 200
    // samples.
    ctrl_->SetSelection(500, 300);
    EXPECT_EQ(ctrl_->ZoomToSelection(), S_OK);
    EXPECT_EQ(start(), 300u);
    EXPECT_EQ(page(), 200u);
    ctrl_->SetSelection(10, 12);
    EXPECT_EQ(ctrl_->ZoomToSelection(), S_OK);
    // A band of 2 samples is widened to the smallest page, 8.
    EXPECT_EQ(page(), 8u);
    ctrl_->SetSelection(20000, 20010);
    // A selection wholly past the 10000 samples is an error, while a missing or half-set one only
    // answers S_FALSE.
    EXPECT_EQ(ctrl_->ZoomToSelection(), E_UNEXPECTED);
    ctrl_->SetSelection(7, kNone);
    EXPECT_EQ(ctrl_->ZoomToSelection(), S_FALSE);
}

TEST_F(MouseTest, ScrollBarModesAndTheScaleOfAVeryLongSource) {
    addLong(100);
    EXPECT_FALSE(c->flags() & flag::ScrollBarShown);
    EXPECT_EQ(ctrl_->put_HScrollBar(ScrollbarYes), S_OK);
    EXPECT_TRUE(c->flags() & flag::ScrollBarShown);
    EXPECT_TRUE(c->flags() & flag::ScrollBarPending); // no window yet
    EXPECT_EQ(ctrl_->put_HScrollBar(ScrollbarAuto), S_OK);
    EXPECT_FALSE(c->flags() & flag::ScrollBarShown);
    ctrl_->ResetScopeData();
    addLong(5000000000ull);
    EXPECT_TRUE(c->flags() & flag::ScrollBarShown);
    // Scroll bar positions are signed 32-bit numbers, so a longer source is scaled down to fit:
    // 5,000,000,000 / 2^31 is about 2.328 samples per position.
    EXPECT_NEAR(c->scrollScale(), 2.328, 0.001);
}

TEST_F(MouseTest, TheContextMenuListsUpToSixteenChannels) {
    auto channelsOf = [](const std::vector<MenuEntry>& menu) {
        return menu.at(1).popup.at(0).popup;
    };
    std::vector<MenuEntry> none = channelsOf(c->BuildContextMenu());
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].text, "No channels available");
    EXPECT_TRUE(none[0].grayed);

    // 200 values over 20 channels make 10 samples each, and four channels more than the menu
    // lists.
    ASSERT_EQ(ctrl_->AddChannelSource(makeSource(std::vector<int16_t>(200), 20).get(), nullptr),
              S_OK);
    ctrl_->put_ChannelVisibility(3, VARIANT_FALSE);
    std::vector<MenuEntry> menu = c->BuildContextMenu();
    std::vector<MenuEntry> items = channelsOf(menu);
    ASSERT_EQ(items.size(), 16u);
    EXPECT_EQ(items.front().text, "Channel 1");
    EXPECT_EQ(items.back().text, "Channel 16");
    // Channel commands run in sequence from 32777 for the first channel, so the sixteenth has
    // 32777 + 15.
    EXPECT_EQ(items.back().command, 32792u);
    EXPECT_FALSE(items[3].checked);
    EXPECT_TRUE(items[2].checked);
    EXPECT_TRUE(menu.back().grayed); // "&Legend..." always
    EXPECT_EQ(menu.back().text, "&Legend...");
    EXPECT_TRUE(menu[0].popup[1].grayed); // no selection
    // The command toggles: channel 3 was hidden above and is shown again.
    c->RunMenuCommand(32777 + 3);
    VARIANT_BOOL shown = VARIANT_FALSE;
    ctrl_->get_ChannelVisibility(3, &shown);
    EXPECT_EQ(shown, VARIANT_TRUE);
    ctrl_->put_PageWidth(10);
    c->RunMenuCommand(32771);
    EXPECT_EQ(page(), 10u); // the whole source
}

TEST_F(MouseTest, SampleTipsInRadixSixteenAndForNamedInterleavedSources) {
    ASSERT_EQ(ctrl_->AddChannelSource(makeSource(std::vector<int16_t>{0x1234, 7, 0x0042, 8}, 2,
                                                 static_cast<MemorySource<int16_t>**>(nullptr),
                                                 "  left \t")
                                          .get(),
                                      nullptr),
              S_OK);
    TipHit hit;
    hit.channelId = 0;
    hit.sample = 0;
    hit.value.vt = VT_I2;
    hit.value.iVal = 0x1234;
    EXPECT_EQ(c->BuildSampleTipText(hit), "Ch. 1: 4660");
    ctrl_->put_SampleValueTipsRadix(16);
    EXPECT_EQ(c->BuildSampleTipText(hit), "Ch. 1: 1234");
    hit.value.iVal = -2;
    // Hexadecimal uses the width of the sample type, so a 16-bit -2 has four digits and not the
    // sixteen of a 64-bit value.
    EXPECT_EQ(c->BuildSampleTipText(hit), "Ch. 1: FFFE");
    ctrl_->put_SampleValueTipsRadix(8);
    // With 8 set the same value reads as a signed number and no longer as a bit pattern.
    EXPECT_EQ(c->BuildSampleTipText(hit), "Ch. 1: -2");
    ASSERT_EQ(ctrl_->AddChannelSource(makeSource(std::vector<int16_t>{1}, 1).get(), nullptr), S_OK);
    ctrl_->put_SampleValueTipsRadix(10);
    hit.channelId = 1;
    hit.value.iVal = 8;
    // The source's name now leads the tip, without the blanks and the tab around it. Channel id 1
    // is the second channel of that first source, and the text counts from one.
    EXPECT_EQ(c->BuildSampleTipText(hit), "left: Ch. 2: 8");
}

TEST_F(MouseTest, TheHitTestFindsACachedPointWithinFourPixels) {
    std::vector<int16_t> v(21, 50);
    ASSERT_EQ(ctrl_->AddChannelSource(makeSource(v, 1).get(), nullptr), S_OK);
    // With the plot filling the whole image, sample n sits at x = 10 * n.
    bare();
    ctrl_->put_MinSampleValue(0);
    ctrl_->put_MaxSampleValue(101);
    // The hit test looks among the points that drawing stored, so a draw has to come first.
    draw(200, 100); // 10 pixels per sample: points are cached
    TipHit hit;
    // Sample 5 is at x = 50. Being 3 pixels across and 4 up is 5 in a straight line and still
    // counts as a hit, so the limit is not a straight-line distance.
    ASSERT_TRUE(c->HitTestSample(POINT{50 + 3, 49 - 4}, hit));
    EXPECT_EQ(hit.sample, 5u);
    EXPECT_EQ(hit.value.iVal, 50);
    EXPECT_FALSE(c->HitTestSample(POINT{55, 80}, hit));
    EXPECT_TRUE(c->HitTestSample(POINT{0, 49}, hit)); // offset 0: no neighbour left of it
    EXPECT_EQ(hit.sample, 0u);
}

} // namespace
} // namespace plenvarui::test
