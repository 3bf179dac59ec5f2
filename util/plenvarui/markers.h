#pragma once
// The sample markers: a full circle, and the two wedges that mark the first and the last
// point of a page, filled with the DC's brush and outlined with its pen.

#include "platform/ui/gdi/dc.h"

namespace plenvarui {

void drawFullMarker(CDC& dc, int x, int y, int r);
// The narrow sector right of the point.
void drawStartWedge(CDC& dc, int x, int y, int r);
// The wide remainder.
void drawEndWedge(CDC& dc, int x, int y, int r);

} // namespace plenvarui
