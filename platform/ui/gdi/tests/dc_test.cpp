// Device contexts checked pixel by pixel: coverage rules, pen patterns, mix modes, objects,
// mapping, clipping, memory DCs and the handle calls.
#include "platform/ui/gdi/dc.h"

#include <QImage>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Draws small figures through a CDC and checks the resulting pixels, return values and converted
// coordinates. Most tests start from a Canvas, a white image with a DC attached, and read it back
// through GetPixel, count or a comparison of whole images. Expected values rest on the DC's
// defaults (black pen, copy mode, opaque background, one unit per pixel), so a test that changes
// one of these affects its later checks on the same Canvas.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

struct Canvas {
    explicit Canvas(int w = 64, int h = 48) : image(w, h, QImage::Format_RGB32) {
        image.fill(Qt::white);
        dc.AttachImage(&image);
    }
    // Declared before dc, so it is built first and destroyed last: the DC has its image for as
    // long as it lives.
    QImage image;
    CDC dc;
    // Reads through the DC, so the clip applies: pixels outside it come back as CLR_INVALID and
    // match no colour.
    int count(COLORREF c) const {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += dc.GetPixel(x, y) == c;
        return n;
    }
};

TEST(Dc, LinesLeaveOutTheirEndPoint) {
    const struct {
        int x0, y0, x1, y1;
    } lines[] = {{2, 5, 20, 5},  {20, 5, 2, 5},   {7, 1, 7, 30},
                 {3, 3, 23, 23}, {30, 40, 10, 2}, {5, 5, 6, 30}};
    for (const auto& l : lines) {
        Canvas c;
        c.dc.MoveTo(l.x0, l.y0);
        ASSERT_TRUE(c.dc.LineTo(l.x1, l.y1));
        SCOPED_TRACE(testing::Message() << l.x0 << "," << l.y0 << " -> " << l.x1 << "," << l.y1);
        EXPECT_EQ(c.dc.GetPixel(l.x0, l.y0), kBlack);
        EXPECT_EQ(c.dc.GetPixel(l.x1, l.y1), kWhite);
        // One pixel for each step along the longer axis, the end point excluded: (30,40) to (10,2)
        // gives max(20, 38) = 38.
        EXPECT_EQ(c.count(kBlack), std::max(std::abs(l.x1 - l.x0), std::abs(l.y1 - l.y0)));
        EXPECT_EQ(c.dc.GetCurrentPosition(), CPoint(l.x1, l.y1));
    }
}

TEST(Dc, LinesReachingOutsideThePictureDrawOnlyTheirVisiblePixelsTheSame) {
    // Drawn whole on a large picture and through a small one that sees part of it, a line
    // gives the same pixels, dash phase included.
    const struct {
        int style;
        QPoint a, b;
    } cases[] = {
        {PS_SOLID, {-300, -120}, {400, 230}},   {PS_DASH, {-300, -120}, {400, 230}},
        {PS_DOT, {350, -150}, {-250, 140}},     {PS_DASHDOT, {10, -400}, {40, 420}},
        {PS_DASHDOTDOT, {-400, 30}, {420, 20}},
    };
    // Moves every end point into the large picture: the coordinates run from -400 to 420, which
    // become 50 to 870 of 1000. The small picture's origin then lies at (450, 450) of the large
    // one.
    const QPoint offset(450, 450);
    for (const auto& t : cases) {
        SCOPED_TRACE(t.style);
        Canvas whole(1000, 1000), part(64, 48);
        CPen pen1(t.style, 1, kBlack), pen2(t.style, 1, kBlack);
        whole.dc.SelectObject(&pen1);
        part.dc.SelectObject(&pen2);
        whole.dc.MoveTo(t.a.x() + offset.x(), t.a.y() + offset.y());
        whole.dc.LineTo(t.b.x() + offset.x(), t.b.y() + offset.y());
        part.dc.MoveTo(t.a.x(), t.a.y());
        part.dc.LineTo(t.b.x(), t.b.y());
        // Without this, two blank pictures would pass the comparison below.
        EXPECT_GT(part.count(kBlack), 0);
        EXPECT_EQ(part.image, whole.image.copy(QRect(offset, part.image.size())));
    }
    // A line billions of pixels long costs only the pixels in the picture.
    Canvas c;
    // The distance in x is 4,000,000,000, more than a 32-bit int holds, so the line's differences
    // need wider arithmetic. It has one pixel per column, hence 64 in a picture 64 wide.
    c.dc.MoveTo(-2000000000, 5);
    c.dc.LineTo(2000000000, 7);
    EXPECT_EQ(c.count(kBlack), 64);
}

TEST(Dc, FillsCoverLeftUpToRightAndTopUpToBottom) {
    Canvas c;
    CBrush red(RGB(255, 0, 0));
    const RECT r{9, 8, 3, 2}; // given backwards: the same as (3, 2, 9, 8)
    c.dc.FillRect(&r, &red);
    // Columns 3 to 8 and rows 2 to 7; the right and bottom edges, 9 and 8, stay out.
    EXPECT_EQ(c.count(RGB(255, 0, 0)), 6 * 6);
    EXPECT_EQ(c.dc.GetPixel(3, 2), RGB(255, 0, 0));
    EXPECT_EQ(c.dc.GetPixel(8, 7), RGB(255, 0, 0));
    EXPECT_EQ(c.dc.GetPixel(9, 7), kWhite);
    EXPECT_EQ(c.dc.GetPixel(8, 8), kWhite);

    // A rectangle's pen runs on its outermost pixels, the brush fills the rest.
    c.dc.SelectObject(&red);
    // The right and bottom edges are left out here as well: the pen runs on columns 20 and 29 and
    // rows 10 and 15, and the brush gets columns 21 to 28 and rows 11 to 14.
    c.dc.Rectangle(20, 10, 30, 16);
    EXPECT_EQ(c.dc.GetPixel(20, 10), kBlack);
    EXPECT_EQ(c.dc.GetPixel(29, 15), kBlack);
    EXPECT_EQ(c.dc.GetPixel(30, 15), kWhite);
    EXPECT_EQ(c.dc.GetPixel(21, 11), RGB(255, 0, 0));
    EXPECT_EQ(c.dc.GetPixel(28, 14), RGB(255, 0, 0));
}

// The lengths of the runs of pen-coloured and other pixels along row y, from x = 0.
std::vector<int> runs(const CDC& dc, int y, int width, COLORREF ink) {
    std::vector<int> out;
    bool on = true;
    int run = 0;
    for (int x = 0; x < width; ++x) {
        const bool isInk = dc.GetPixel(x, y) == ink;
        if (isInk == on) {
            ++run;
            continue;
        }
        out.push_back(run);
        on = !on;
        run = 1;
    }
    return out;
}

TEST(Dc, CosmeticPensKeepTheirDashPatternsAcrossSegments) {
    const struct {
        int style;
        std::vector<int> expected;
    } cases[] = {
        {PS_DASH, {18, 6, 18, 6, 18, 6}},
        {PS_DOT, {3, 3, 3, 3, 3, 3}},
        {PS_DASHDOT, {9, 6, 3, 6, 9, 6}},
        {PS_DASHDOTDOT, {9, 3, 3, 3, 3, 3, 9}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.style);
        Canvas c(120, 8);
        CPen pen(t.style, 1, RGB(0, 0, 255));
        c.dc.SelectObject(&pen);
        c.dc.SetBkMode(TRANSPARENT);
        // Three LineTo calls continue one pattern.
        c.dc.MoveTo(0, 2);
        // The joins at 7 and 50 fall inside the pattern. Were it restarted at 7, the first run of
        // PS_DASH would be 7 + 18 = 25 pixels instead of 18.
        c.dc.LineTo(7, 2);
        c.dc.LineTo(50, 2);
        c.dc.LineTo(119, 2);
        std::vector<int> got = runs(c.dc, 2, 119, RGB(0, 0, 255));
        // The row holds more runs than are listed: PS_DASH repeats every 24 pixels and gives nine
        // complete runs in 119, of which six are compared.
        got.resize(t.expected.size());
        EXPECT_EQ(got, t.expected);
    }
    // Around a polyline's corner: 10 pixels across and 8 down make the first dash.
    Canvas c;
    CPen dash(PS_DASH, 1, kBlack);
    c.dc.SelectObject(&dash);
    // The corner pixel counts once in the pattern. After the 18 pixels of the first dash, the
    // 6-pixel gap takes y = 8 to 13 and the next dash starts at 14.
    const POINT corner[] = {{0, 0}, {10, 0}, {10, 40}};
    c.dc.Polyline(corner, 3);
    EXPECT_EQ(c.dc.GetPixel(10, 7), kBlack);
    EXPECT_EQ(c.dc.GetPixel(10, 8), kWhite);
    EXPECT_EQ(c.dc.GetPixel(10, 13), kWhite);
    EXPECT_EQ(c.dc.GetPixel(10, 14), kBlack);
    // Opaque gaps take the background colour.
    Canvas o(30, 4);
    // A pen of width 0 draws one pixel wide. This DC keeps its default opaque background mode, so
    // the gap at x = 3 to 5 is painted rather than skipped.
    CPen dot(PS_DOT, 0, kBlack);
    o.dc.SelectObject(&dot);
    o.dc.SetBkColor(RGB(0, 255, 0));
    o.dc.MoveTo(0, 1);
    o.dc.LineTo(12, 1);
    EXPECT_EQ(o.dc.GetPixel(2, 1), kBlack);
    EXPECT_EQ(o.dc.GetPixel(3, 1), RGB(0, 255, 0));
}

TEST(Dc, MixModesWorkOnEachPixelsBits) {
    // The red bytes, 11110000 and 00111100, contain all four pairings of a pen bit with a picture
    // bit, so that channel alone shows a mode's whole truth table.
    const COLORREF pen = RGB(0xF0, 0x0F, 0x55);
    const COLORREF dst = RGB(0x3C, 0xFF, 0x00);
    const struct {
        int mode;
        COLORREF expected;
    } cases[] = {
        {R2_COPYPEN, pen},
        {R2_XORPEN, RGB(0xF0 ^ 0x3C, 0x0F ^ 0xFF, 0x55)},
        {R2_NOT, RGB(0xC3, 0x00, 0xFF)},
        {R2_NOTXORPEN, RGB(0xFF & ~(0xF0 ^ 0x3C), 0xFF & ~(0x0F ^ 0xFF), 0xAA)},
        {R2_MERGEPEN, RGB(0xFC, 0xFF, 0x55)},
        {R2_MASKPEN, RGB(0x30, 0x0F, 0x00)},
        {R2_NOTMERGEPEN, RGB(0x03, 0x00, 0xAA)},
        {R2_BLACK, kBlack},
        {R2_WHITE, kWhite},
        {R2_NOP, dst},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.mode);
        Canvas c(8, 8);
        c.dc.SetPixel(2, 2, dst);
        CPen p(PS_SOLID, 1, pen);
        c.dc.SelectObject(&p);
        // The call answers the mode it replaces, here the default. It comes after SetPixel, so the
        // starting colour is in place before the mode changes.
        EXPECT_EQ(c.dc.SetROP2(t.mode), R2_COPYPEN);
        c.dc.MoveTo(2, 2);
        // Exactly one pixel, (2, 2), because the end point is left out; a second pass over it
        // would spoil the XOR and NOT results.
        c.dc.LineTo(3, 2);
        EXPECT_EQ(c.dc.GetPixel(2, 2), t.expected);
    }
    // XOR twice gives the picture back, for figures too.
    Canvas c;
    c.dc.SetROP2(R2_XORPEN);
    CBrush brush(RGB(10, 200, 30));
    c.dc.SelectObject(&brush);
    // A deep copy, as a plain QImage copy would share its pixels with the image being drawn on.
    // The black pen changes nothing under XOR (d ^ 0 = d), so the difference checked below comes
    // from the brush.
    const QImage before = c.image.copy();
    c.dc.Rectangle(5, 5, 40, 30);
    c.dc.Ellipse(10, 10, 60, 40);
    EXPECT_NE(c.image, before);
    c.dc.Ellipse(10, 10, 60, 40);
    c.dc.Rectangle(5, 5, 40, 30);
    EXPECT_EQ(c.image, before);
}

TEST(Dc, SelectObjectAnswersThePreviousObjectAndKeepsDeletedOnesAlive) {
    Canvas c;
    HGDIOBJ stockPen = GetStockObject(BLACK_PEN);
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    EXPECT_EQ(c.dc.SelectObject(red), stockPen);
    // Deleting the selected pen takes effect when it is deselected; until then it draws.
    EXPECT_TRUE(DeleteObject(red));
    // The handle is dead to other calls at once, although the DC goes on drawing with the pen.
    EXPECT_EQ(GetObject(red, 0, nullptr), 0);
    c.dc.MoveTo(0, 0);
    c.dc.LineTo(5, 0);
    EXPECT_EQ(c.dc.GetPixel(1, 0), RGB(255, 0, 0));
    c.dc.SelectObject(stockPen);
    EXPECT_FALSE(DeleteObject(red));
    // Stock objects survive DeleteObject.
    EXPECT_TRUE(DeleteObject(stockPen));
    EXPECT_EQ(CPen::FromHandle(HPEN(stockPen))->GetSafeHandle(), stockPen);

    CFont font;
    LOGFONT lf;
    lf.lfHeight = -13;
    lf.lfWeight = FW_BOLD;
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    // The CFont overload follows the same rule as the handles: the font selected from the start
    // comes back as a wrapper of the stock handle. GetCurrentFont then answers the very CFont
    // object that was passed in, not a second wrapper of its handle.
    CFont* previous = c.dc.SelectObject(&font);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(previous->GetSafeHandle(), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(c.dc.GetCurrentFont(), &font);
    LOGFONT back;
    ASSERT_EQ(font.GetLogFont(&back), int(sizeof back));
    EXPECT_EQ(back.lfWeight, FW_BOLD);
    EXPECT_EQ(back.lfHeight, -13);
}

TEST(Dc, MemoryDcDrawsIntoItsBitmapForBitBlt) {
    CDC memory;
    ASSERT_TRUE(memory.CreateCompatibleDC(nullptr));
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&memory, 16, 10));
    // Kept so that the bitmap can be deselected later; only then can another DC take it.
    CBitmap* previous = memory.SelectObject(&bitmap);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(memory.GetDeviceCaps(HORZRES), 16);
    memory.FillSolidRect(0, 0, 16, 10, RGB(0, 0, 255));
    // One odd pixel shows where the source lands: (3, 4) moves to (10 + 3, 20 + 4) = (13, 24), and
    // the blue count drops to 159.
    memory.SetPixel(3, 4, RGB(255, 0, 0));

    // A bitmap is drawn into by one DC at a time, and never selected into a window's.
    CDC other;
    other.CreateCompatibleDC(nullptr);
    EXPECT_EQ(other.SelectObject(&bitmap), nullptr);
    Canvas c;
    EXPECT_EQ(c.dc.SelectObject(&bitmap), nullptr);

    ASSERT_TRUE(c.dc.BitBlt(10, 20, 16, 10, &memory, 0, 0, SRCCOPY));
    EXPECT_EQ(c.dc.GetPixel(10, 20), RGB(0, 0, 255));
    EXPECT_EQ(c.dc.GetPixel(13, 24), RGB(255, 0, 0));
    EXPECT_EQ(c.dc.GetPixel(26, 20), kWhite);
    EXPECT_EQ(c.count(RGB(0, 0, 255)), 16 * 10 - 1);
    // SRCINVERT twice restores.
    c.dc.BitBlt(10, 20, 16, 10, &memory, 0, 0, SRCINVERT);
    EXPECT_EQ(c.dc.GetPixel(10, 20), kBlack);
    c.dc.BitBlt(10, 20, 16, 10, &memory, 0, 0, SRCINVERT);
    EXPECT_EQ(c.dc.GetPixel(10, 20), RGB(0, 0, 255));

    memory.SelectObject(previous);
    EXPECT_NE(other.SelectObject(&bitmap), nullptr);

    // A picture from elsewhere (a resource) becomes a bitmap of its own.
    QImage picture(2, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgb(10, 20, 30));
    picture.setPixel(1, 0, qRgb(200, 100, 0));
    CBitmap copy;
    ASSERT_TRUE(copy.Attach(zarn::gdi::createBitmapFromImage(picture)));
    memory.SelectObject(&copy);
    EXPECT_EQ(memory.GetPixel(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(memory.GetPixel(1, 0), RGB(200, 100, 0));
    EXPECT_EQ(copy.GetBitmapDimension(), CSize(2, 1));
    // The copy is destroyed before the memory DC, being declared after it, so it is deselected
    // first.
    memory.SelectObject(previous);
}

TEST(Dc, MappingModesConvertBothWays) {
    Canvas c;
    // The metric, English and twips rows use whole or half inches at 96 pixels per inch: 254
    // tenths of a millimetre are 96 pixels, and 720 twips are 48. They divide without remainder,
    // so the way back is exact. Their logical y is negative because y grows upwards in these
    // modes.
    const struct {
        int mode;
        POINT logical;
        POINT device;
    } cases[] = {
        {MM_TEXT, {10, 20}, {10, 20}},          {MM_LOMETRIC, {254, -508}, {96, 192}},
        {MM_HIMETRIC, {2540, -2540}, {96, 96}}, {MM_LOENGLISH, {100, -50}, {96, 48}},
        {MM_TWIPS, {1440, -720}, {96, 48}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.mode);
        c.dc.SetMapMode(t.mode);
        POINT p = t.logical;
        c.dc.LPtoDP(&p);
        EXPECT_EQ(p.x, t.device.x);
        EXPECT_EQ(p.y, t.device.y);
        c.dc.DPtoLP(&p);
        EXPECT_EQ(p.x, t.logical.x);
        EXPECT_EQ(p.y, t.logical.y);
    }
    // Anisotropic: 1/100 inch units with y growing upwards, as a page is printed.
    c.dc.SetMapMode(MM_ANISOTROPIC);
    c.dc.SetWindowExt(800, -800);
    c.dc.SetViewportExt(96 * 8, 96 * 8);
    // x becomes (70 + 30) * 768 / 800 = 96 and y becomes -100 * 768 / -800 = 96; the negative
    // window extent turns the y axis over.
    c.dc.SetWindowOrg(-30, 0);
    POINT p{70, -100};
    c.dc.LPtoDP(&p);
    EXPECT_EQ(p.x, 96);
    EXPECT_EQ(p.y, 96);
    // Isotropic: the larger scale shrinks to the smaller.
    c.dc.SetMapMode(MM_ISOTROPIC);
    // The scales are 300/100 = 3 across and 50/100 = 0.5 down. The x extent shrinks to 50 to
    // match, and y keeps its sign.
    c.dc.SetWindowExt(100, 100);
    c.dc.SetViewportExt(300, -50);
    EXPECT_EQ(c.dc.GetViewportExt(), CSize(50, -50));
    // MM_TEXT ignores extents.
    c.dc.SetMapMode(MM_TEXT);
    c.dc.SetWindowExt(5, 5);
    EXPECT_EQ(c.dc.GetWindowExt(), CSize(1, 1));
}

TEST(Dc, ClippingLimitsEveryCallAndSavedStatesRestoreIt) {
    Canvas c;
    // SaveDC answers the level it stored, counted from 1, and RestoreDC takes such a level.
    EXPECT_EQ(c.dc.SaveDC(), 1);
    EXPECT_EQ(c.dc.IntersectClipRect(10, 10, 20, 20), SIMPLEREGION);
    RECT box;
    EXPECT_EQ(c.dc.GetClipBox(&box), SIMPLEREGION);
    EXPECT_EQ(CRect(box), CRect(10, 10, 20, 20));
    CBrush black(kBlack);
    const RECT all{0, 0, 64, 48};
    c.dc.FillRect(&all, &black);
    // The 10 by 10 pixels of the clip. It is still set here, so the pixel outside it at (5, 5) is
    // checked for white after the restore.
    EXPECT_EQ(c.count(kBlack), 100);
    EXPECT_EQ(c.dc.SetPixel(5, 5, kBlack), CLR_INVALID);
    EXPECT_EQ(c.dc.GetPixel(5, 5), CLR_INVALID);
    EXPECT_EQ(c.dc.SaveDC(), 2);
    CRgn rgn;
    rgn.CreateRectRgn(0, 0, 4, 4);
    c.dc.SelectClipRgn(&rgn);
    EXPECT_FALSE(c.dc.RestoreDC(3));
    // Going back to level 1 drops level 2 as well. Nothing is saved afterwards, so the relative
    // RestoreDC(-1) has no state to return to.
    EXPECT_TRUE(c.dc.RestoreDC(1));
    EXPECT_EQ(c.dc.GetPixel(5, 5), kWhite);
    EXPECT_FALSE(c.dc.RestoreDC(-1));
    EXPECT_EQ(c.dc.GetPixel(-1, 0), CLR_INVALID);
    EXPECT_EQ(c.dc.GetPixel(64, 0), CLR_INVALID);
}

TEST(Dc, ChangeListenerHearsTheTouchedDeviceRectangle) {
    Canvas c;
    std::vector<QRect> touched;
    c.dc.SetChangeListener([&](const QRect& r) { touched.push_back(r); });
    c.dc.MoveTo(5, 6);
    c.dc.LineTo(20, 9);
    // One call for the line and none for MoveTo, which touches no pixels.
    ASSERT_EQ(touched.size(), 1u);
    EXPECT_TRUE(touched[0].contains(QPoint(5, 6)));
    EXPECT_TRUE(touched[0].contains(QPoint(19, 9)));
    touched.clear();
    CBrush b(kBlack);
    const RECT off{50, 40, 100, 100};
    c.dc.FillRect(&off, &b);
    ASSERT_EQ(touched.size(), 1u);
    // The image ends at 64 by 48, which leaves 64 - 50 = 14 columns and 48 - 40 = 8 rows.
    EXPECT_EQ(touched[0], QRect(50, 40, 14, 8)); // cut to the image
    touched.clear();
    c.dc.IntersectClipRect(0, 0, 2, 2);
    c.dc.FillRect(&off, &b);
    // The fill lies wholly outside the clip, so the listener is not called at all, not even with
    // an empty rectangle.
    EXPECT_TRUE(touched.empty());
}

TEST(Dc, HandleCallsReachTheDc) {
    HDC memory = CreateCompatibleDC(nullptr);
    ASSERT_NE(memory, nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, 8, 8);
    ASSERT_NE(SelectObject(memory, bitmap), nullptr);
    const RECT r{0, 0, 8, 8};
    FillRect(memory, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
    MoveToEx(memory, 1, 1, nullptr);
    EXPECT_TRUE(LineTo(memory, 6, 1));
    EXPECT_EQ(GetPixel(memory, 5, 1), kBlack);
    EXPECT_EQ(GetPixel(memory, 6, 1), kWhite);
    SIZE extent;
    EXPECT_TRUE(GetTextExtentPoint32(memory, "Wide text", -1, &extent));
    EXPECT_GT(extent.cx, 30);
    EXPECT_GT(extent.cy, 10);
    EXPECT_TRUE(DeleteDC(memory));
    // A deleted DC's handle is refused by later calls, which answer FALSE. The address of a local
    // variable, which was never a DC, gives null below.
    EXPECT_FALSE(DeleteDC(memory));
    EXPECT_FALSE(LineTo(memory, 1, 1));
    EXPECT_EQ(CDC::FromHandle(reinterpret_cast<HDC>(&extent)), nullptr);
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(Dc, TextMeasuresAndAdvances) {
    Canvas c(200, 40);
    c.dc.SelectStockObject(ANSI_VAR_FONT);
    const CSize one = c.dc.GetTextExtent("Sample");
    const CSize two = c.dc.GetTextExtent("SampleSample");
    // Holds only when character advances add up exactly, with no kerning or rounding where the two
    // words meet.
    EXPECT_EQ(two.cx, 2 * one.cx);
    TEXTMETRIC tm;
    ASSERT_TRUE(c.dc.GetTextMetrics(&tm));
    EXPECT_EQ(tm.tmHeight, one.cy);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);

    // Starts as a 1 by 1 box to show that DT_CALCRECT resizes it to the text: two line heights
    // tall and as wide as the wider line.
    RECT calc{10, 5, 11, 6};
    const int height = c.dc.DrawText("Two\nlines", &calc, DT_CALCRECT);
    EXPECT_EQ(height, 2 * one.cy);
    EXPECT_EQ(calc.bottom - calc.top, 2 * one.cy);
    EXPECT_EQ(calc.right - calc.left, c.dc.GetTextExtent("lines").cx);
    EXPECT_EQ(c.count(kBlack), 0); // measuring draws nothing

    c.dc.SetTextAlign(TA_UPDATECP);
    c.dc.MoveTo(3, 3);
    // With TA_UPDATECP the text starts at the current position (3, 3) instead of the 0, 0 passed
    // here, and then moves that position right by the text's width.
    c.dc.TextOut(0, 0, "Sample");
    EXPECT_EQ(c.dc.GetCurrentPosition(), CPoint(3 + one.cx, 3));
    EXPECT_GT(c.count(kBlack), 0);
    // Glyphs are drawn without antialiasing: only the text and background colours appear.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_TRUE(c.dc.GetPixel(x, y) == kBlack || c.dc.GetPixel(x, y) == kWhite)
                << x << "," << y;
}

} // namespace
