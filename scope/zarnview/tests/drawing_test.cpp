// Drawing offscreen with a real collection and signal files: the grid at the pixels its
// formulas give, label thinning and the cases without labels, the printed grid (also on a
// PDF page), persistence and a resize rebuilding the background.
#include "platform/com/ole/control.h"
#include "platform/system/clock.h"
#include "platform/ui/gdi/dc.h"
#include "scope/zarnview/axis_format.h"
#include "scope/zarnview/tests/fixture.h"

#include <QFile>
#include <QPrinter>
#include <cmath>

namespace zarnview::test {
namespace {

constexpr QRgb kYellow = 0xFFFFFF00;
constexpr QRgb kGreen = 0xFF00FF00;

bool yellow(const QImage& i, int x, int y) {
    return i.pixel(x, y) == kYellow;
}

// Rows (or columns) of the region that hold a pixel of `colour`, grouped into runs.
int runsOf(const QImage& image, QRect region, QRgb colour, bool byRow) {
    int runs = 0;
    bool inside = false;
    const int from = byRow ? region.top() : region.left();
    const int to = byRow ? region.bottom() : region.right();
    for (int a = from; a <= to; ++a) {
        bool any = false;
        const int bFrom = byRow ? region.left() : region.top();
        const int bTo = byRow ? region.right() : region.bottom();
        for (int b = bFrom; b <= bTo && !any; ++b)
            any = (byRow ? image.pixel(b, a) : image.pixel(a, b)) == colour;
        if (any && !inside)
            ++runs;
        inside = any;
    }
    return runs;
}

int countColour(const QImage& image, QRect region, QRgb colour) {
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

class DrawingTest : public ZarnViewTest {
protected:
    // Draws the control (unsited) through its view object into an image of w x h.
    QImage render(IDispatch* control, int w, int h, QImage* into = nullptr) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        QImage& target = into ? *into : image;
        CDC dc;
        dc.AttachImage(&target);
        ComPtr<IViewObject> view;
        EXPECT_EQ(control->QueryInterface(IID_IViewObject, view.outVoid()), S_OK);
        RECTL bounds{0, 0, target.width(), target.height()};
        EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.GetSafeHdc(),
                             &bounds, nullptr, nullptr, 0),
                  S_OK);
        dc.DeleteDC();
        return target;
    }
};

// 600 x 300 without a collection: plot (38, 20)-(580, 264), dx = 541 / 50, dy = 243 / 50.
TEST_F(DrawingTest, ScreenGridDotsAndPlusSignsWithoutACollection) {
    ComPtr<IDispatch> control = makeControl();
    QImage image = render(control.get(), 600, 300);
    const double dx = 541.0 / 50, dy = 243.0 / 50;
    auto gx = [&](int i) { return 38 + int(std::trunc(i * dx)); };
    auto gy = [&](int j) { return 20 + int(std::trunc(j * dy)); };
    struct Case {
        int x, y;
        bool grid;
    } cases[] = {
        {gx(5), gy(5), true},        {gx(5) - 1, gy(5), true}, {gx(5) + 1, gy(5), true},
        {gx(5), gy(5) - 1, true},    {gx(5), gy(5) + 1, true}, {gx(5) - 1, gy(5) - 1, false},
        {gx(1), gy(0), true},        {gx(0), gy(1), true},     {gx(1), gy(1), false},
        {gx(3), gy(5), true},        {gx(50), gy(50), true},   {gx(25), gy(25), true},
        {gx(25) + 2, gy(25), false}, {gx(2), gy(3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(yellow(image, c.x, c.y), c.grid) << c.x << "," << c.y;
    // Background black, and the labels: 11 vertical (1.00 down to -1.00) and 11 horizontal.
    EXPECT_EQ(image.pixel(300, 150 + 2), 0xFF000000u);
    EXPECT_EQ(runsOf(image, QRect(0, 0, 35, 300 - 36), kYellow, true), 11);
    EXPECT_GE(runsOf(image, QRect(0, 264, 600, 36), kYellow, false), 11);

    // The grid switched off leaves only the labels.
    ASSERT_EQ(put(control.get(), kGridVisible, Variant::i4(0)), S_OK);
    image = render(control.get(), 600, 300);
    EXPECT_EQ(countColour(image, QRect(38, 20, 542, 244), kYellow), 0);
}

TEST_F(DrawingTest, VerticalLabelsThinnedAndLabelsThatDoNotFit) {
    ComPtr<IDispatch> control = makeControl();
    ASSERT_EQ(put(control.get(), kNumVertDiv, Variant::i4(50)), S_OK);
    QImage image = render(control.get(), 600, 300);
    // Every fourth division and the bottom label: 12 + 1.
    EXPECT_EQ(runsOf(image, QRect(0, 0, 35, 300 - 36), kYellow, true), 13);
    // The bottom label stands at the strip's bottom.
    EXPECT_GT(countColour(image, QRect(0, 264 - 12, 35, 12), kYellow), 0);

    ASSERT_EQ(put(control.get(), kNumVertDiv, Variant::i4(10)), S_OK);
    QImage low = render(control.get(), 600, 70); // the left strip is 14 pixels high
    EXPECT_EQ(countColour(low, QRect(0, 0, 36, 70 - 36), kYellow), 0);
    QImage narrow = render(control.get(), 90, 300); // the bottom strip is 32 pixels wide
    EXPECT_EQ(countColour(narrow, QRect(38, 265, 32, 35), kYellow), 0); // below the plus signs
    EXPECT_GT(countColour(narrow, QRect(0, 0, 36, 264), kYellow), 0);
}

TEST_F(DrawingTest, AxisValuesCarryTheirPrefix) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1500, "1.50 KHz"},        {1e-13, "0.00 Hz"},      {-1500, "-1.50 KHz"},
        {0.25, "250.00 mHz"},      {2.5e-6, "2.50 uHz"},    {3e-9, "3.00 nHz"},
        {4e-12, "4.00 pHz"},       {999.999, "1000.00 Hz"}, {2e6, "2.00 MHz"},
        {7.5e9, "7.50 GHz"},       {1e12, "1.00 THz"},      {0, "0.00 Hz"},
        {std::nan(""), "0.00 Hz"}, {1, "1.00 Hz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatAxisValue("Hz", c.value), c.text) << c.value;
}

TEST_F(DrawingTest, PrintedGridIsLinesAndReachesAPdfPage) {
    ComPtr<IDispatch> control = makeControl();
    ASSERT_EQ(call(control.get(), kSetPrinting, {Variant::i4(1)}), S_OK);
    QImage image = render(control.get(), 600, 300);
    // Lines at plot left + trunc(i * 541 / 10 + 0.5): dotted, so about every other pixel.
    for (int i : {0, 3, 10}) {
        const int x = 38 + int(std::trunc(i * 541.0 / 10 + 0.5));
        EXPECT_GT(countColour(image, QRect(x, 20, 1, 244), kYellow), 80) << i;
    }
    EXPECT_EQ(countColour(image, QRect(38 + 27, 20 + 5, 1, 10), kYellow), 0);

    const QString pdf = QString::fromStdString((zarn::test::testRoot() / "grid.pdf").string());
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        CDC dc;
        ASSERT_TRUE(dc.AttachPrinter(&printer));
        ASSERT_GT(dc.StartDoc("grid"), 0);
        ASSERT_GT(dc.StartPage(), 0);
        ComPtr<IViewObject> view;
        ASSERT_EQ(control->QueryInterface(IID_IViewObject, view.outVoid()), S_OK);
        RECTL bounds{100, 100, 2500, 1300};
        EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.GetSafeHdc(),
                             &bounds, nullptr, nullptr, 0),
                  S_OK);
        dc.EndPage();
        dc.EndDoc();
        dc.DeleteDC();
    }
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
    EXPECT_GT(file.size(), 1000);
}

// A flat trace at `level` (screen y of a value) in green.
int traceRow(const QImage& image, int x) {
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) == kGreen)
            return y;
    return -1;
}

TEST_F(DrawingTest, PersistenceKeepsTracesForHalfASecond) {
    ComPtr<IDispatch> control = makeControl();
    ComPtr<IZarnGraphics> graphics = graphicsOf(control.get());
    ASSERT_TRUE(graphics);
    ComPtr<IZarnBuffer> b = makeBuffer(1000, 0, 1, [](int) { return 0.5; });
    ComPtr<IZarnGraphic> g;
    ASSERT_EQ(graphics->Add(b.get(), g.out()), S_OK);
    ASSERT_EQ(call(control.get(), kSetPersistenceTime, {Variant::i4(500)}), S_OK);
    // The tick stands just short of its 32-bit wrap; the background is 500 ms old only after
    // the wrap.
    uint64_t tick = 0xFFFFFF00u;
    zarn::sys::Tick::inject([&tick] { return tick; });
    struct RestoreTick {
        ~RestoreTick() { zarn::sys::Tick::inject({}); }
    } restoreTick;
    auto greenRows = [](const QImage& i) { return runsOf(i, QRect(300, 0, 1, 280), kGreen, true); };

    QImage first = render(control.get(), 600, 300);
    EXPECT_EQ(greenRows(first), 1);
    LONG_PTR data = 0;
    b->get_Data(&data);
    std::fill_n(reinterpret_cast<int16_t*>(data), 1000, int16_t(-512));
    b->BufferChanged();
    QImage second = render(control.get(), 600, 300);
    EXPECT_EQ(greenRows(second), 2); // the first trace persists under the second
    tick += 500;
    EXPECT_EQ(greenRows(render(control.get(), 600, 300)), 2) << "exactly 500 ms still persists";
    tick += 1;
    QImage third = render(control.get(), 600, 300);
    EXPECT_EQ(greenRows(third), 1);
    EXPECT_NE(traceRow(third, 300), traceRow(first, 300));

    // Without persistence every draw shows only the newest.
    ASSERT_EQ(call(control.get(), kSetPersistenceTime, {Variant::i4(0)}), S_OK);
    tick += 1; // a later paint: the background of the persistent period is rebuilt
    std::fill_n(reinterpret_cast<int16_t*>(data), 1000, int16_t(512));
    b->BufferChanged();
    EXPECT_EQ(greenRows(render(control.get(), 600, 300)), 1);
}

TEST_F(DrawingTest, ASignalFileIsDrawnInThePlotAndAResizeRebuildsTheBackground) {
    const std::string file = writeSignal("sine.sig", 2000, 0, 1000,
                                         [](int i) { return 0.8 * std::sin(i * 2 * M_PI / 500); });
    IDispatch* control = siteControl(600, 300);
    Variant result;
    ASSERT_EQ(call(control, kAddGraphicFromFile, {Variant::text(file)}, &result), S_OK);
    EXPECT_EQ(result.lVal, 0);
    // The collection picks the colour of a new graphic; the test wants one apart from the grid.
    ComPtr<IZarnGraphic> loaded;
    ASSERT_EQ(graphicsOf(control)->get_Item(1, loaded.out()), S_OK);
    loaded->put_Color(0x00FF00FF);
    controlWindow()->Invalidate(FALSE);
    QImage image = shot();
    ASSERT_FALSE(image.isNull());
    const char* keep = std::getenv("ZARNVIEW_SHOTS");
    if (keep)
        image.save(QString(keep) + "/sine.png");
    // The trace (in the colour the collection gives it) lies in the plot.
    auto tracePixels = [](const QImage& i, QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += i.pixel(x, y) == 0xFFFF00FFu;
        return n;
    };
    EXPECT_GT(tracePixels(image, QRect(60, 20, 500, 240)), 500);
    EXPECT_EQ(tracePixels(image, QRect(60, 0, 500, 8)), 0);

    site_->resize(400, 200);
    QImage small = shot();
    EXPECT_EQ(small.size(), QSize(400, 200));
    EXPECT_GT(countColour(small, QRect(0, 0, 400, 184), kYellow), 100);
    EXPECT_GT(tracePixels(small, QRect(60, 20, 300, 140)), 200);
}

} // namespace
} // namespace zarnview::test
