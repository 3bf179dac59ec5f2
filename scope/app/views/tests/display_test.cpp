// The time-domain display: time <-> pixel arithmetic, scroll limits and trigger centring,
// zoom results and refusals, hit tests, trace and trigger drawing and the mouse states.

#include "platform/ui/core/messages.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/views/display_math.h"
#include "scope/app/views/tests/display_fixture.h"

namespace {
using namespace vtviews::test;

// 1000 samples 1 us apart, 100 before the trigger: data from -100 us to 900 us.
int32_t ramp(LONG, LONGLONG i) {
    return static_cast<int32_t>(i % 1000) - 500;
}

class TimeDisplayTest : public DisplayTest {
protected:
    VTDisplay& openRamp(int width = 500, int height = 400) {
        addChannel(1, 1, 1000, 100, ramp);
        return open(width, height);
    }
};

TEST_F(TimeDisplayTest, InitialWindowCentresTheTrigger) {
    VTDisplay& d = openRamp();
    EXPECT_FLOAT_EQ(d.TimeBase().GetValue(), 5e-6f);
    EXPECT_DOUBLE_EQ(d.GetWindowLength(), 10 * static_cast<double>(5e-6f));
    EXPECT_DOUBLE_EQ(d.GetWindowStart(), -d.GetWindowLength() / 2);
    EXPECT_DOUBLE_EQ(d.GetDataStart(), -100e-6);
    EXPECT_NEAR(d.GetDataEnd(), 900e-6, 1e-15);
    EXPECT_EQ(d.FormatTimePerDivision(), "5 <s");
}

TEST_F(TimeDisplayTest, TimeAndColumnTruncateTowardZero) {
    VTDisplay& d = openRamp();
    const double ws = d.GetWindowStart(), wl = d.GetWindowLength();
    struct Case {
        double t;
        int x;
    };
    const double px = wl / 500; // one column
    const Case cases[] = {{0, 250},           {ws, 0},
                          {ws + 1.5 * px, 1}, {ws - 1.5 * px, -1}, // toward zero, not down
                          {ws + wl, 500},     {ws + 499.9 * px, 499}};
    for (const Case& c : cases) {
        EXPECT_EQ(d.TimeToX(c.t), c.x) << "t " << c.t;
        EXPECT_DOUBLE_EQ(d.XToTime(c.x), ws + c.x * wl / 500) << "x " << c.x;
    }
}

TEST_F(TimeDisplayTest, HorizontalScrollLimitsAndRange) {
    VTDisplay& d = openRamp();
    const double wl = d.GetWindowLength(), step = wl / 100;
    EXPECT_DOUBLE_EQ(d.GetScrollStep(), step);
    const double lower = -100e-6 - wl + 9 * step;
    const double upper = d.GetDataEnd() + wl - 9 * step;
    VTScrollInfo info;
    info.fMask = vtscroll::kAll;
    ASSERT_TRUE(d.GetScrollInfo(vtscroll::kHorizontal, &info));
    EXPECT_EQ(info.nMin, static_cast<int>(lower / step - 0.5));
    EXPECT_EQ(info.nMax, static_cast<int>(upper / step + 0.5));
    EXPECT_EQ(info.nPage, static_cast<UINT>(wl / step));
    d.SetWindowStart(-1);
    EXPECT_DOUBLE_EQ(d.GetWindowStart(), lower);
    d.SetWindowStart(1);
    EXPECT_DOUBLE_EQ(d.GetWindowStart(), upper - wl);
    info.fMask = vtscroll::kPos;
    d.GetScrollInfo(vtscroll::kHorizontal, &info);
    EXPECT_EQ(info.nPos, static_cast<int>((upper - wl) / step));
    // A line to the left moves one step.
    d.SendMessage(WM_HSCROLL, vtscroll::kLineUp, 0);
    EXPECT_NEAR(d.GetWindowStart(), upper - wl - step, 1e-18);
}

TEST_F(TimeDisplayTest, ShortDataWithTheTriggerOutsideIsCentred) {
    addChannel(1, 1, 10, 0, ramp); // 0 ... 10 us
    VTDisplay& d = open();
    d.SetWindowStart(1e-3);
    EXPECT_DOUBLE_EQ(d.GetWindowStart(), -static_cast<double>(5e-6f) * 10 / 2);
}

TEST_F(TimeDisplayTest, ZoomRectanglesAndClicks) {
    VTDisplay& d = openRamp();
    // A two-division rectangle: 1 us per division (twice the sample interval is the
    // finest accepted), zoom disarmed, the window's left edge at the rectangle's.
    const double left = d.XToTime(100);
    EXPECT_EQ(d.OnZoomRect(100, 10, 200, 20), kMouseIdle);
    EXPECT_FLOAT_EQ(d.TimeBase().GetValue(), 1e-6f);
    EXPECT_EQ(d.FormatTimePerDivision(), "1 <s");
    EXPECT_NEAR(d.GetWindowStart(), left, 1e-12);
    EXPECT_EQ(prompts_->beeps(), 0);

    // One-pixel rectangles step the time base down and stay armed, until the next step
    // would be refused: one beep, disarmed, the time base kept.
    d.SetTimeBase(5e-6f);
    d.ApplyTimeBase(false, false, 0);
    std::vector<int> results;
    std::vector<float> bases;
    for (int i = 0; i < 3; ++i) {
        results.push_back(d.OnZoomRect(200, 0, 201, 0));
        bases.push_back(d.TimeBase().GetValue());
    }
    EXPECT_EQ(results, std::vector<int>({3, 3, 0}));
    EXPECT_EQ(bases, std::vector<float>({2e-6f, 1e-6f, 1e-6f}));
    EXPECT_EQ(prompts_->beeps(), 1);

    // Zoom-out clicks up to the data span (1 ms): armed until the refusal, which beeps.
    d.SetTimeBase(2e-4f);
    d.ApplyTimeBase(false, false, 0);
    EXPECT_EQ(d.OnZoomClick(10, 10), kMouseZoomOutArmed); // 0.5 ms
    EXPECT_EQ(d.OnZoomClick(10, 10), kMouseIdle);         // 1 ms (as a float) is beyond it
    EXPECT_FLOAT_EQ(d.TimeBase().GetValue(), 5e-4f);
    EXPECT_EQ(prompts_->beeps(), 2);
}

TEST_F(TimeDisplayTest, WheelZoomRefusalsKeepTheTimeBase) {
    VTDisplay& d = openRamp();
    d.SetTimeBase(5e-7f);
    d.ApplyTimeBase(false, false, 0);
    d.ZoomIn(); // 2e-7: below half the sample interval
    EXPECT_FLOAT_EQ(d.TimeBase().GetValue(), 5e-7f);
    EXPECT_EQ(prompts_->beeps(), 1);
    d.SetTimeBase(1e-3f);
    d.ZoomOut();
    EXPECT_FLOAT_EQ(d.TimeBase().GetValue(), 1e-3f);
    EXPECT_EQ(prompts_->beeps(), 2);
    d.SetTimeBase(1e-5f);
    d.ZoomOut();
    EXPECT_FLOAT_EQ(d.TimeBase().GetValue(), 2e-5f);
    EXPECT_EQ(prompts_->beeps(), 2);
}

TEST_F(TimeDisplayTest, HitTestPriorities) {
    VTDisplay& d = openRamp();
    VTTrace* t = d.Traces()[0].get();
    VTChannel* c = t->Channel();
    const int64_t range = static_cast<int64_t>(c->HeaderRange() * 500);
    const int zeroY =
        t->SampleToY(VTRescaleInt64(c->Resolution(), 0, range, 0, 0), c->Resolution());
    ASSERT_GT(zeroY, 20);
    d.PlaceCursor1(d.XToTime(100));
    struct Case {
        const char* what;
        int x, y, code;
        intptr_t item;
    };
    const Case cases[] = {
        {"cursor before zero line", 103, zeroY, kHitCursor, 0},
        {"zero line", 300, zeroY + 4, kHitZeroLine, reinterpret_cast<intptr_t>(t)},
        {"beyond zero line", 300, zeroY + 5, 0, 0},
        {"trigger", 252, 5, kHitTrigger, 0},
        {"cursor before trigger", 105, 5, kHitCursor, 0},
        {"cursor edge", 106, 5, 0, 0},
    };
    for (const Case& k : cases) {
        intptr_t item = -7;
        EXPECT_EQ(d.HitTest(k.x, k.y, &item), k.code) << k.what;
        if (k.code != 0 && k.code != kHitTrigger) {
            EXPECT_EQ(item, k.item) << k.what;
        }
    }
    EXPECT_EQ(doc_.current, c) << "a zero-line hit makes the channel current";
    // Without a visible trace only the trigger is found.
    d.HideTrace(t);
    intptr_t item = 0;
    EXPECT_EQ(d.HitTest(103, zeroY, &item), 0);
    EXPECT_EQ(d.HitTest(250, zeroY, &item), kHitTrigger);
}

TEST_F(TimeDisplayTest, TraceAndZeroLineAreDrawn) {
    addChannel(1, 1, 1000, 100, [](LONG, LONGLONG) { return 500; }); // 0.5 V throughout
    VTDisplay& d = open();
    VTTrace* t = d.Traces()[0].get();
    const COLORREF colour = t->Channel()->GetColor();
    QImage image = paint(d);
    const int y = t->UnitsToY(0.5);
    int columns = 0;
    for (int x = 10; x < 490; ++x)
        for (int dy = -1; dy <= 1; ++dy)
            if (pixel(image, x, y + dy) == colour) {
                ++columns;
                break;
            }
    EXPECT_GE(columns, 478) << "trace at y " << y;
    // The zero line: dash-dot in the channel colour at the trace's zero level.
    const int zero = t->UnitsToY(0);
    int dashes = 0;
    for (int x = 10; x < 240; ++x)
        dashes += pixel(image, x, zero) == colour;
    EXPECT_GT(dashes, 100);
    EXPECT_LT(dashes, 230);
    // Without a capture the state word is 0 and no trace is drawn.
    doc_.state = 0;
    image = paint(d);
    EXPECT_NE(pixel(image, 100, y), colour);
}

TEST_F(TimeDisplayTest, TriggerMarkAtTheRightEdgeAndArrowOutside) {
    VTDisplay& d = openRamp();
    d.SetZeroLines(0);
    doc_.state = 0;
    const COLORREF mark = RGB(255, 255, 185); // the inverse of the background
    const int h = d.GetPlotHeight();
    d.SetWindowStart(-d.GetWindowLength()); // trigger at x = plot width
    ASSERT_EQ(d.TimeToX(0), 500);
    QImage image = paint(d);
    EXPECT_EQ(pixel(image, 499, 1), mark) << "top wedge one pixel inside";
    int dots = 0;
    for (int y = 10; y < h - 10; ++y)
        dots += pixel(image, 499, y) == mark;
    EXPECT_GT(dots, (h - 20) / 4);
    // The T glyph's stem at x0 + 8 with x0 clamped to width - 18.
    EXPECT_EQ(pixel(image, 482 + 8, h - 10), mark);
    // No arrow while the trigger is in the window.
    EXPECT_NE(pixel(image, 495, h - 33), mark);

    d.SetWindowStart(10e-6); // trigger left of the window
    ASSERT_LT(d.TimeToX(0), 0);
    image = paint(d);
    for (int x = 1; x < 13; ++x)
        EXPECT_EQ(pixel(image, x, h - 33), mark) << "arrow x " << x;
    EXPECT_EQ(pixel(image, 8, h - 10), mark) << "T at the left edge";
}

TEST_F(TimeDisplayTest, TriggerLevelLineOfAChannelWithADcOffset) {
    VTChannel& c = addChannel(1, 1, 1000, 100, [](LONG, LONGLONG) { return 0; });
    // Drawn as an input; a file channel again when the case ends, so it frees its stage.
    c.Type = kChannelHardware;
    struct FileAgain {
        VTChannel& c;
        ~FileAgain() { c.Type = kChannelFile; }
    } fileAgain{c};
    auto* stage = static_cast<IDirectVelotraceBuffer*>(c.GetBuffer());
    stage->Header().DcOffsetMv = 200;
    doc_.triggerSource = &c;
    doc_.triggerLevels = {50};
    VTDisplay& d = open();
    d.SetZeroLines(0);
    doc_.state = 0;
    QImage image = paint(d);
    ASSERT_EQ(c.GetDcOffset(), 200);
    VTTrace* t = d.Traces()[0].get();
    // 50 % of full scale is the code of half the positive full scale, drawn where the signal's
    // own codes of that value are (the file's natural polarity flips the level with the
    // codes; the offset is taken off and added back).
    ASSERT_LT(c.Resolution(), 0);
    ASSERT_EQ(c.Polarity(), 0u);
    const int want = t->SampleToY(-c.Resolution() / 2, c.Resolution());
    EXPECT_LT(want, t->SampleToY(0, c.Resolution())) << "above the zero level";
    int found = -1;
    for (int y = 0; y < d.GetPlotHeight() && found < 0; ++y) {
        int n = 0;
        for (int x = 20; x < 200; ++x)
            n += pixel(image, x, y) == c.GetColor();
        if (n > 40)
            found = y;
    }
    EXPECT_EQ(found, want);
    d.SetTriggerLines(0);
    image = paint(d);
    EXPECT_NE(pixel(image, 21, want), c.GetColor());
    EXPECT_NE(pixel(image, 22, want), c.GetColor());
}

TEST_F(TimeDisplayTest, MouseZoomAndDrags) {
    VTDisplay& d = openRamp();
    // "Zoom In", then a one-division rectangle with the mouse.
    d.SendMessage(WM_COMMAND, vtcmd::kZoomIn, 0);
    EXPECT_EQ(d.GetMouseState(), kMouseZoomInArmed);
    d.OnLButtonDown(MK_LBUTTON, POINT{100, 50});
    EXPECT_EQ(d.GetMouseState(), kMouseZoomRect);
    d.OnMouseMove(MK_LBUTTON, POINT{200, 60});
    d.OnLButtonUp(0, POINT{200, 60});
    EXPECT_EQ(d.GetMouseState(), kMouseIdle);
    EXPECT_FLOAT_EQ(d.TimeBase().GetValue(), 1e-6f);

    // Dragging the trigger: time 0 follows the mouse; leaving the view ends the drag.
    const int x0 = d.TimeToX(0);
    d.OnLButtonDown(MK_LBUTTON, POINT{x0, 5});
    EXPECT_EQ(d.GetMouseState(), kMouseTriggerMove);
    d.OnMouseMove(MK_LBUTTON, POINT{300, 5});
    EXPECT_DOUBLE_EQ(d.GetWindowStart(), -300 * d.GetWindowLength() / 500);
    d.OnMouseLeave();
    EXPECT_EQ(d.GetMouseState(), kMouseIdle);

    // Dragging a cursor in track mode moves the other by the same time.
    d.PlaceCursor1(d.XToTime(100));
    d.PlaceCursor2(d.XToTime(400));
    d.SetTrackMode(1);
    const double gap = d.GetCursor(1)->GetTime() - d.GetCursor(0)->GetTime();
    d.OnLButtonDown(MK_LBUTTON, POINT{100, 5});
    EXPECT_EQ(d.GetMouseState(), kMouseCursorMove);
    d.OnMouseMove(MK_LBUTTON, POINT{120, 5});
    d.OnLButtonUp(0, POINT{120, 5});
    EXPECT_DOUBLE_EQ(d.GetCursor(0)->GetTime(), d.XToTime(120));
    EXPECT_NEAR(d.GetCursor(1)->GetTime() - d.GetCursor(0)->GetTime(), gap, 1e-15);
    EXPECT_EQ(d.GetMouseState(), kMouseIdle);

    // "Zoom Out" stays armed click after click.
    d.SendMessage(WM_COMMAND, vtcmd::kZoomOut, 0);
    d.OnLButtonDown(MK_LBUTTON, POINT{10, 10});
    d.OnLButtonUp(0, POINT{10, 10});
    EXPECT_EQ(d.GetMouseState(), kMouseZoomOutArmed);
    EXPECT_FLOAT_EQ(d.TimeBase().GetValue(), 2e-6f);
}

TEST_F(TimeDisplayTest, ArrangeTracesSharesTheRows) {
    addChannel(1, 1, 100, 0, ramp);
    addChannel(2, 1, 100, 0, ramp);
    addChannel(3, 1, 100, 0, ramp);
    VTDisplay& d = open();
    // Three bands of 8/3 rows, the first trace at the top (positions grow downwards).
    const double step = 8.0 / 3;
    EXPECT_NEAR(d.Traces()[2]->GetVerticalPosition(), 4 - step / 2, 1e-12);
    EXPECT_NEAR(d.Traces()[1]->GetVerticalPosition(), 4 - step - step / 2, 1e-12);
    EXPECT_NEAR(d.Traces()[0]->GetVerticalPosition(), 4 - 2 * step - step / 2, 1e-12);
}

TEST_F(TimeDisplayTest, OverdrawEraseAndTriggerAlignCommands) {
    VTDisplay& d = openRamp();
    auto checked = [&](UINT id) {
        CCmdUI ui;
        ui.m_nID = id;
        d.OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
        return std::make_pair(ui.enabled, ui.checked);
    };
    EXPECT_EQ(checked(vtcmd::kTriggerCenter).second, 1);
    EXPECT_EQ(checked(vtcmd::kEraseDisplay).first, false);
    d.SendMessage(WM_COMMAND, vtcmd::kOverdraw, 0);
    EXPECT_EQ(d.GetPersistence(), -1);
    EXPECT_EQ(checked(vtcmd::kOverdraw).second, 1);
    EXPECT_EQ(checked(vtcmd::kEraseDisplay).first, true);
    d.SendMessage(WM_COMMAND, vtcmd::kTriggerRight, 0);
    EXPECT_DOUBLE_EQ(d.GetWindowStart(), -d.GetWindowLength());
    EXPECT_EQ(checked(vtcmd::kTriggerRight).second, 1);
    EXPECT_EQ(checked(vtcmd::kTriggerCenter).second, 0);
    d.SendMessage(WM_COMMAND, vtcmd::kTriggerLeft, 0);
    EXPECT_DOUBLE_EQ(d.GetWindowStart(), 0);
    d.SendMessage(WM_COMMAND, vtcmd::kCursor1, 0);
    EXPECT_DOUBLE_EQ(d.GetCursor(0)->GetTime(), d.GetWindowLength() / 4);
    d.SendMessage(WM_COMMAND, vtcmd::kCursor2, 0);
    EXPECT_DOUBLE_EQ(d.GetCursor(1)->GetTime(), 3 * d.GetWindowLength() / 4);
    d.SendMessage(WM_COMMAND, vtcmd::kCursor1, 0);
    EXPECT_EQ(d.GetCursor(0)->GetShown(), 0);
}

} // namespace

namespace {
using namespace vtviews::test;

class DisplayTextsTest : public DisplayTest {};

TEST_F(DisplayTextsTest, CentreTimeTexts) {
    addChannel(1, 1, 1000, 100, ramp);
    VTDisplay& d = open();
    const double half = d.GetWindowLength() / 2;
    struct Case {
        double centre;
        const char* text;
    };
    const Case cases[] = {{0, "0.0 s"},        {5e-12, "0.0 s"},   {-2.5e-10, "-250.0 ps"},
                          {2.5e-5, "25.0 <s"}, {-3e-3, "-3.0 ms"}, {2.5, "2.5 s"},
                          {4e-8, "40.0 ns"}};
    for (const Case& k : cases) {
        d.SetWindowStart(k.centre - half);
        if (d.GetWindowStart() != k.centre - half)
            continue; // outside the scroll range of this data
        EXPECT_EQ(d.FormatCenterTime(), k.text) << k.centre;
    }
}

TEST_F(DisplayTextsTest, RangeShadeIsBlendedOntoThePlot) {
    addChannel(1, 1, 1000, 100, [](LONG, LONGLONG) { return 0; });
    VTDisplay& d = open();
    d.SetZeroLines(0);
    VTTrace* t = d.Traces()[0].get();
    t->RangeShade = true;
    t->Alpha = 128;
    const COLORREF c = t->Channel()->GetColor(), bg = d.GetBackgroundColor();
    auto mix = [](int s, int b) { return (s * 128 + b * 127 + 127) / 255; };
    const COLORREF want = RGB(mix(GetRValue(c), GetRValue(bg)), mix(GetGValue(c), GetGValue(bg)),
                              mix(GetBValue(c), GetBValue(bg)));
    QImage image = paint(d);
    const int top = std::min(t->UnitsToY(1), t->UnitsToY(-1));
    const int bottom = std::max(t->UnitsToY(1), t->UnitsToY(-1));
    ASSERT_LT(top + 4, bottom);
    EXPECT_EQ(pixel(image, 33, top + 2), want);
    EXPECT_EQ(pixel(image, 33, bottom + 2), bg);
}

TEST_F(DisplayTextsTest, TrackingTooltipWhileTheTriggerMoves) {
    addChannel(1, 1, 1000, 100, ramp);
    VTDisplay& d = open();
    ASSERT_FALSE(d.IsToolTipShown());
    const int x0 = d.TimeToX(0);
    d.OnLButtonDown(MK_LBUTTON, POINT{x0, 5});
    d.OnMouseMove(MK_LBUTTON, POINT{x0 + 50, 5});
    EXPECT_TRUE(d.IsToolTipShown());
    EXPECT_EQ(d.ToolTipText(), d.FormatCenterTime());
    d.OnLButtonUp(0, POINT{x0 + 50, 5});
    EXPECT_FALSE(d.IsToolTipShown());
    EXPECT_EQ(d.ToolTipTick(), 0xFFFFFFFFu);
    // Switched off, a drag shows none.
    d.EnableToolTips(false);
    d.OnLButtonDown(MK_LBUTTON, POINT{x0 + 50, 5});
    d.OnMouseMove(MK_LBUTTON, POINT{x0, 5});
    EXPECT_FALSE(d.IsToolTipShown());
}

} // namespace
