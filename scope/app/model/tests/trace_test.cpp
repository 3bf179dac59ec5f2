// Traces: defaults, scale and position stepping, records, coordinates and the point builders
// over channels with real waveform objects.

#include "scope/app/model/app_settings.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/tests/model_fixture.h"
#include "scope/app/model/trace.h"

#include <cmath>

namespace {
using namespace vtmodel::test;

class FakeView : public VTDisplayLink {
public:
    int32_t Divisions() const override { return divisions; }
    int32_t Height() const override { return height; }
    int32_t Width() const override { return width; }
    double LeftTime() const override { return t0; }
    double TimeSpan() const override { return span; }
    double HighestPosition() const override { return 5; }
    double LowestPosition() const override { return -5; }
    bool HasWindow() const override { return false; }
    void Redraw() override {}
    void Invalidate() override { ++invalidated; }
    void UpdateVerticalScroll() override {}
    void UpdateVerticalExtent() override { ++extentUpdates; }
    void RedrawLeftBar() override {}
    void ClampTracePositions() override {}
    void RefreshTraceStyles() override { ++styleRefreshes; }
    int32_t Cookie() const override { return 1; }
    int32_t divisions = 10, height = 400, width = 500;
    double t0 = 0, span = 1;
    int invalidated = 0, extentUpdates = 0, styleRefreshes = 0;
};

class TraceTest : public ModelTest {
protected:
    // A channel over a plain stage of `length` samples per record, values(i), 1 us apart, the
    // first `pre` before the trigger; the buffer object spans +-1 V.
    VTChannel& channelOf(int32_t records, int64_t length, int64_t pre,
                         const std::function<int32_t(int64_t)>& values, int32_t bits = 12,
                         int32_t resolution = -1000) {
        stages_.push_back(std::make_unique<IDirectVelotraceBuffer>());
        IDirectVelotraceBuffer* stage_ = stages_.back().get();
        EXPECT_TRUE(stage_->AllocateSamples(records, length, pre, 1000000));
        VTBufferHeader& h = stage_->Header();
        h.SampleBits = bits;
        h.Resolution = resolution;
        h.InputRangeMv = 2000;
        for (int64_t i = 0; i < records * length; ++i)
            h.Data[i] = values(i);
        stage_->BufferObject()->put_Min(-1);
        stage_->BufferObject()->put_Max(1);
        stage_->BufferObject()->put_Resolution(resolution < 0 ? -resolution : resolution);
        channels_.push_back(std::make_unique<VTChannel>());
        VTChannel* channel_ = channels_.back().get();
        channel_->AttachBuffer(stage_);
        EXPECT_TRUE(channel_->RefreshFromBuffer(kLockShared));
        channel_->Unlock(kLockShared);
        return *channel_;
    }
    std::vector<VTPoint> points(const VTTrace& t) {
        return std::vector<VTPoint>(t.Points(), t.Points() + t.PointCount());
    }
    FakeView view_;
    // Every stage and channel a case made lives to its end; channels go before their stages.
    std::vector<std::unique_ptr<IDirectVelotraceBuffer>> stages_;
    std::vector<std::unique_ptr<VTChannel>> channels_;
};

TEST_F(TraceTest, DefaultsAndTenthsStepping) {
    VTGetAppSettings().DefaultTraceAlignment = 2;
    VTChannel& c = channelOf(1, 100, 0, [](int64_t) { return 0; });
    VTTrace t(&c, &view_);
    EXPECT_FLOAT_EQ(static_cast<float>(t.GetVerticalScale()), 1.0f);
    EXPECT_EQ(t.Scale().GetIndex(), 12);
    EXPECT_EQ(t.GetVerticalPosition(), 0);
    EXPECT_EQ(t.DrawStyle, 1u);
    EXPECT_TRUE(t.ConnectDots);
    EXPECT_EQ(t.GetRecord(), 0);
    EXPECT_EQ(t.Alpha, 192);
    EXPECT_EQ(t.Alignment(), 2);
    EXPECT_TRUE(t.IsVisible());
    EXPECT_EQ(t.FormatVerticalScale(), "1 V");
    struct Row {
        double from;
        bool up;
        double to;
    } rows[] = {{0.25, true, 0.3}, {0.25, false, 0.2},  {0, true, 0.1},
                {0, false, -0.1},  {-0.35, true, -0.3}, {0.3, false, 0.2}};
    for (const Row& r : rows) {
        t.SetVerticalPosition(r.from);
        r.up ? t.StepPositionUp() : t.StepPositionDown();
        EXPECT_NEAR(t.GetVerticalPosition(), r.to, 1e-12) << r.from << (r.up ? " up" : " down");
    }
    t.SetVerticalPosition(-0.2);
    EXPECT_EQ(t.FormatVerticalPosition(), "0.2");
    t.SetVerticalPosition(100); // held within D/2 + the range in divisions (2 V / 1 V)
    EXPECT_EQ(t.GetVerticalPosition(), 7);
}

TEST_F(TraceTest, SetRecordBeepsOutsideTheRecords) {
    VTChannel& c = channelOf(3, 10, 0, [](int64_t i) { return int32_t(i); });
    VTTrace t(&c, &view_);
    struct Row {
        int32_t asked, shown;
        int beeps;
    } rows[] = {{1, 1, 0}, {5, 2, 1}, {-2, 2, 1}, {-1, -1, 0}, {0, 0, 0}};
    for (const Row& r : rows) {
        const int before = prompts_->beeps();
        t.SetRecord(r.asked);
        EXPECT_EQ(t.GetRecord(), r.shown) << r.asked;
        EXPECT_EQ(prompts_->beeps() - before, r.beeps) << r.asked;
    }
    EXPECT_EQ(view_.extentUpdates, 1);
}

TEST_F(TraceTest, StepScaleDownRefusesBelowFourQuantisationSteps) {
    // 8-bit data: resolution 128 over 2 V, D = 10.
    VTChannel& c = channelOf(
        1, 10, 0, [](int64_t) { return 0; }, 8, 128);
    VTTrace t(&c, &view_);
    t.SetVerticalScale(0.002);
    EXPECT_FLOAT_EQ(static_cast<float>(t.GetVerticalScale()), 0.002f);
    t.StepScaleDown();
    EXPECT_FLOAT_EQ(static_cast<float>(t.GetVerticalScale()), 0.002f);
    EXPECT_EQ(prompts_->beeps(), 1);
    t.SetVerticalScale(0.01); // 2/128 = 0.0156 < 0.01 x 10 x 0.25
    t.StepScaleDown();
    EXPECT_FLOAT_EQ(static_cast<float>(t.GetVerticalScale()), 0.005f);
    EXPECT_EQ(prompts_->beeps(), 1);
    // Up is refused at twice the full range (2 V): 5 V stays.
    t.SetVerticalScale(5);
    t.StepScaleUp();
    EXPECT_FLOAT_EQ(static_cast<float>(t.GetVerticalScale()), 5.0f);
    EXPECT_EQ(prompts_->beeps(), 2);
    t.SetVerticalScale(2);
    t.StepScaleUp();
    EXPECT_FLOAT_EQ(static_cast<float>(t.GetVerticalScale()), 5.0f);
}

TEST_F(TraceTest, CoordinatesOfRawValuesAndUnits) {
    VTChannel& c = channelOf(1, 10, 0, [](int64_t) { return 0; });
    VTTrace t(&c, &view_);
    t.PrepareTransform();
    // 1 V per division, 10 divisions over 400 pixels; natural codes: +1000 is +1 V, up.
    EXPECT_EQ(t.RawToY(0), 200);
    EXPECT_EQ(t.RawToY(1000), 160);
    EXPECT_EQ(t.SampleToY(1000, -1000), t.RawToY(1000));
    EXPECT_EQ(t.UnitsToY(1.0), 160);
    EXPECT_EQ(t.YToUnits(160), 1000000);
    EXPECT_EQ(t.YToUnits(200), 0);
    EXPECT_EQ(c.SampleToUnits(1000), -1000000);
}

TEST_F(TraceTest, ADenseSquareWaveGivesOneMinMaxPairPerColumn) {
    // 100000 samples over 500 columns: 200 per column, a square wave of period 50.
    VTChannel& c = channelOf(1, 100000, 0, [](int64_t i) { return (i / 25) % 2 ? 500 : -500; });
    view_.span = 0.1;
    VTTrace t(&c, &view_);
    t.SetAlignment(0);
    ASSERT_EQ(t.PreparePoints(0, 0.1, 500), 500);
    t.PrepareTransform();
    const VTPoint* pts = t.Points();
    for (int32_t u = 0; u < 500; ++u) {
        EXPECT_EQ(pts[2 * u].x, u);
        EXPECT_EQ(pts[2 * u + 1].x, u);
        EXPECT_EQ(pts[2 * u].y, t.RawToY(-500)) << u;
        EXPECT_EQ(pts[2 * u + 1].y, t.RawToY(500)) << u;
    }
    EXPECT_EQ(t.PolylineCounts()[0], 2);
    EXPECT_EQ(t.PolylineCounts()[499], 2);
    // Draw style 0: one mean per column.
    t.SetDrawStyle(0);
    ASSERT_EQ(t.PreparePoints(0, 0.1, 500), 500);
    EXPECT_EQ(t.Points()[10].y, t.RawToY(0));
    EXPECT_EQ(t.PolylineCounts(), nullptr);
}

TEST_F(TraceTest, ASparseRampIsSmoothedByTheSpline) {
    // 13 samples of a ramp across 377 columns: one point per column from the first sample
    // to the last, on the ramp's straight line.
    VTChannel& c = channelOf(1, 13, 0, [](int64_t i) { return int32_t(i * 100); });
    view_.width = 377;
    view_.span = 13e-6;
    VTTrace t(&c, &view_);
    t.SetAlignment(0);
    t.SetDrawStyle(0);
    const int32_t n = t.PreparePoints(0, 13e-6, 377);
    const VTPoint* p = t.Points();
    ASSERT_GT(n, 300);
    const int32_t lastX = p[n - 1].x;
    EXPECT_NEAR(lastX, 348, 1);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(p[i].x, i);
        const double expected = t.RawToY(0) + (t.RawToY(1200) - t.RawToY(0)) * double(i) / lastX;
        EXPECT_NEAR(p[i].y, expected, 1.5) << i;
    }
    // 10 samples across 500 columns: one point per column between the first and the last.
    VTChannel& d = channelOf(1, 10, 0, [](int64_t i) { return int32_t((i % 2) * 300); });
    view_.width = 500;
    view_.span = 10e-6;
    VTTrace u(&d, &view_);
    u.SetAlignment(0);
    u.SetDrawStyle(0);
    EXPECT_NEAR(u.PreparePoints(0, 10e-6, 500), 451, 1);
    // Without connected dots the samples stay single points.
    u.SetConnectDots(false);
    EXPECT_EQ(u.PreparePoints(0, 10e-6, 500), 10);
}

TEST_F(TraceTest, AlignmentShiftsDataThatStartsBeforeTheTrigger) {
    // 1000 samples, 200 before the trigger, 1 us apart; a window of 1 ms over 500 columns.
    VTChannel& c = channelOf(1, 1000, 200, [](int64_t i) { return int32_t(i); });
    view_.span = 1e-3;
    struct Row {
        int32_t alignment;
        double t0;
        int32_t shift;
    } rows[] = {{0, -0.2e-3, 0}, {1, -0.2e-3, -100}, {2, -0.2e-3, 0}, {1, 0, -100}};
    for (const Row& r : rows) {
        VTTrace t(&c, &view_);
        t.SetAlignment(r.alignment);
        ASSERT_GT(t.PreparePoints(r.t0, r.t0 + 1e-3, 500), 0) << r.alignment;
        EXPECT_NEAR(t.XShift(), r.shift, 1) << r.alignment << " at " << r.t0;
        EXPECT_NEAR(t.TimeShift(), r.shift == 0 ? 0 : 0.2e-3, 1e-12) << r.alignment;
    }
    // Alignment 2 shifts data that lies wholly after the trigger.
    VTChannel& late = channelOf(1, 1000, -100, [](int64_t i) { return int32_t(i); });
    VTTrace t(&late, &view_);
    t.SetAlignment(2);
    ASSERT_GT(t.PreparePoints(0, 1e-3, 500), 0);
    EXPECT_NEAR(t.XShift(), 50, 1);
    EXPECT_EQ(t.GetStartTime(), 0);
}

TEST_F(TraceTest, AWindowOutsideTheDataOrWithoutDataGivesNoPoints) {
    VTChannel& c = channelOf(1, 1000, 0, [](int64_t i) { return int32_t(i); });
    view_.span = 1e-3;
    VTTrace t(&c, &view_);
    t.SetAlignment(0);
    EXPECT_EQ(t.PreparePoints(5e-3, 6e-3, 500), 0);
    EXPECT_EQ(t.PreparePoints(-6e-3, -5e-3, 500), 0);
    EXPECT_EQ(t.PreparePoints(-6e-3, -5e-3 - 1e-9, 0), 0);
    EXPECT_EQ(t.PreparePoints(1e-3, 1e-3, 500), 0); // span 0
    // Half the window before the data: the columns start at the first sample.
    EXPECT_NEAR(t.PreparePoints(-0.5e-3, 0.5e-3, 500), 250, 1);
    EXPECT_NEAR(t.Points()[0].x, 250, 1);
    VTChannel empty;
    VTTrace none(&empty, &view_);
    EXPECT_EQ(none.PreparePoints(0, 1, 500), 0);
}

TEST_F(TraceTest, StartAndEndTimesFollowTheAlignment) {
    VTChannel& c = channelOf(2, 1000, 200, [](int64_t) { return 0; });
    VTTrace t(&c, &view_);
    t.SetAlignment(0);
    EXPECT_NEAR(t.GetStartTime(), -0.2e-3, 1e-12);
    EXPECT_NEAR(t.GetEndTime(), 0.8e-3, 1e-12);
    t.SetAlignment(1);
    EXPECT_EQ(t.GetStartTime(), 0);
    EXPECT_NEAR(t.GetEndTime(), 1e-3, 1e-12);
    t.SetRecord(-1); // e = start x T x (R - 1) + e x R
    EXPECT_NEAR(t.GetEndTime(), 0.2e-3 + 2e-3, 1e-12);
}

} // namespace
