#include "scope/app/shell/dialogs/print_logo.h"

#include "platform/ui/gdi/gdi_objects.h"

#include <cmath>
#include <cstdlib>

namespace velotrace::shell {

namespace {

struct Ring {
    double cu, cv, ru, rv, thickness;
};

bool inRing(const Ring& r, double u, double v) {
    const double du = u - r.cu, dv = v - r.cv;
    const double outer = (du * du) / (r.ru * r.ru) + (dv * dv) / (r.rv * r.rv);
    const double iu = r.ru - r.thickness, iv = r.rv - r.thickness;
    const double inner = (du * du) / (iu * iu) + (dv * dv) / (iv * iv);
    return outer <= 1 && inner >= 1;
}

bool inBand(double u, double v, double u0, double u1, double v0, double v1) {
    return u >= u0 && u <= u1 && v >= v0 && v <= v1;
}

constexpr double kStroke = 0.14; // a stroke's width in letter heights
constexpr double kSmall = 0.66;  // the height of the small letters

bool letterZ(double u, double v) {
    if (inBand(u, v, 0.0, 0.92, 1 - kStroke, 1.0) || inBand(u, v, 0.0, 0.92, 0.0, kStroke))
        return true;
    // The diagonal from the top right to the bottom left.
    if (v < kStroke || v > 1 - kStroke || u < 0 || u > 0.92)
        return false;
    const double along = (v - kStroke) / (1 - 2 * kStroke); // 0 at the bottom, 1 at the top
    const double centre = along * (0.92 - kStroke) + kStroke / 2;
    return std::abs(u - centre) <= kStroke * 0.75;
}

bool letterA(double u, double v) {
    return inRing({1.47, 0.33, 0.36, 0.33, kStroke}, u, v) ||
           inBand(u, v, 1.83 - kStroke, 1.83, 0.0, kSmall);
}

bool letterR(double u, double v) {
    if (inBand(u, v, 2.05, 2.05 + kStroke, 0.0, kSmall))
        return true;
    return v >= 0.38 && u >= 2.05 && inRing({2.40, 0.33, 0.33, 0.33, kStroke}, u, v) && u <= 2.70;
}

bool letterN(double u, double v) {
    if (inBand(u, v, 2.92, 2.92 + kStroke, 0.0, kSmall) ||
        inBand(u, v, kLogoAspect - kStroke, kLogoAspect, 0.0, 0.36))
        return true;
    return v >= 0.33 && inRing({3.50, 0.33, kLogoAspect - 3.50, 0.33, kStroke}, u, v);
}

} // namespace

bool InsideWordMark(double u, double v) {
    return letterZ(u, v) || letterA(u, v) || letterR(u, v) || letterN(u, v);
}

void DrawPrintLogo(CDC* dc, int x, int top, int bottom, COLORREF colour) {
    if (dc == nullptr)
        return;
    const int rows = std::abs(bottom - top) + 1;
    if (rows <= 10)
        return;
    const int columns = int(std::lround(rows * kLogoAspect));
    CPen pen;
    pen.CreatePen(PS_SOLID, 2, colour);
    CPen* old = dc->SelectObject(&pen);
    for (int i = 0; i < rows; ++i) {
        const double v = double(rows - i) / rows;
        for (int j = 0; j < columns; ++j) {
            if (!InsideWordMark(double(j) / rows, v))
                continue;
            // A dot of the 2-pixel pen: the window layer draws nothing for a line of no
            // length, so the stroke reaches the next column, which the pen covers anyway.
            dc->MoveTo(x + j, top + i);
            dc->LineTo(x + j + 1, top + i);
        }
    }
    dc->SelectObject(old);
}

void DrawPrintHatch(CDC* dc, COLORREF colour, const RECT& box) {
    DrawPrintLogo(dc, box.left, box.top, box.bottom, colour);
}

} // namespace velotrace::shell
