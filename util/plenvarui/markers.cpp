#include "util/plenvarui/markers.h"

#include <cmath>
#include <vector>

namespace plenvarui {

void drawFullMarker(CDC& dc, int x, int y, int r) {
    dc.Ellipse(x - r, y - r, x + r + 1, y + r + 1);
}

void drawStartWedge(CDC& dc, int x, int y, int r) {
    drawPie(dc, RECT{x - r, y - r, x + r + 1, y + r + 1}, POINT{x + r - 1, y + r},
            POINT{x + r - 1, y - r});
}

void drawEndWedge(CDC& dc, int x, int y, int r) {
    drawPie(dc, RECT{x - r, y - r, x + r + 1, y + r + 1}, POINT{x + r - 1, y - r},
            POINT{x + r, y + r + 1});
}

void drawPie(CDC& dc, const RECT& box, POINT from, POINT to) {
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    const double rx = (box.right - box.left) / 2.0, ry = (box.bottom - box.top) / 2.0;
    if (rx <= 0 || ry <= 0)
        return;
    // Angles as seen on the screen, counter-clockwise positive (y grows downwards).
    const double a0 = std::atan2(-(from.y - cy), from.x - cx);
    double a1 = std::atan2(-(to.y - cy), to.x - cx);
    constexpr double kTwoPi = 6.283185307179586;
    while (a1 <= a0)
        a1 += kTwoPi;
    const int steps = std::max(4, int((a1 - a0) / kTwoPi * 32));
    std::vector<POINT> pts;
    pts.push_back(POINT{int(std::floor(cx)), int(std::floor(cy))});
    for (int i = 0; i <= steps; ++i) {
        const double a = a0 + (a1 - a0) * i / steps;
        pts.push_back(POINT{int(std::lround(cx - 0.5 + (rx - 0.5) * std::cos(a))),
                            int(std::lround(cy - 0.5 - (ry - 0.5) * std::sin(a)))});
    }
    dc.Polygon(pts.data(), int(pts.size()));
}

} // namespace plenvarui
