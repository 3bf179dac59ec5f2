/*
 * Draws two small decorations with GDI: an etched edge made of a dark and a light one-pixel
 * outline, and an arrow button that fills its face, borrows that edge as border and puts a gray
 * triangle on top. Pens and brushes are made per call, and the DC gets its earlier objects back
 * before they are deleted, since GDI must not delete a selected object.
 */
#include "util/plenvarui/system_metrics.h"

#include "platform/ui/gdi/gdi_objects.h"

namespace plenvarui {

namespace {
void line(CDC& dc, int x0, int y0, int x1, int y1) {
    dc.MoveTo(x0, y0);
    dc.LineTo(x1, y1);
}
} // namespace

void DrawEtchedEdge(CDC& dc, const RECT& r) {
    HPEN shadow = CreatePen(PS_SOLID, 1, kButtonShadowColour);
    HPEN light = CreatePen(PS_SOLID, 1, kButtonHighlightColour);
    HGDIOBJ old = dc.SelectObject(shadow);
    line(dc, r.left, r.bottom - 2, r.left, r.top);
    line(dc, r.left, r.top, r.right - 1, r.top);
    line(dc, r.right - 2, r.top + 1, r.right - 2, r.bottom - 2);
    line(dc, r.right - 2, r.bottom - 2, r.left, r.bottom - 2);
    dc.SelectObject(light);
    // The light outline lies one pixel right of and below the dark one: with right = 17 the dark
    // column is x = 15, the light one x = 16.
    line(dc, r.left + 1, r.bottom - 3, r.left + 1, r.top + 1);
    line(dc, r.left + 1, r.top + 1, r.right - 2, r.top + 1);
    line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1);
    line(dc, r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1);
    dc.SelectObject(old);
    DeleteObject(shadow);
    DeleteObject(light);
}

void DrawScrollArrow(CDC& dc, const RECT& r, bool left) {
    HBRUSH face = CreateSolidBrush(kButtonFaceColour);
    dc.FillRect(&r, face);
    DeleteObject(face);
    DrawEtchedEdge(dc, r);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // A 17 by 17 button gives s = 4 and centre 8, so a left arrow has its tip at x = 6 and its
    // base at x = 10 from y = 4 to 12.
    const int s = std::max(2, int(std::min(r.right - r.left, r.bottom - r.top) / 4));
    POINT tri[3];
    if (left)
        tri[0] = {cx - s / 2, cy}, tri[1] = {cx + s / 2, cy - s}, tri[2] = {cx + s / 2, cy + s};
    else
        tri[0] = {cx + s / 2, cy}, tri[1] = {cx - s / 2, cy - s}, tri[2] = {cx - s / 2, cy + s};
    HBRUSH gray = CreateSolidBrush(kGrayTextColour);
    HPEN pen = CreatePen(PS_SOLID, 1, kGrayTextColour);
    HGDIOBJ oldBrush = dc.SelectObject(gray), oldPen = dc.SelectObject(pen);
    dc.Polygon(tri, 3);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
    DeleteObject(gray);
    DeleteObject(pen);
}

} // namespace plenvarui
