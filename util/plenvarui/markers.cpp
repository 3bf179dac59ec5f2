/*
 * Draws each marker with one GDI call, in a square box centred on the point.
 */
#include "util/plenvarui/markers.h"

namespace plenvarui {

void drawFullMarker(CDC& dc, int x, int y, int r) {
    // GDI leaves out the right and bottom edges, so the +1 makes the box 2r + 1 wide.
    dc.Ellipse(x - r, y - r, x + r + 1, y + r + 1);
}

void drawStartWedge(CDC& dc, int x, int y, int r) {
    dc.Pie(x - r, y - r, x + r + 1, y + r + 1, x + r - 1, y + r, x + r - 1, y - r);
}

void drawEndWedge(CDC& dc, int x, int y, int r) {
    dc.Pie(x - r, y - r, x + r + 1, y + r + 1, x + r - 1, y - r, x + r, y + r + 1);
}

} // namespace plenvarui
