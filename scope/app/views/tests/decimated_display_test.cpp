// The decimated display over a deep record of a file channel: its time-base floor, the zoom
// windows placed with the mouse and freed, their limits and messages, and their bands drawn.

#include "platform/ui/core/messages.h"
#include "scope/app/views/decimated_display.h"
#include "scope/app/views/tests/display_fixture.h"

#include <QImage>
#include <climits>
#include <cstdlib>

namespace {
using namespace vtviews::test;
using zarn::com::ComPtr;

class DecDisplayTest : public DisplayTest {
protected:
    void TearDown() override {
        VTSetZoomDialogHook(nullptr);
        DisplayTest::TearDown();
    }
    // A deep record of `size` samples 1 ns apart, a slow ramp.
    VTChannel& addDeepChannel(int64_t size) {
        ComPtr<IZarnBuffer> b;
        EXPECT_EQ(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IZarnBuffer), b.outVoid()),
                  S_OK);
        EXPECT_EQ(b->CreateEmpty(dtInt16, static_cast<LONG>(size)), S_OK);
        LONG_PTR base = 0;
        b->get_BaseData(&base);
        auto* samples = reinterpret_cast<int16_t*>(base);
        for (int64_t i = 0; i < size; ++i)
            samples[i] = static_cast<int16_t>((i % 2000) - 1000);
        b->put_Start(0);
        b->put_Finish(double(size) * 1e-9);
        b->put_Resolution(1000);
        const std::string path = (dir_ / "deep.sig").string();
        EXPECT_EQ(b->SaveAs(zarn::com::Bstr(path).get()), S_OK);
        channels_.push_back(std::make_unique<VTChannel>(nullptr, path, nullptr));
        VTChannel& c = *channels_.back();
        c.SetNumber(1);
        doc_.channels.push_back(&c);
        return c;
    }
    VTDecDisplay& openDec(int width = 1000, int height = 300) {
        auto* d = openView(new VTDecDisplay, doc_, width, height);
        display_ = d;
        d->OnInitialUpdate();
        return *d;
    }
    bool prompted(const std::string& fragment) const {
        for (const std::string& line : prompts_->log)
            if (line.find(fragment) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(DecDisplayTest, OnePixelNeverStandsForLessThanOneSample) {
    addDeepChannel(200000);
    VTDecDisplay& d = openDec(1000, 300);
    ASSERT_EQ(d.GetPlotWidth(), 1000);
    const float minimum = d.GetMinimumTimeBase();
    EXPECT_NEAR(minimum, 100e-9, 1e-12); // 1000 px over 10 divisions at 1 ns
    d.SetTimeBase(minimum);
    d.ApplyTimeBase(false, false, 0);
    const int before = prompts_->beeps();
    d.ZoomIn();
    EXPECT_EQ(prompts_->beeps(), before + 1);
    EXPECT_FLOAT_EQ(d.TimeBase().GetValue(), minimum);
    // Below the floor the display raises its time base.
    d.SetTimeBase(10e-9f);
    d.FitTimeBase();
    EXPECT_FLOAT_EQ(d.TimeBase().GetValue(), minimum);
}

TEST_F(DecDisplayTest, PlacingNeedsASignalAFreeItemAndTheDialogsOk) {
    addDeepChannel(200000);
    VTDecDisplay& d = openDec();
    doc_.state = 0;
    d.SendMessage(WM_COMMAND, VTDecDisplay::kCmdDeepMemoryZoom, 0);
    EXPECT_TRUE(prompted("There is no signal."));
    EXPECT_FALSE(d.IsPlacing());

    doc_.state = 1;
    int asked = -1;
    VTSetZoomDialogHook([&](VTDecDisplay&, int item) {
        asked = item;
        return IDCANCEL;
    });
    d.SendMessage(WM_COMMAND, VTDecDisplay::kCmdDeepMemoryZoom, 0);
    ASSERT_TRUE(d.IsPlacing());
    EXPECT_EQ(d.GetSelected(), 0);
    d.OnMouseMove(0, POINT{300, 100});
    const VTZoomItem& placed = d.ZoomItems()[0];
    EXPECT_NEAR(placed.start, d.XToTime(290), 1e-15);
    EXPECT_NEAR(placed.end, d.XToTime(310), 1e-15);
    d.OnLButtonUp(0, POINT{300, 100});
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(d.IsPlacing());
    EXPECT_EQ(d.GetSelected(), -1);
    EXPECT_EQ(d.ZoomItems()[0].zoomDisplay, nullptr); // Cancel freed it

    // Four windows with zoom displays: a fifth is refused.
    for (int i = 0; i < 4; ++i)
        d.ZoomItemAtIndex(i).zoomDisplay = &d;
    d.SendMessage(WM_COMMAND, VTDecDisplay::kCmdDeepMemoryZoom, 0);
    EXPECT_TRUE(prompted("Too many zooms are already open!"));
    EXPECT_FALSE(d.IsPlacing());
    for (int i = 0; i < 4; ++i)
        d.ZoomItemAtIndex(i).zoomDisplay = nullptr;
}

TEST_F(DecDisplayTest, BandsAndLabelsAreDrawnAndAClosedZoomDisplayFreesItsItem) {
    addDeepChannel(200000);
    VTDecDisplay& d = openDec(1000, 300);
    VTZoomItem& item = d.ZoomItemAtIndex(1);
    item.start = d.XToTime(400);
    item.end = d.XToTime(600);
    item.trigger = item.start;
    item.zoomDisplay = &d; // any display stands for the zoom display here
    const QImage image = paint(d);
    if (const char* path = std::getenv("DEC_DISPLAY_SCREENSHOT"))
        image.save(path);
    const int h = d.GetPlotHeight();
    EXPECT_EQ(pixel(image, 500, h - 2), d.GetGridColor()); // the band at the bottom
    EXPECT_EQ(pixel(image, 499, 5), d.GetGridColor());     // the centre line
    EXPECT_NE(pixel(image, 350, h - 2), d.GetGridColor());
    EXPECT_EQ(d.ZoomItemAt(500, 10), 1);
    EXPECT_EQ(d.ZoomItemAt(450, h - 2), 1);
    EXPECT_EQ(d.ZoomItemAt(100, 10), -1);

    d.OnZoomDisplayClosed(&d);
    EXPECT_EQ(d.ZoomItems()[1].zoomDisplay, nullptr);
    const QImage after = paint(d);
    EXPECT_NE(pixel(after, 500, h - 2), d.GetGridColor());
}

// A zoom window over the trigger takes the click: no trigger drag starts there. Hovering
// marks the window and leaving the view unmarks it, unless a window is being placed.
TEST_F(DecDisplayTest, AZoomWindowTakesTheClickAndLeavingUnmarksIt) {
    addDeepChannel(200000);
    VTDecDisplay& d = openDec(1000, 300);
    const int trigger = d.TimeToX(0);
    ASSERT_GT(trigger, 20);
    d.OnLButtonDown(0, POINT{trigger, 100});
    EXPECT_NE(d.GetMouseState(), kMouseIdle) << "the trigger mark is dragged";
    d.OnLButtonUp(0, POINT{trigger, 100});
    d.SetMouseState(kMouseIdle);

    VTZoomItem& item = d.ZoomItemAtIndex(2);
    item.start = d.XToTime(trigger - 20);
    item.end = d.XToTime(trigger + 20);
    item.zoomDisplay = &d; // any display stands for the zoom display here
    intptr_t hit = 0;
    EXPECT_EQ(d.HitTest(trigger, 100, &hit), VTDecDisplay::kHitZoomItem);
    d.OnLButtonDown(0, POINT{trigger, 100});
    EXPECT_EQ(d.GetMouseState(), kMouseIdle);
    d.OnLButtonUp(0, POINT{trigger, 100});

    d.OnMouseMove(0, POINT{trigger, 100});
    EXPECT_EQ(d.GetSelected(), 2);
    d.OnMouseLeave();
    EXPECT_EQ(d.GetSelected(), -1);

    doc_.state = 1;
    d.OnDeepMemoryZoom();
    ASSERT_TRUE(d.IsPlacing());
    const int placed = d.GetSelected();
    d.OnMouseLeave();
    EXPECT_EQ(d.GetSelected(), placed) << "the window being placed stays";
    d.CancelZoomPlacement();
    item.zoomDisplay = nullptr;
}

} // namespace

namespace {

// The whole deep record in 1000 columns: each column spans the lowest to the highest sample
// that falls into it, as computed here from the samples themselves.
TEST_F(DecDisplayTest, EachColumnSpansTheMinimumToTheMaximumOfItsSamples) {
    constexpr int64_t kSamples = 200000;
    VTChannel& c = addDeepChannel(kSamples);
    VTDecDisplay& d = openDec(1000, 300);
    d.SetTimeBase(20e-6f); // 200 samples per column
    d.ApplyTimeBase(false, false, 0);
    d.SetWindowStart(0);
    ASSERT_NEAR(d.GetWindowStart(), 0, 1e-9);
    ASSERT_NEAR(d.GetWindowLength(), 200e-6, 1e-9);
    ASSERT_FALSE(d.Traces().empty());
    const VTTrace& trace = *d.Traces()[0];
    const QImage image = paint(d);
    const COLORREF colour = c.GetColor();
    for (int x : {37, 151, 333, 512, 777, 901}) {
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        for (int64_t i = 0; i < kSamples; ++i)
            if (d.TimeToX(double(i) * 1e-9) == x) {
                const int32_t code = static_cast<int32_t>((i % 2000) - 1000);
                lo = std::min(lo, code);
                hi = std::max(hi, code);
            }
        ASSERT_GE(hi - lo, 150) << x; // a real reduction, not one sample
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            if (pixel(image, x, y) == colour) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        EXPECT_NEAR(top, trace.RawToY(hi), 1) << x;
        EXPECT_NEAR(bottom, trace.RawToY(lo), 1) << x;
    }
}

} // namespace
