#pragma once
// The maker's word mark on printed pages: the four letters of "Zarn" as a raster of 2-pixel
// dots, 4.087 letter heights wide, between a top and a bottom row.

#include "platform/ui/gdi/dc.h"

namespace velotrace::shell {

// Width of the word mark in letter heights.
inline constexpr double kLogoAspect = 4.087;

// Whether the point (u, v) lies in the word mark: u in letter heights from its left, v from 0
// at the bottom to 1 at the top.
bool InsideWordMark(double u, double v);

// Draws the word mark with its left edge at x from row `top` to row `bottom` in `colour`;
// nothing for 10 rows or fewer.
void DrawPrintLogo(CDC* dc, int x, int top, int bottom, COLORREF colour);
// The same under the name the views print with: the box's left, top and bottom.
void DrawPrintHatch(CDC* dc, COLORREF colour, const RECT& box);

} // namespace velotrace::shell
