// Pies, etched edges and scroll arrows checked pixel by pixel.
#include "platform/ui/gdi/dc.h"
#include "platform/ui/gdi/gdi_objects.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

struct Canvas {
    explicit Canvas(int w = 40, int h = 40) : image(w, h, QImage::Format_RGB32) {
        image.fill(Qt::white);
        dc.AttachImage(&image);
    }
    QImage image;
    CDC dc;
};

// A pie goes counter-clockwise from its first radial to its second: from the right-hand
// point below the centre to the one above it is the narrow sector on the right, and the other
// way round the wide rest.
TEST(Figures, PiesRunCounterClockwise) {
    for (bool narrow : {true, false}) {
        Canvas c;
        HBRUSH brush = CreateSolidBrush(kRed);
        HPEN pen = CreatePen(PS_SOLID, 1, kRed);
        c.dc.SelectObject(brush);
        c.dc.SelectObject(pen);
        const int x = 20, y = 20, r = 10;
        if (narrow)
            EXPECT_TRUE(
                c.dc.Pie(x - r, y - r, x + r + 1, y + r + 1, x + r - 1, y + r, x + r - 1, y - r));
        else
            EXPECT_TRUE(
                c.dc.Pie(x - r, y - r, x + r + 1, y + r + 1, x + r - 1, y - r, x + r, y + r + 1));
        EXPECT_EQ(c.dc.GetPixel(x + r - 3, y) == kRed, narrow);  // right of the centre
        EXPECT_EQ(c.dc.GetPixel(x - r + 3, y) == kRed, !narrow); // left of it
        EXPECT_EQ(c.dc.GetPixel(x, y - r + 3) == kRed, !narrow); // above
        EXPECT_EQ(c.dc.GetPixel(x + r + 3, y), kWhite);          // outside the box
        c.dc.SelectStockObject(WHITE_BRUSH);
        c.dc.SelectStockObject(BLACK_PEN);
        DeleteObject(brush);
        DeleteObject(pen);
    }
}

TEST(Figures, AnEtchedEdgeIsShadowInsideHighlight) {
    Canvas c;
    c.image.fill(Qt::black);
    RECT r{5, 5, 30, 25};
    ASSERT_TRUE(c.dc.DrawEdge(&r, EDGE_ETCHED, BF_RECT));
    EXPECT_EQ(c.dc.GetPixel(5, 10), RGB(160, 160, 160));  // outer left: shadow
    EXPECT_EQ(c.dc.GetPixel(6, 10), kWhite);              // inner left: highlight
    EXPECT_EQ(c.dc.GetPixel(29, 10), kWhite);             // outer right: highlight
    EXPECT_EQ(c.dc.GetPixel(28, 10), RGB(160, 160, 160)); // inner right: shadow
    EXPECT_EQ(c.dc.GetPixel(15, 15), RGB(0, 0, 0));       // inside untouched
    EXPECT_FALSE(c.dc.DrawEdge(&r, BDR_RAISEDOUTER, BF_RECT));
}

TEST(Figures, InactiveScrollArrowsPointTheirWayInGrey) {
    for (UINT kind : {DFCS_SCROLLLEFT, DFCS_SCROLLRIGHT}) {
        Canvas c(34, 17);
        RECT r{0, 0, 34, 17};
        ASSERT_TRUE(c.dc.DrawFrameControl(&r, DFC_SCROLL, kind | DFCS_INACTIVE));
        int left = 0, right = 0;
        for (int y = 0; y < 17; ++y)
            for (int x = 2; x < 32; ++x)
                if (c.dc.GetPixel(x, y) == RGB(0x6D, 0x6D, 0x6D))
                    (x < 17 ? left : right) += 1;
        EXPECT_GT(left + right, 4);
        // The tip column has one pixel, the base column the most: the arrow is lopsided.
        int tipX = kind == DFCS_SCROLLLEFT ? 34 : -1;
        for (int y = 0; y < 17; ++y)
            for (int x = 2; x < 32; ++x)
                if (c.dc.GetPixel(x, y) == RGB(0x6D, 0x6D, 0x6D))
                    tipX = kind == DFCS_SCROLLLEFT ? std::min(tipX, x) : std::max(tipX, x);
        int tipCount = 0;
        for (int y = 0; y < 17; ++y)
            tipCount += c.dc.GetPixel(tipX, y) == RGB(0x6D, 0x6D, 0x6D);
        EXPECT_LE(tipCount, 2) << kind;
        EXPECT_EQ(c.dc.GetPixel(3, 3), RGB(0xF0, 0xF0, 0xF0)); // the face inside the edge
    }
}

} // namespace
