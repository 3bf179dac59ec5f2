// The measurement cursors: the interpolated value on both sides of a sample, at the first
// and last sample and beyond the data, their texts, what counts as shown, and their drawing.

#include "scope/app/views/tests/display_fixture.h"

namespace {
using namespace vtviews::test;

class CursorTest : public DisplayTest {
protected:
    // Sample i holds i + 10 mV; 1000 samples 1 us apart, 100 before the trigger, so sample
    // i stands at (i - 100) us.
    VTDisplay& openRamp() {
        addChannel(1, 1, 1000, 100, [](LONG, LONGLONG i) { return static_cast<int32_t>(i + 10); });
        return open();
    }
};

TEST_F(CursorTest, ValuesAcrossTheData) {
    VTDisplay& d = openRamp();
    VTGraphicCursor& c = *d.GetCursor(0);
    ASSERT_EQ(c.GetTrace(), d.Traces()[0].get()) << "an added trace binds a free cursor";
    struct Case {
        const char* what;
        double time;
        double volts;
        bool marker;
    };
    const Case cases[] = {
        {"f > 0 between samples 110 and 111", 10.25e-6, 0.12025, true},
        {"f < 0 before the trigger", -10.25e-6, 0.09975, true},
        {"on a sample", 20e-6, 0.130, true},
        {"first sample is measured", -100e-6, 0.010, true},
        {"last sample", 899e-6, 1.009, true},
        {"beyond the last: the neighbour is the sample itself", 899.5e-6, 1.009, true},
        {"after the data", 900.5e-6, 0, false},
        {"before the data", -101.5e-6, 0, false},
    };
    for (const Case& k : cases) {
        c.SetTime(k.time);
        c.SetShown(1);
        EXPECT_NEAR(c.GetValue(), k.volts, 1e-9) << k.what;
        paint(d);
        EXPECT_EQ(!c.HasNoMarker(), k.marker) << k.what;
    }
    c.SetTime(10.25e-6);
    VTGetViewSettings().CursorVPrecision = 2;
    VTGetViewSettings().CursorHPrecision = 1;
    EXPECT_EQ(c.FormatValue(), "120.25 mV");
    EXPECT_EQ(c.FormatTime(), "10.2 <s");
    VTGetViewSettings() = VTViewSettings{};
}

TEST_F(CursorTest, UnboundAndHiddenTraces) {
    VTDisplay& d = openRamp();
    VTGraphicCursor& c = *d.GetCursor(1);
    VTTrace* t = d.Traces()[0].get();
    d.PlaceCursor2(10e-6);
    EXPECT_TRUE(c.IsShown());
    // A hidden trace leaves the cursor unbound (hiding detaches it), so it stays shown.
    d.HideTrace(t);
    EXPECT_EQ(c.GetTrace(), nullptr);
    EXPECT_TRUE(c.IsShown());
    EXPECT_EQ(c.GetValue(), 0);
    EXPECT_EQ(c.FormatValue(), "");
    // Bound to a hidden trace it is not shown for the panes.
    c.SetTrace(t);
    EXPECT_FALSE(c.IsShown());
    c.SetShown(0);
    EXPECT_FALSE(c.IsShown());
}

TEST_F(CursorTest, DrawnLineAndMarker) {
    VTDisplay& d = openRamp();
    d.SetZeroLines(0);
    VTGraphicCursor& bound = *d.GetCursor(0);
    VTGraphicCursor& unbound = *d.GetCursor(1);
    unbound.SetTrace(nullptr);
    d.PlaceCursor1(d.XToTime(100) + 1e-9);
    d.PlaceCursor2(d.XToTime(400) + 1e-9);
    const COLORREF colour = d.Traces()[0]->Channel()->GetColor();
    QImage image = paint(d);
    ASSERT_EQ(bound.GetX(), 100);
    ASSERT_EQ(unbound.GetX(), 400);
    int boundLine = 0, unboundLine = 0;
    for (int y = 0; y < d.GetPlotHeight(); ++y) {
        boundLine += pixel(image, 100, y) == colour;
        unboundLine += pixel(image, 400, y) == d.GetGridColor();
    }
    EXPECT_GT(boundLine, 100) << "dashed in the trace's colour";
    EXPECT_GT(unboundLine, 100) << "dotted in the grid colour";
    // The marker square around the sample under cursor 1, none for the unbound one.
    const int y = bound.GetY();
    EXPECT_FALSE(bound.HasNoMarker());
    EXPECT_EQ(pixel(image, 96, y), colour);
    EXPECT_EQ(pixel(image, 104, y + 2), colour);
    EXPECT_TRUE(unbound.HasNoMarker());
    EXPECT_NE(pixel(image, 396, unbound.GetY()), d.GetGridColor());
}

} // namespace
