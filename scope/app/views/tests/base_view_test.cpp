// The base view: its graticule pixel by pixel on two plot sizes, the persistence of traces
// against an injected tick, the paint under a busy or abandoned drawing mutex, and resizes.

#include "scope/app/views/tests/view_fixture.h"
#include "scope/app/views/vt_view.h"

#include <cmath>
#include <thread>

namespace {
using namespace vtviews::test;

constexpr COLORREF kBack = RGB(0, 0, 70);
constexpr COLORREF kGrid = RGB(10, 200, 10);
constexpr COLORREF kXAxis = RGB(200, 10, 10);
constexpr COLORREF kYAxis = RGB(10, 10, 200);

// Draws each paint's "trace" as one pixel in a new column of row 1 and its "cursor" as one
// pixel in a new column of row 3, so accumulation shows which paints left what.
class MarkingView : public VTView {
public:
    void DrawTraces(CDC* dc) override { dc->SetPixel(10 + paints, 1, RGB(255, 255, 0)); }
    void DrawCursors(CDC* dc) override {
        dc->SetPixel(10 + paints, 3, RGB(0, 255, 255));
        ++paints;
    }
    int paints = 0;
};

class BaseViewTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (view_ != nullptr)
            view_->DestroyWindow();
    }
    MarkingView& open(int width, int height) {
        view_ = openView(new MarkingView, doc_, width, height);
        view_->SetGridColor(kGrid, true);
        view_->SetXAxisColor(kXAxis, true);
        view_->SetYAxisColor(kYAxis, true);
        return *view_;
    }
    TestDocument doc_;
    MarkingView* view_ = nullptr;
};

TEST_F(BaseViewTest, GraticuleOnPlotsWithAndWithoutWholeDivisions) {
    struct Size {
        int width, height;
    };
    for (Size s : {Size{500, 400}, Size{523, 397}}) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        if (view_ != nullptr)
            view_->DestroyWindow();
        MarkingView& v = open(s.width, s.height);
        const QImage& plot = *v.PlotImage();
        ASSERT_EQ(plot.width(), s.width);
        ASSERT_EQ(plot.height(), s.height);
        const double dx = s.width / 10.0 / 5, dy = s.height / 8.0 / 5;
        // Away from the border and centre ticks, every grid point shows by its kind.
        for (int i = 1; i < 50; ++i) {
            for (int j = 1; j < 40; ++j) {
                const int x = static_cast<int>(i * dx), y = static_cast<int>(j * dy);
                if (i == 25 || j == 20)
                    continue; // centre lines carry ticks
                const bool cross = i % 5 == 0 && j % 5 == 0;
                const bool dot = (i % 5 == 0) != (j % 5 == 0);
                const COLORREF want = cross || dot ? kGrid : kBack;
                EXPECT_EQ(pixel(plot, x, y), want) << "i " << i << " j " << j;
                if (cross) {
                    EXPECT_EQ(pixel(plot, x - 1, y), kGrid) << i << "," << j;
                    EXPECT_EQ(pixel(plot, x + 1, y), kGrid) << i << "," << j;
                    EXPECT_EQ(pixel(plot, x, y - 1), kGrid) << i << "," << j;
                    EXPECT_EQ(pixel(plot, x, y + 1), kGrid) << i << "," << j;
                } else if (dot) {
                    EXPECT_EQ(pixel(plot, x + 1, y), kBack) << i << "," << j;
                    EXPECT_EQ(pixel(plot, x, y + 1), kBack) << i << "," << j;
                }
            }
        }
        // Ticks on the left and right edges: 4 pixels long on a division, 2 between, in the
        // Y-axis colour; the line's own end pixel is left out.
        for (int k = 1; k < 40; ++k) {
            const int y = static_cast<int>(static_cast<int64_t>(k) * s.height / 40);
            const int h = k % 5 == 0 ? 4 : 2;
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(pixel(plot, x, y) == kYAxis, x < h) << "left k " << k << " x " << x;
            for (int x = s.width - 6; x < s.width; ++x)
                EXPECT_EQ(pixel(plot, x, y) == kYAxis, x >= s.width - h)
                    << "right k " << k << " x " << x;
        }
        // Ticks along the top edge and the horizontal centre line in the X-axis colour.
        const int centreY = static_cast<int>(s.height / 8.0 * 4);
        for (int k = 1; k < 50; ++k) {
            if (k == 25)
                continue; // the vertical centre line's own ticks are drawn over it
            const int x = static_cast<int>(static_cast<int64_t>(k) * s.width / 50);
            const int h = k % 5 == 0 ? 4 : 2;
            for (int y = 0; y < 6; ++y)
                EXPECT_EQ(pixel(plot, x, y) == kXAxis, y < h) << "top k " << k << " y " << y;
            for (int y = centreY - 5; y < centreY + 5; ++y)
                EXPECT_EQ(pixel(plot, x, y) == kXAxis, y >= centreY - h && y < centreY + h)
                    << "centre k " << k << " y " << y;
        }
        // The grid leaves the last minor column and row alone except on division lines.
        const int lastX = static_cast<int>(49 * dx), lastY = static_cast<int>(39 * dy);
        EXPECT_EQ(pixel(plot, lastX, static_cast<int>(7 * dy)), kBack);
        EXPECT_EQ(pixel(plot, lastX, static_cast<int>(10 * dy)), kGrid);
        EXPECT_EQ(pixel(plot, static_cast<int>(7 * dx), lastY), kBack);
        EXPECT_EQ(pixel(plot, static_cast<int>(10 * dx), lastY), kGrid);
    }
}

TEST_F(BaseViewTest, HiddenGridAndAxesLeaveOnlyTheBorderTicks) {
    MarkingView& v = open(300, 200);
    v.SetGridVisible(0);
    v.SetXAxisVisible(0);
    v.SetYAxisVisible(0);
    const QImage& plot = *v.PlotImage();
    EXPECT_EQ(pixel(plot, 30, 25), kBack);                           // a cross of the grid
    EXPECT_EQ(pixel(plot, 150, static_cast<int>(200 * 0.2)), kBack); // centre-line tick
    EXPECT_EQ(pixel(plot, 0, 25), kYAxis);                           // border tick stays
    EXPECT_EQ(pixel(plot, 30, 0), kXAxis);
}

TEST_F(BaseViewTest, PersistenceDecidesWhatAccumulates) {
    ManualTick tick;
    MarkingView& v = open(200, 100);
    auto tracePixels = [](const QImage& image) {
        std::vector<int> xs;
        for (int x = 0; x < image.width(); ++x)
            if (pixel(image, x, 1) == RGB(255, 255, 0))
                xs.push_back(x);
        return xs;
    };
    auto cursorPixels = [](const QImage& image) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            n += pixel(image, x, 3) == RGB(0, 255, 255);
        return n;
    };

    // None: each paint starts from the background.
    paint(v);
    QImage second = paint(v);
    EXPECT_EQ(tracePixels(second), std::vector<int>({11}));
    EXPECT_EQ(cursorPixels(second), 1);

    // Infinite: traces stay until an erase, cursors never accumulate.
    v.SetPersistence(-1);
    v.RequestErase();
    paint(v);
    tick.now += 1000000;
    paint(v);
    QImage fourth = paint(v);
    EXPECT_EQ(tracePixels(fourth), std::vector<int>({12, 13, 14}));
    EXPECT_EQ(cursorPixels(fourth), 1);
    v.RequestErase();
    EXPECT_EQ(tracePixels(paint(v)), std::vector<int>({15}));

    // Finite: traces stay until the persistence has passed since the last renewal.
    v.SetPersistence(100);
    v.RequestErase();
    paint(v); // renews at 'now'
    tick.now += 100;
    EXPECT_EQ(tracePixels(paint(v)), std::vector<int>({16, 17})); // not yet earlier than now
    tick.now += 1;
    EXPECT_EQ(tracePixels(paint(v)), std::vector<int>({18}));
    EXPECT_EQ(cursorPixels(paint(v)), 1);
}

TEST_F(BaseViewTest, PaintsWhileTheAcquisitionHoldsTheDrawingMutex) {
    MarkingView& v = open(200, 100);
    zarn::sync::Event held(true, false), done(true, false);
    std::thread holder([&] {
        ASSERT_EQ(doc_.mutex.lock(0).status, zarn::sync::WaitStatus::Signaled);
        held.set();
        zarn::sync::waitOne(done, zarn::sync::kInfinite);
        doc_.mutex.release();
    });
    zarn::sync::waitOne(held, zarn::sync::kInfinite);
    QImage image = paint(v);
    EXPECT_EQ(pixel(image, 10, 1), RGB(255, 255, 0)) << "a busy lock does not stop the paint";
    // The paint did not take the holder's mutex away.
    EXPECT_EQ(doc_.mutex.lock(0).status, zarn::sync::WaitStatus::Timeout);
    done.set();
    holder.join();
    // And a paint that got the mutex gave it back.
    paint(v);
    std::thread other([&] {
        EXPECT_EQ(doc_.mutex.lock(0).status, zarn::sync::WaitStatus::Signaled);
        doc_.mutex.release();
    });
    other.join();
}

TEST_F(BaseViewTest, AnAbandonedDrawingMutexIsGivenBack) {
    MarkingView& v = open(200, 100);
    std::thread dies([&] { doc_.mutex.lock(0); });
    dies.join();
    QImage skipped = paint(v);
    EXPECT_EQ(v.paints, 0) << "the abandoned wait ends this paint";
    // The acquisition can take the mutex again, and the next paint draws.
    std::thread acquisition([&] {
        EXPECT_EQ(doc_.mutex.lock(0).status, zarn::sync::WaitStatus::Signaled);
        doc_.mutex.release();
    });
    acquisition.join();
    QImage image = paint(v);
    EXPECT_EQ(pixel(image, 10, 1), RGB(255, 255, 0));
}

TEST_F(BaseViewTest, AZeroSizeResizeKeepsThePlot) {
    MarkingView& v = open(200, 100);
    const QImage* before = v.PlotImage();
    v.ResizePlot(0, 300, nullptr);
    v.ResizePlot(150, 0, nullptr);
    EXPECT_EQ(v.PlotImage(), before);
    EXPECT_EQ(v.GetPlotWidth(), 200);
    EXPECT_EQ(v.GetPlotHeight(), 100);
    v.ResizePlot(150, 300, nullptr);
    EXPECT_EQ(v.GetPlotWidth(), 300);
    EXPECT_EQ(v.PlotImage()->height(), 150);
}

TEST_F(BaseViewTest, ColourChangesKeepThePreviousColour) {
    MarkingView& v = open(100, 80);
    v.SetBackgroundColor(RGB(1, 2, 3), true);
    EXPECT_EQ(v.GetPreviousBackgroundColor(), kBack);
    EXPECT_EQ(pixel(*v.PlotImage(), 50, 13), RGB(1, 2, 3));
}

} // namespace
