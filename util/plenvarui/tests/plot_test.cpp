// Plotting on small images from sources held in memory: the thresholds of markers and of the
// column reduction, the columns of the reduction pixel for pixel, the chunk joins, channels
// of an interleaved source, hidden channels, a refusing arbiter and the scan for the range.
#include "util/plenvarui/pixel.h"
#include "util/plenvarui/tests/control_fixture.h"

#include <limits>

namespace plenvarui::test {
namespace {

constexpr COLORREF kGreen = 0x00FF00; // channel 0
constexpr COLORREF kBlue = 0xFF0000;  // channel 1

class PlotTest : public DirectControlTest {
protected:
    // A plot of h rows showing values 0 ... h + 1, so that a value v lands on row h - 1 - v.
    void range(int h) {
        c->put_MinSampleValue(0);
        c->put_MaxSampleValue(h + 1);
    }
    int rowOf(int h, double v) { return (h - 1) - int(v); }
};

TEST_F(PlotTest, MarkersAppearOnlyAboveFiveRadiiApartAndPointsAreCachedForTips) {
    std::vector<int16_t> flat(101, 50);
    ASSERT_EQ(ctrl_->AddChannelSource(makeSource(flat, 1).get(), nullptr), S_OK);
    bare();
    range(100);
    c->put_PageWidth(101);
    for (auto [w, markers] : {std::pair{500, false}, std::pair{501, true}}) {
        QImage img = draw(w, 100);
        EXPECT_EQ(c->ShouldDrawMarkers(false), markers) << w;
        const int x = int(50 * c->xScale());
        // The top of a marker's circle lies two rows above the line.
        EXPECT_EQ(at(img, x, rowOf(100, 50) - 2) == kGreen, markers) << w;
        EXPECT_EQ(at(img, x + 1, rowOf(100, 50)), kGreen);
    }
    const auto& points = c->book().channels().at(0).points;
    EXPECT_EQ(points.count, 101u);
    EXPECT_EQ(points.entries[100].x, int(100 * c->xScale()));
    EXPECT_EQ(points.entries[100].value.iVal, 50);
}

TEST_F(PlotTest, ReduceModeStartsAtSixteenFramesPerPixel) {
    ASSERT_EQ(ctrl_->AddChannelSource(makeSource(std::vector<int16_t>(6000, 5), 1).get(), nullptr),
              S_OK);
    bare();
    range(20);
    c->put_PageWidth(1025); // 64 pixels over 1024 steps: exactly 0.0625
    draw(64, 20);
    EXPECT_EQ(c->xScale(), 0.0625);
    EXPECT_GE(c->book().channels().at(0).lastColumnX, 0); // columns were collected
    c->put_PageWidth(5001);                               // 313 pixels over 5000 steps: 0.0626
    draw(313, 20);
    EXPECT_DOUBLE_EQ(c->xScale(), 0.0626);
    EXPECT_EQ(c->book().channels().at(0).lastColumnX, -1);
}

// 100 frames per pixel: column 1 holds frames 100 ... 199 and is drawn when frame 200 opens
// column 2, as a line from its maximum to frame 200 and a bar from its minimum to its maximum.
TEST_F(PlotTest, AReducedColumnIsItsLineAndItsBarPixelForPixel) {
    std::vector<int16_t> v(1001, 10);
    for (int p = 100; p < 200; ++p)
        v[p] = 40;
    v[150] = 30;
    v[160] = 50;
    v[200] = 70;
    ASSERT_EQ(ctrl_->AddChannelSource(makeSource(v, 1).get(), nullptr), S_OK);
    bare();
    range(100);
    c->put_PageWidth(1001);
    QImage img = draw(10, 100);
    ASSERT_DOUBLE_EQ(c->xScale(), 0.01);
    for (int y = 1; y < 99; ++y) {
        // Line rows y(50)=49 down to y(70)+1=30, bar rows y(30)=69 up to y(50)+1=50.
        const bool lit = y >= 30 && y <= 69;
        EXPECT_EQ(at(img, 1, y) == kGreen, lit) << "row " << y;
    }
}

TEST_F(PlotTest, NoSegmentJoinsTheChunksAtFrame65536) {
    std::vector<int16_t> v(70000, 10);
    for (size_t p = 65536; p < v.size(); ++p)
        v[p] = 90;
    MemorySource<int16_t>* raw = nullptr;
    ASSERT_EQ(ctrl_->AddChannelSource(makeSource(v, 1, &raw).get(), nullptr), S_OK);
    bare();
    range(100);
    c->put_PageWidth(70000);
    QImage img = draw(5000, 100);
    ASSERT_EQ(raw->reads.size(), 2u);
    EXPECT_EQ(raw->reads[1].offset, 65536u);
    const int x = int(65536 * c->xScale());
    for (int y = rowOf(100, 89); y <= rowOf(100, 11); ++y)
        EXPECT_NE(at(img, x, y), kGreen) << y;
    EXPECT_EQ(at(img, x + 2, rowOf(100, 90)), kGreen);
    EXPECT_EQ(at(img, x - 2, rowOf(100, 10)), kGreen);
}

TEST_F(PlotTest, ChannelsOfAnInterleavedSourceAndAHiddenOne) {
    std::vector<int16_t> v;
    for (int i = 0; i < 200; ++i) {
        v.push_back(10);
        v.push_back(60);
    }
    ASSERT_EQ(ctrl_->AddChannelSource(makeSource(v, 2).get(), nullptr), S_OK);
    bare();
    range(100);
    QImage img = draw(100, 100);
    EXPECT_EQ(at(img, 50, rowOf(100, 10)), kGreen);
    EXPECT_EQ(at(img, 50, rowOf(100, 60)), kBlue);
    ASSERT_EQ(ctrl_->put_ChannelVisibility(1, VARIANT_FALSE), S_OK);
    img = draw(100, 100);
    EXPECT_EQ(at(img, 50, rowOf(100, 10)), kGreen);
    EXPECT_NE(at(img, 50, rowOf(100, 60)), kBlue);
}

class RefusingArbiter final : public zarn::com::ObjectBase<IScopePlenvarChannelArbiter> {
public:
    HRESULT SafeToObtainChannelData(uint32_t) override {
        ++asked;
        return S_FALSE;
    }
    HRESULT OnScopeNeedsDataWhenAvailable(uint32_t id) override {
        wanted.push_back(id);
        return S_OK;
    }
    int asked = 0;
    std::vector<uint32_t> wanted;
};

TEST_F(PlotTest, ARefusingArbiterKeepsTheSourceUnreadAndIsToldOncePerPaint) {
    MemorySource<int16_t>* raw = nullptr;
    auto source = makeSource(std::vector<int16_t>(100, 10), 1, &raw);
    ComPtr<RefusingArbiter> arbiter = makeSink<RefusingArbiter>();
    ASSERT_EQ(ctrl_->AddChannelSource2(source.get(), arbiter.get(), 0, nullptr), S_OK);
    bare();
    range(100);
    QImage img = draw(50, 100);
    c->RefreshScope();
    draw(50, 100);
    EXPECT_TRUE(raw->reads.empty());
    EXPECT_EQ(arbiter->asked, 2);
    EXPECT_EQ(arbiter->wanted, (std::vector<uint32_t>{0, 0}));
    EXPECT_NE(at(img, 25, rowOf(100, 10)), kGreen);
}

// A read that delivers fewer frames than asked ends the data: its last column is drawn.
TEST_F(PlotTest, AShortReadFlushesTheLastColumn) {
    std::vector<int16_t> v(500, 10);
    for (int p = 400; p < 500; ++p)
        v[p] = p == 450 ? 20 : p == 460 ? 60 : 40;
    MemorySource<int16_t>* raw = nullptr;
    ASSERT_EQ(ctrl_->AddChannelSource(makeSource(v, 1, &raw).get(), nullptr), S_OK);
    bare();
    range(100);
    c->put_PageWidth(1001);
    QImage img = draw(10, 100);
    EXPECT_EQ(raw->reads.size(), 1u);
    // Column 4 (frames 400 ... 499): bar from y(20) to y(60).
    for (int y = rowOf(100, 59); y <= rowOf(100, 20); ++y)
        EXPECT_EQ(at(img, 4, y), kGreen) << y;
}

TEST(PixelOf, HoldsFarAndNotANumberValuesAtTwoToTheThirty) {
    EXPECT_EQ(pixelOf(12.9), 12);
    EXPECT_EQ(pixelOf(-12.9), -12);
    EXPECT_EQ(pixelOf(2.0e12), 1 << 30);
    EXPECT_EQ(pixelOf(-2.0e12), -(1 << 30));
    EXPECT_EQ(pixelOf(std::numeric_limits<double>::infinity()), 1 << 30);
    EXPECT_EQ(pixelOf(std::numeric_limits<double>::quiet_NaN()), -(1 << 30));
}

// Float samples far out of the range and NaN between ordinary ones: the ordinary samples are
// plotted where they belong and nothing is converted outside the range of int.
TEST_F(PlotTest, FarAndNotANumberFloatSamplesLeaveTheOthersInPlace) {
    std::vector<float> v(11, 5.0f);
    v[3] = 2.0e12f;
    v[4] = -2.0e12f;
    v[7] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_EQ(ctrl_->AddChannelSource(makeSource(v, 1).get(), nullptr), S_OK);
    bare();
    range(20);
    c->put_PageWidth(11);
    QImage img = draw(100, 20);                   // 10 pixels a step, no markers
    EXPECT_EQ(at(img, 5, rowOf(20, 5)), kGreen);  // between frames 0 and 1
    EXPECT_EQ(at(img, 95, rowOf(20, 5)), kGreen); // between frames 9 and 10
}

TEST_F(PlotTest, AutoScalingGivesTheWorkedRanges) {
    struct Case {
        const char* what;
        std::function<ComPtr<IScopePlenvarChannelSource>()> source;
        LONG lo, hi;
    };
    std::vector<uint8_t> ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[i] = uint8_t(i);
    const Case cases[] = {
        {"0..255", [&] { return makeSource(ramp, 1); }, -16, 271},
        {"all 100", [] { return makeSource(std::vector<int16_t>(50, 100), 1); }, -9, 109},
        {"all -3", [] { return makeSource(std::vector<int8_t>(50, -3), 1); }, -3, 0},
        {"u32 huge", [] { return makeSource(std::vector<uint32_t>(50, 0xFFFFFFF0u), 1); },
         -214748368, INT32_MAX},
    };
    for (const Case& k : cases) {
        ctrl_->ResetScopeData();
        ASSERT_EQ(ctrl_->AddChannelSource(k.source().get(), nullptr), S_OK);
        EXPECT_EQ(ctrl_->AutoSetScaling(), S_OK) << k.what;
        LONG lo = 0, hi = 0;
        ctrl_->get_MinSampleValue(&lo);
        ctrl_->get_MaxSampleValue(&hi);
        EXPECT_EQ(lo, k.lo) << k.what;
        EXPECT_EQ(hi, k.hi) << k.what;
    }
    ctrl_->put_ChannelVisibility(0, VARIANT_FALSE);
    ctrl_->put_MinSampleValue(5);
    EXPECT_EQ(ctrl_->AutoSetScaling(), S_FALSE);
    LONG lo = 0;
    ctrl_->get_MinSampleValue(&lo);
    EXPECT_EQ(lo, 5);
}

} // namespace
} // namespace plenvarui::test
