// Figures made of the DC's own primitives: pies as polygons of their arc, etched edges as two
// lines in shadow and highlight, and inactive scroll arrows. The system colours are fixed, so
// pictures are the same on every desktop.
#include "platform/ui/gdi/dc.h"
#include "platform/ui/gdi/gdi_objects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr COLORREF kShadow = 0x00A0A0A0;
constexpr COLORREF kHighlight = 0x00FFFFFF;
constexpr COLORREF kFace = 0x00F0F0F0;
constexpr COLORREF kGrayText = 0x006D6D6D;

void line(CDC& dc, int x0, int y0, int x1, int y1) {
    dc.MoveTo(x0, y0);
    dc.LineTo(x1, y1);
}

} // namespace

BOOL CDC::Pie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) {
    const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
    const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
    if (rx <= 0 || ry <= 0)
        return FALSE;
    // Angles as seen on the screen, counter-clockwise positive (y grows downwards).
    const double a0 = std::atan2(-(y1 - cy), x1 - cx);
    double a1 = std::atan2(-(y2 - cy), x2 - cx);
    constexpr double kTwoPi = 6.283185307179586;
    while (a1 <= a0)
        a1 += kTwoPi;
    const int steps = std::max(4, int((a1 - a0) / kTwoPi * 4 * (rx + ry)));
    std::vector<POINT> pts;
    pts.push_back(POINT{int(std::floor(cx)), int(std::floor(cy))});
    for (int i = 0; i <= steps; ++i) {
        const double a = a0 + (a1 - a0) * i / steps;
        pts.push_back(POINT{int(std::lround(cx - 0.5 + (rx - 0.5) * std::cos(a))),
                            int(std::lround(cy - 0.5 - (ry - 0.5) * std::sin(a)))});
    }
    return Polygon(pts.data(), int(pts.size()));
}

BOOL CDC::DrawEdge(RECT* rect, UINT edge, UINT flags) {
    if (!rect || edge != EDGE_ETCHED || (flags & BF_RECT) != BF_RECT)
        return FALSE;
    const RECT r = *rect;
    HPEN shadow = CreatePen(PS_SOLID, 1, kShadow);
    HPEN light = CreatePen(PS_SOLID, 1, kHighlight);
    HGDIOBJ old = SelectObject(shadow);
    // The sunken outer edge: shadow on the top-left, highlight on the bottom-right; the
    // raised inner edge the other way round.
    line(*this, r.left, r.bottom - 1, r.left, r.top);
    line(*this, r.left, r.top, r.right - 1, r.top);
    line(*this, r.right - 2, r.top + 1, r.right - 2, r.bottom - 2);
    line(*this, r.right - 2, r.bottom - 2, r.left, r.bottom - 2);
    SelectObject(light);
    line(*this, r.left + 1, r.bottom - 2, r.left + 1, r.top + 1);
    line(*this, r.left + 1, r.top + 1, r.right - 2, r.top + 1);
    line(*this, r.right - 1, r.top, r.right - 1, r.bottom - 1);
    line(*this, r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1);
    SelectObject(old);
    DeleteObject(shadow);
    DeleteObject(light);
    return TRUE;
}

BOOL CDC::DrawFrameControl(RECT* rect, UINT type, UINT state) {
    const UINT kind = state & 0xFF;
    if (!rect || type != DFC_SCROLL || (kind != DFCS_SCROLLLEFT && kind != DFCS_SCROLLRIGHT))
        return FALSE;
    RECT r = *rect;
    HBRUSH face = CreateSolidBrush(kFace);
    FillRect(&r, face);
    DeleteObject(face);
    DrawEdge(&r, EDGE_ETCHED, BF_RECT);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const int s = std::max(2, int(std::min(r.right - r.left, r.bottom - r.top) / 4));
    const bool left = kind == DFCS_SCROLLLEFT;
    const POINT tri[3] = {{left ? cx - s / 2 : cx + s / 2, cy},
                          {left ? cx + s / 2 : cx - s / 2, cy - s},
                          {left ? cx + s / 2 : cx - s / 2, cy + s}};
    const COLORREF colour = (state & DFCS_INACTIVE) ? kGrayText : 0x00000000;
    HBRUSH brush = CreateSolidBrush(colour);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldBrush = SelectObject(brush), oldPen = SelectObject(pen);
    Polygon(tri, 3);
    SelectObject(oldBrush);
    SelectObject(oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    return TRUE;
}
