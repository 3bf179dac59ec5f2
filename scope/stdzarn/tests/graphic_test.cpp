// A buffer's screen forms and the graphic object, through the server's classes: pixels of
// Draw and GetPicture, the graphic's window, positions, buffer, name and colour, its drawing,
// hit test and cursor coordinates.
#include "platform/com/ole/ole.h"
#include "platform/com/stream.h"
#include "platform/ui/gdi/dc.h"
#include "scope/stdzarn/control_interfaces.h"
#include "scope/stdzarn/tests/fixture.h"

#include <QImage>
#include <cmath>

namespace stdzarn::test {
namespace {

// Tests one sample buffer and one graphic as a drawing pipeline. The fixture fills a buffer with
// integer codes, attaches it to a graphic, draws through the COM view interface into an in-memory
// image, then reads back pixels and the graphic's own point list. Drawing produces that list, and
// the hit test and the cursor lookup read it, so those tests draw before they ask. Window values
// and positions are checked without drawing, since a position is a fraction of the window running
// from -0.5 to 0.5 with 0 in the middle.
constexpr COLORREF kRed = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Windows colours keep red in the low byte, while image pixels keep it in the third, so the bytes
// are swapped and full opacity is added: 0x0000FF becomes 0xFFFF0000.
uint32_t argb(COLORREF c) {
    return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// Each test builds its own buffers and graphics through these helpers, so no window, colour or
// point list carries over from one test to the next.
class GraphicTest : public StdZarnTest {
protected:
    void SetUp() override {
        StdZarnTest::SetUp();
        zarn::ole::ensureGuiApplication();
    }
    // A dtInt16 record over 0..1 s, -1..1 V at resolution 1024, filled by `code(i)`.
    template <typename F> ComPtr<IZarnBuffer> record(int size, F code) {
        // The codes run against the voltage, 1024 to a volt here: -512 is +0.5 V and 512 is -0.5
        // V. The samples are written straight into the buffer's memory, so CreateEmpty has to come
        // before get_Data.
        ComPtr<IZarnBuffer> b = buffer();
        b->put_Finish(1.0);
        b->put_Min(-1);
        b->put_Max(1);
        EXPECT_EQ(b->CreateEmpty(dtInt16, size), S_OK);
        LONG_PTR data = 0;
        b->get_Data(&data);
        auto* p = reinterpret_cast<int16_t*>(data);
        for (int i = 0; i < size; ++i)
            p[i] = static_cast<int16_t>(code(i));
        return b;
    }
    ComPtr<IZarnGraphic> graphic() { return make<IZarnGraphic>(CLSID_ZarnGraphic); }

    // Draws a graphic as its collection does: through its view, into `image`.
    static void drawInto(IZarnGraphic* g, QImage& image) {
        // The device context paints straight into the caller's image, so the pixels can be read as
        // soon as Draw returns. The context is deleted before the helper ends because the image
        // belongs to the caller.
        CDC dc;
        dc.AttachImage(&image);
        ComPtr<IViewObject> view;
        ASSERT_EQ(g->QueryInterface(IID_IViewObject, view.outVoid()), S_OK);
        RECTL bounds{0, 0, image.width(), image.height()};
        EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.GetSafeHdc(),
                             &bounds, nullptr, nullptr, 0),
                  S_OK);
        dc.DeleteDC();
    }
    // The address is borrowed from the graphic and is null while it has no list. A later drawing
    // may free the list, so tests fetch the pointer again or copy a coordinate out first.
    static const POINT* points(IZarnGraphic* g) {
        LONG_PTR data = 0;
        g->get_Data(&data);
        return reinterpret_cast<const POINT*>(data);
    }
};

QImage whiteImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// +0.5 V for the first half, -0.5 V for the second.
auto halfAndHalf = [](int i) { return i < 500 ? -512 : 512; };

// One buffer is drawn twice on the same context, first plain and then with the scope look, so the
// two forms can be compared at the same pixels.
TEST_F(GraphicTest, DrawPaintsTheCurveAndWithTheScopeLookBackgroundAndZeroLine) {
    ComPtr<IZarnBuffer> b = record(1000, halfAndHalf);
    b->put_Color(kRed);
    QImage image = whiteImage(200, 100);
    CDC dc;
    dc.AttachImage(&image);
    const LONG_PTR hdc = reinterpret_cast<LONG_PTR>(dc.GetSafeHdc());
    ASSERT_EQ(b->Draw(hdc, 0, 0, 200, 100), S_OK);
    // Margin 5 above and below; +0.5 V at 5 + 90 / 4, -0.5 V at 5 + 3 * 90 / 4.
    EXPECT_EQ(image.pixel(50, 27), argb(kRed));
    EXPECT_EQ(image.pixel(150, 72), argb(kRed));
    // Samples 0 to 499 fill columns 0 to 99, and the level changes there; the vertical stroke
    // crosses row 50, halfway between the two levels.
    EXPECT_EQ(image.pixel(99, 50), argb(kRed)); // the step's column spans both levels
    EXPECT_EQ(image.pixel(10, 10), kWhite);
    EXPECT_EQ(image.pixel(50, 50), kWhite); // no zero line

    // The extra high bit asks for the scope look and is not part of the colour, so get_Color
    // returns plain red afterwards.
    b->put_Color(0x04000000 | kRed);
    OLE_COLOR stored = 0;
    b->get_Color(&stored);
    EXPECT_EQ(stored, kRed);
    image.fill(Qt::white);
    ASSERT_EQ(b->Draw(hdc, 0, 0, 200, 100), S_OK);
    EXPECT_EQ(image.pixel(10, 10), 0xFF000000u);
    EXPECT_EQ(image.pixel(50, 27), argb(kRed));
    // Row 50 is 0 V: 5 + 90 / 2. More than 40 cyan pixels prove the line is there, and fewer than
    // 200 prove it has gaps.
    int dashes = 0;
    for (int x = 0; x < 200; ++x)
        dashes += image.pixel(x, 50) == 0xFF00FFFFu; // not (black or red): cyan
    EXPECT_GT(dashes, 40);
    EXPECT_LT(dashes, 200);
    dc.DeleteDC();

    // A number that is no device context must be refused with an error instead of being drawn on.
    EXPECT_EQ(b->Draw(0x1234, 0, 0, 10, 10), E_INVALIDARG);
    // No value range: nothing drawn, nothing divided by zero.
    b->put_Max(-1);
    // Min and Max are now both -1, so scaling a sample would divide by a span of 0. The call still
    // succeeds and leaves the image white.
    QImage other = whiteImage(20, 20);
    CDC dc2;
    dc2.AttachImage(&other);
    EXPECT_EQ(b->Draw(reinterpret_cast<LONG_PTR>(dc2.GetSafeHdc()), 0, 0, 20, 20), S_OK);
    EXPECT_EQ(other.pixel(5, 5), kWhite);
}

// The second call asks for 80 by 60 and another render type, yet both pictures must measure 40 by
// 20: the size of the first request stays in force for the buffer.
TEST_F(GraphicTest, PicturesAreOneBitAndKeepTheFirstSize) {
    ComPtr<IZarnBuffer> b = record(1000, halfAndHalf);
    b->put_Color(0xFF0000); // dark blue: black on one bit
    ComPtr<IDispatch> first, second;
    ASSERT_EQ(b->GetPicture(40, 20, 0, 1, 1, -1, rgMinMax, 0, first.out()), S_OK);
    ASSERT_EQ(b->GetPicture(80, 60, 0, 1, 1, -1, rgMean, 0, second.out()), S_OK);
    for (IDispatch* p : {first.get(), second.get()}) {
        const QImage* image = zarn::ole::pictureImage(p);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), 40);
        EXPECT_EQ(image->height(), 20);
    }
    // The reference points into the picture object, so `first` has to stay alive while the pixels
    // are read.
    const QImage& image = *zarn::ole::pictureImage(first.get());
    // Checking each pixel rules out greys and leftover colour, which a few samples at chosen
    // points could miss.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_TRUE(image.pixel(x, y) == kWhite || image.pixel(x, y) == 0xFF000000u);
    // Pictures have no margin, unlike Draw: +0.5 V lies at 20 / 4 = 5 and -0.5 V at 3 * 20 / 4 =
    // 15. Column 10 belongs to the first half of the record and column 30 to the second.
    EXPECT_EQ(image.pixel(10, 5), 0xFF000000u); // +0.5 V a quarter down
    EXPECT_EQ(image.pixel(30, 15), 0xFF000000u);
    EXPECT_EQ(image.pixel(10, 15), kWhite);
    // The same object must also answer as a standard picture, since GetPicture hands it out as a
    // bare IDispatch.
    ComPtr<IPicture> picture;
    ASSERT_EQ(first->QueryInterface(IID_IPicture, picture.outVoid()), S_OK);
    SHORT type = 0;
    picture->get_Type(&type);
    EXPECT_EQ(type, PICTYPE_BITMAP);
}

// Most variables start with a value that differs from the expected default, so a getter that
// succeeds without writing its result would be noticed.
TEST_F(GraphicTest, NewGraphicDefaults) {
    ComPtr<IZarnGraphic> g = graphic();
    double v = -1;
    for (auto get : {&IZarnGraphic::get_Start, &IZarnGraphic::get_Finish, &IZarnGraphic::get_Min,
                     &IZarnGraphic::get_Max}) {
        (g.get()->*get)(&v);
        EXPECT_EQ(v, 0.0);
    }
    g->get_Ratio(&v);
    EXPECT_EQ(v, 1.0);
    // With the window still 0..0 the positions cannot come from a division; they are the fixed
    // edges -0.5 and 0.5.
    g->get_StartPos(&v);
    EXPECT_EQ(v, -0.5);
    g->get_MaxPos(&v);
    EXPECT_EQ(v, 0.5);
    renderOpCode type{};
    g->get_RenderType(&type);
    EXPECT_EQ(type, rgMinMax);
    LONG flag = -1;
    g->get_Visible(&flag);
    EXPECT_EQ(flag, 1);
    g->get_Selected(&flag);
    EXPECT_EQ(flag, 0);
    Bstr name;
    g->get_Name(name.out());
    EXPECT_EQ(zarn::com::toUtf8(name.get()), "None");
    OLE_COLOR colour = 0;
    g->get_Color(&colour);
    EXPECT_EQ(colour, 0xC0C0C0u);
    LONG_PTR data = -1;
    g->get_Data(&data);
    EXPECT_EQ(data, 0);
    // The colour is kept in the buffer, so setting it without one fails, although reading it gives
    // the grey default.
    EXPECT_EQ(g->put_Color(0xFF), E_FAIL);
    int x = -9, y = -9;
    // Nothing has been drawn, so there are no points to look up. The failure leaves x at -9, and a
    // null output pointer is reported with a different code.
    EXPECT_EQ(g->HorzValueToCoords(0.5, &x, &y), E_FAIL);
    EXPECT_EQ(x, -9);
    EXPECT_EQ(g->HorzValueToCoords(0.5, nullptr, &y), E_POINTER);
    // A graphic that belongs to no collection accepts Delete as a call with nothing to do.
    EXPECT_EQ(g->Delete(), S_OK);
    double pos = 0;
    // Without a buffer its extent is taken to be the whole window, again without dividing by the
    // zero span.
    g->get_BufferStartPos(&pos);
    EXPECT_EQ(pos, -0.5);
    g->get_BufferMaxPos(&pos);
    EXPECT_EQ(pos, 0.5);
}

// A value is the window's start plus (position + 0.5) times its width, and the reverse conversion
// undoes this. In the window 0..10 the value 7.5 gives 7.5 / 10 - 0.5 = 0.25.
TEST_F(GraphicTest, PositionsConvertWithTheWindow) {
    ComPtr<IZarnGraphic> g = graphic();
    g->put_Start(0);
    g->put_Finish(10);
    g->put_Min(-1);
    g->put_Max(1);
    struct Case {
        HRESULT (IZarnGraphic::*convert)(double, double*);
        double in, out;
    };
    // The last row lies outside the window on purpose: 0 + (1.5 + 0.5) * 10 = 20, so positions are
    // extrapolated and not clamped.
    const Case cases[] = {
        {&IZarnGraphic::HorPosToValue, -0.5, 0},   {&IZarnGraphic::HorPosToValue, 0.5, 10},
        {&IZarnGraphic::HorValueToPos, 0, -0.5},   {&IZarnGraphic::HorValueToPos, 7.5, 0.25},
        {&IZarnGraphic::VertPosToValue, 0.5, 1},   {&IZarnGraphic::VertPosToValue, -0.25, -0.5},
        {&IZarnGraphic::VertValueToPos, -1, -0.5}, {&IZarnGraphic::HorPosToValue, 1.5, 20},
    };
    for (const Case& c : cases) {
        double v = 0;
        EXPECT_EQ((g.get()->*c.convert)(c.in, &v), S_OK);
        EXPECT_DOUBLE_EQ(v, c.out);
    }
    double s = 0, f = 0;
    // Both new ends are worked out from the old window 0..10: -0.25 gives 2.5 and 0.25 gives 7.5.
    // Were the first stored before the second was computed, the second would come out as 8.125.
    ASSERT_EQ(g->SetHorScalePos(-0.25, 0.25), S_OK);
    g->get_Start(&s);
    g->get_Finish(&f);
    EXPECT_EQ(s, 2.5);
    EXPECT_EQ(f, 7.5);
    g->put_Start(0);
    g->put_Finish(10);
    ASSERT_EQ(g->OffsetPos(0, 0), S_OK); // adds the values at the positions: 5 and 0
    g->get_Start(&s);
    g->get_Finish(&f);
    EXPECT_EQ(s, 5);
    EXPECT_EQ(f, 15);
    // The window is 5..15 by now, so position 0.5 stands for 15. Start moves there while Finish
    // stays.
    g->put_StartPos(0.5);
    g->get_Start(&s);
    EXPECT_EQ(s, 15); // the old Finish: a window of zero width
    // The vertical window is still -1..1, because the offset above added 0 to it; position -0.5
    // gives -1 and position 0 gives 0.
    ASSERT_EQ(g->SetVertScalePos(-0.5, 0), S_OK);
    double lo = 0, hi = 0;
    g->get_Min(&lo);
    g->get_Max(&hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 0);
}

// A pair of window ends that are both 0 counts as unset and is filled from the buffer. The
// horizontal and vertical pairs are judged separately.
TEST_F(GraphicTest, AttachingABufferAdoptsOnlyUnsetWindows) {
    ComPtr<IZarnBuffer> b = record(100, [](int) { return 0; });
    b->put_Start(-1);
    Bstr name(u"trace 1");
    b->put_Name(name.get());
    ComPtr<IZarnGraphic> g = graphic();
    ASSERT_EQ(g->put_Buffer(b.get()), S_OK);
    double v = 0;
    g->get_Start(&v);
    EXPECT_EQ(v, -1);
    g->get_Max(&v);
    EXPECT_EQ(v, 1);
    ComPtr<IZarnBuffer> held;
    g->get_Buffer(held.out());
    // Comparing the pointers shows that the graphic refers to this very buffer and not to a copy
    // of its samples.
    EXPECT_EQ(held.get(), b.get());

    ComPtr<IZarnGraphic> h = graphic();
    h->put_Start(1); // Finish still 0: the horizontal window counts as set
    h->put_Buffer(b.get());
    h->get_Start(&v);
    EXPECT_EQ(v, 1);
    h->get_Finish(&v);
    EXPECT_EQ(v, 0);
    // The vertical pair was still 0..0, so it was adopted although the horizontal one was left
    // alone.
    h->get_Min(&v);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(h->put_Buffer(b.get()), S_OK); // the same buffer again: nothing happens
    EXPECT_EQ(h->put_Buffer(nullptr), S_OK);
    held = nullptr;
    h->get_Buffer(held.out());
    EXPECT_FALSE(held);
    h->get_Min(&v);
    EXPECT_EQ(v, -1); // windows stay

    // Name and colour come from the buffer until the graphic has a name of its own.
    Bstr text;
    g->get_Name(text.out());
    EXPECT_EQ(zarn::com::toUtf8(text.get()), "trace 1");
    g->put_Name(Bstr(u"own").get());
    g->get_Name(text.out());
    EXPECT_EQ(zarn::com::toUtf8(text.get()), "own");
    g->put_Name(Bstr(u"").get());
    g->get_Name(text.out());
    EXPECT_EQ(zarn::com::toUtf8(text.get()), "trace 1");
    // Writing the colour through the graphic changes the buffer, so other graphics on the same
    // buffer would take it too.
    ASSERT_EQ(g->put_Color(0x123456), S_OK);
    OLE_COLOR colour = 0;
    b->get_Color(&colour);
    EXPECT_EQ(colour, 0x123456u);
    g->get_Color(&colour);
    EXPECT_EQ(colour, 0x123456u);
    double pos = 0;
    // The graphic adopted the buffer's own span -1..1, so the buffer begins exactly at the
    // window's left edge.
    g->get_BufferStartPos(&pos);
    EXPECT_EQ(pos, -0.5);
}

// The codes repeat after 100 samples, and 10000 samples on 100 columns put one full period into
// each column. All columns then show the same vertical bar, so one row serves for checks at any of
// them.
TEST_F(GraphicTest, DrawingKeepsTheListAndFollowsWidthAndRenderType) {
    ComPtr<IZarnBuffer> b = record(10000, [](int i) { return (i % 100) * 10 - 500; });
    b->put_Color(kRed);
    ComPtr<IZarnGraphic> g = graphic();
    g->put_Buffer(b.get());
    QImage image = whiteImage(100, 64);
    drawInto(g.get(), image);
    const POINT* first = points(g.get());
    ASSERT_TRUE(first);
    // A min/max list holds two points per column, so index 80 is the first point of column 40. The
    // row is copied as a number because `first` dangles once the list is replaced.
    const LONG row = first[80].y; // the list is freed and remade below
    double ratio = 0;
    g->get_Ratio(&ratio);
    EXPECT_EQ(ratio, 10.0);
    // One vertical bar per column in the buffer's colour.
    EXPECT_EQ(image.pixel(40, row), argb(kRed));
    drawInto(g.get(), image);
    // The same width and render type reuse the list, seen from its unchanged address.
    EXPECT_EQ(points(g.get()), first);
    QImage wider = whiteImage(101, 64);
    drawInto(g.get(), wider);
    // The new width needs a new list. The address is tested just for being present, since the
    // allocator may hand out the old one again.
    EXPECT_NE(points(g.get()), nullptr);

    // Another address is refused; the graphic's own, or none, is taken.
    EXPECT_EQ(g->put_Data(0x1000), E_INVALIDARG);
    EXPECT_EQ(g->put_Data(reinterpret_cast<LONG_PTR>(points(g.get()))), S_OK);

    // Original and histogram draw nothing and hold no list; back to min/max draws again.
    for (renderOpCode op : {rgOriginal, rgHistogram}) {
        // The type is changed while a list from an earlier drawing may exist, so the null check
        // after drawing proves that it was dropped. `hit` starts at 1 to show that TestPoint
        // writes its answer even without points.
        g->put_RenderType(op);
        QImage blank = whiteImage(101, 64);
        drawInto(g.get(), blank);
        EXPECT_EQ(points(g.get()), nullptr);
        EXPECT_EQ(blank.pixel(40, row), kWhite);
        LONG hit = 1;
        g->TestPoint(0, 0, &hit);
        EXPECT_EQ(hit, 0);
    }
    // A mean line stores its points differently from min/max bars, so switching between them has
    // to rebuild the list; index 80 means column 40 again after the return to min/max.
    g->put_RenderType(rgMean);
    QImage mean = whiteImage(101, 64);
    drawInto(g.get(), mean);
    EXPECT_NE(points(g.get()), nullptr);
    g->put_RenderType(rgMinMax);
    QImage again = whiteImage(101, 64);
    drawInto(g.get(), again);
    EXPECT_EQ(again.pixel(40, points(g.get())[80].y), argb(kRed));
    // Writing 0 makes the graphic give up its list, and the next read finds none.
    EXPECT_EQ(g->put_Data(0), S_OK);
    EXPECT_EQ(points(g.get()), nullptr);

    // A graphic without a buffer draws nothing.
    QImage none = whiteImage(20, 20);
    drawInto(graphic().get(), none);
    EXPECT_EQ(none.pixel(10, 10), kWhite);
}

// With 100 samples on 1000 columns there are fewer samples than pixels, so the points are joined
// into a line instead of being reduced to bars.
TEST_F(GraphicTest, FewSamplesDrawAsOneLineAndTheSelectionAsAnInvertedShadow) {
    ComPtr<IZarnBuffer> b = record(100, [](int) { return 0; });
    b->put_Color(kRed);
    ComPtr<IZarnGraphic> g = graphic();
    g->put_Buffer(b.get());
    ComPtr<IZarnBuffer> direct = b;
    g->put_Selected(1);
    QImage image = whiteImage(1000, 101);
    drawInto(g.get(), image);
    double ratio = 0;
    g->get_Ratio(&ratio);
    EXPECT_EQ(ratio, 0.1);
    // The line lies at row 50; its shadow one row lower and one column right, inverted.
    EXPECT_EQ(image.pixel(500, 50), argb(kRed));
    // The shadow inverts what lies beneath it, so white paper turns black. Row 60 is far enough
    // from the line to stay white.
    EXPECT_EQ(image.pixel(501, 52), 0xFF000000u);
    EXPECT_EQ(image.pixel(500, 60), kWhite);
    // The rendering itself answers which form it used.
    EXPECT_EQ(direct->RenderGraphic(g.get()), S_FALSE);
}

// Columns 64..127 of a 128-pixel rectangle hold a flat trace at rows 64 and 65.
class GraphicHitTest : public GraphicTest {
protected:
    // The window is set after the buffer is attached, replacing the adopted 0..1 with -1..1. The
    // record then begins in the middle, at column 64. Drawing comes last because the tests read
    // the points it leaves.
    void SetUp() override {
        GraphicTest::SetUp();
        b_ = record(10000, [](int) { return 0; });
        g_ = graphic();
        g_->put_Buffer(b_.get());
        g_->put_Start(-1);
        g_->put_Finish(1);
        QImage image = whiteImage(128, 128);
        drawInto(g_.get(), image);
    }
    // Turns a pixel into a position, with the vertical axis flipped because rows grow downwards.
    // Pixel (62, 64) becomes (-0.015625, 0).
    LONG hit(int x, int y) {
        LONG answer = -1;
        EXPECT_EQ(g_->TestPoint(x / 128.0 - 0.5, 0.5 - y / 128.0, &answer), S_OK);
        return answer;
    }
    ComPtr<IZarnBuffer> b_;
    ComPtr<IZarnGraphic> g_;
};

TEST_F(GraphicHitTest, TwoPixelsHitThreeMissOverTheWholeTrace) {
    // Column 62 is two left of the first point and 61 is three. Vertically the distance counts
    // from the nearer edge of the bar: 67 is two below row 65, while 68 is three below it and 61
    // is three above row 64.
    EXPECT_EQ(hit(62, 64), 1);
    EXPECT_EQ(hit(61, 64), 0);
    EXPECT_EQ(hit(100, 67), 1);
    EXPECT_EQ(hit(100, 68), 0);
    EXPECT_EQ(hit(100, 61), 0);
    EXPECT_EQ(hit(120, 64), 1); // the right half of the min/max list is tested too
}

TEST_F(GraphicHitTest, CursorCoordinatesOnTheDrawnLine) {
    int x = 0, y = 0;
    // Below the visible part of the buffer: clamped to its start, the first point.
    EXPECT_EQ(g_->HorzValueToCoords(-0.5, &x, &y), S_FALSE);
    EXPECT_EQ(x, 64);
    EXPECT_EQ(g_->HorzValueToCoords(1.0, &x, &y), S_OK);
    EXPECT_EQ(x, 127); // the last column of the min/max pairs
    EXPECT_EQ(y, 64);  // the middle of its bar (64 + 65) / 2
    // A Ratio the collection set since does not change which points are read.
    g_->put_Ratio(0.5);
    EXPECT_EQ(g_->HorzValueToCoords(1.0, &x, &y), S_OK);
    EXPECT_EQ(x, 127);
    // A window of no width answers the first point.
    g_->put_Start(0.25);
    g_->put_Finish(0.25);
    EXPECT_EQ(g_->HorzValueToCoords(0.25, &x, &y), S_OK);
    EXPECT_EQ(x, 64);
}

// The mean form keeps one point per column, so list index and column agree: 0.5 s on 100 columns
// is index 50, where a min/max list would need index 100.
TEST_F(GraphicTest, CursorCoordinatesInterpolateAMeanLine) {
    ComPtr<IZarnBuffer> b = record(1000, [](int i) { return 1000 - 2 * i; });
    ComPtr<IZarnGraphic> g = graphic();
    g->put_Buffer(b.get());
    g->put_RenderType(rgMean);
    QImage image = whiteImage(100, 100);
    drawInto(g.get(), image);
    const POINT* p = points(g.get());
    int x = 0, y = 0;
    ASSERT_EQ(g->HorzValueToCoords(0.5, &x, &y), S_OK);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, p[50].y);
    // 0.255 * 100 = 25.5 falls between two columns; the answer is column 25 with that point's row.
    ASSERT_EQ(g->HorzValueToCoords(0.255, &x, &y), S_OK);
    EXPECT_EQ(x, 25);
    EXPECT_EQ(y, p[25].y);
}

// Checks what a container sees of the graphic: its view, placement, interfaces, property pages,
// extent and saved state.
TEST_F(GraphicTest, ControlSettings) {
    ComPtr<IZarnGraphic> g = graphic();
    ComPtr<IViewObjectEx> view;
    ASSERT_EQ(g->QueryInterface(IID_IViewObjectEx, view.outVoid()), S_OK);
    DWORD status = 0;
    view->GetViewStatus(&status);
    EXPECT_EQ(status, 3u);
    ComPtr<IOleInPlaceObject> place;
    // The windowless interface extends the plain in-place one, so its pointer can be held through
    // the base type.
    ASSERT_EQ(g->QueryInterface(IID_IOleInPlaceObjectWindowless, place.outVoid()), S_OK);
    const RECT r{5, 6, 50, 60};
    EXPECT_EQ(place->SetObjectRects(&r, &r), S_OK);
    RECTL got{};
    EXPECT_EQ(view->GetRect(DVASPECT_CONTENT, &got), S_OK);
    // The rectangle comes back as edges, not as a size: right is 50 although the width is 45.
    EXPECT_EQ(got.right, 50);
    EXPECT_EQ(got.bottom, 60);
    EXPECT_EQ(view->GetRect(4, &got), S_OK); // any aspect
    for (const IID& iid :
         {IID_IViewObject2, IID_IOleInPlaceActiveObject, IID_IOleControl, IID_IOleObject,
          IID_IQuickActivate, IID_IPersistStorage, IID_IPersistStreamInit,
          IID_ISpecifyPropertyPages, IID_IDataObject, IID_IProvideClassInfo2}) {
        ComPtr<IUnknown> i;
        EXPECT_EQ(g->QueryInterface(iid, i.outVoid()), S_OK);
    }
    ComPtr<IConnectionPointContainer> points;
    ASSERT_EQ(g->QueryInterface(IID_IConnectionPointContainer, points.outVoid()), S_OK);
    ComPtr<IConnectionPoint> point;
    // The container interface exists but offers no property notifications, so the call fails and
    // leaves the output empty.
    EXPECT_EQ(points->FindConnectionPoint(IID_IPropertyNotifySink, point.out()),
              CONNECT_E_NOCONNECTION);
    EXPECT_FALSE(point);
    ComPtr<ISpecifyPropertyPages> pages;
    g->QueryInterface(IID_ISpecifyPropertyPages, pages.outVoid());
    CAUUID list;
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_EQ(list.pElems[0], zarn::com::guid("{7EBDAAE1-8120-11CF-899F-00AA00688B10}"));
    // GetPages allocates the array and the caller owns it, so the test must free it.
    CoTaskMemFree(list.pElems);
    ComPtr<IOleObject> object;
    g->QueryInterface(IID_IOleObject, object.outVoid());
    SIZEL extent{};
    EXPECT_EQ(object->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
    // Extents are in hundredths of a millimetre, so 5080 is two inches. GetExtent refuses aspect
    // 4, which GetRect accepted above.
    EXPECT_EQ(extent.cx, 5080);
    EXPECT_EQ(object->GetExtent(4, &extent), E_FAIL);

    // Only the extent is persisted.
    SIZEL wide{7000, 3000};
    ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &wide), S_OK);
    ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(g->QueryInterface(IID_IPersistStreamInit, persist.outVoid()), S_OK);
    // S_OK here means that there are unsaved changes, caused by the new extent.
    EXPECT_EQ(persist->IsDirty(), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(zarn::com::createMemoryStream(stream.out()), S_OK);
    ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(zarn::com::streamBytes(stream.get(), bytes), S_OK);
    ComPtr<IZarnGraphic> copy = graphic();
    ComPtr<IPersistStreamInit> copyPersist;
    copy->QueryInterface(IID_IPersistStreamInit, copyPersist.outVoid());
    ComPtr<IStream> in;
    // The saved bytes go into a new stream, so loading does not depend on where Save left the
    // position of the first one.
    ASSERT_EQ(zarn::com::createMemoryStream(in.out(), bytes), S_OK);
    ASSERT_EQ(copyPersist->Load(in.get()), S_OK);
    ComPtr<IOleObject> copyObject;
    copy->QueryInterface(IID_IOleObject, copyObject.outVoid());
    copyObject->GetExtent(DVASPECT_CONTENT, &extent);
    EXPECT_EQ(extent.cx, 7000);
    EXPECT_EQ(extent.cy, 3000);
}

} // namespace
} // namespace stdzarn::test
