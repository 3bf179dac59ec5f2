// The measurements' 16 x 16 icons, drawn in the 16-colour palette: a small trace and a marker
// showing what is measured. White is the background of the normal state (image lists take it
// as transparent); the selected state is drawn light on the highlight colour.
#include "scope/stdzarn/measurements.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <vector>

namespace stdzarn {
namespace {

// The background only fills the image before drawing starts; draw() itself uses just the trace and
// marker colours.
struct Pens {
    QColor background, trace, marker;
};

// Trace shapes on the 16 x 16 grid.
const std::vector<QPoint> kPulse = {{0, 12}, {4, 12}, {4, 3}, {11, 3}, {11, 12}, {15, 12}};
// This is kPulse mirrored top to bottom, each y becoming 15 - y: 12 turns into 3 and 3 into 12.
const std::vector<QPoint> kNegativePulse = {{0, 3}, {4, 3}, {4, 12}, {11, 12}, {11, 3}, {15, 3}};
// One point per column, with the midline on row 8. The peak is at (3, 2), the trough at (9, 14),
// and midline crossings fall on columns 0, 6 and 12, so one period is 12 columns. The markers
// below rely on these positions.
const std::vector<QPoint> kSine = {{0, 8},  {1, 5},  {2, 3},  {3, 2},  {4, 3},   {5, 5},
                                   {6, 8},  {7, 11}, {8, 13}, {9, 14}, {10, 13}, {11, 11},
                                   {12, 8}, {13, 5}, {14, 3}, {15, 2}};
const std::vector<QPoint> kRise = {{0, 13}, {5, 13}, {10, 2}, {15, 2}};
const std::vector<QPoint> kFall = {{0, 2}, {5, 2}, {10, 13}, {15, 13}};
const std::vector<QPoint> kTrain = {{0, 12}, {2, 12}, {2, 4},  {6, 4},   {6, 12},
                                    {9, 12}, {9, 4},  {13, 4}, {13, 12}, {15, 12}};
// The edge shoots up to row 1 and settles on row 4 from column 6, which is where the overshoot
// marker line lies.
const std::vector<QPoint> kOvershoot = {{0, 12}, {4, 12}, {4, 1},   {5, 2},
                                        {6, 4},  {11, 4}, {11, 12}, {15, 12}};
const std::vector<QPoint> kUndershoot = {{0, 4},  {4, 4},   {4, 14}, {5, 13},
                                         {6, 11}, {11, 11}, {11, 4}, {15, 4}};

void trace(QPainter& p, const std::vector<QPoint>& points) {
    p.drawPolyline(points.data(), static_cast<int>(points.size()));
}

void hline(QPainter& p, int y, int x0 = 0, int x1 = 15) {
    p.drawLine(x0, y, x1, y);
}
void vline(QPainter& p, int x, int y0, int y1) {
    p.drawLine(x, y0, x, y1);
}
// A double arrow between two points on one row or one column.
void arrow(QPainter& p, QPoint a, QPoint b) {
    p.drawLine(a, b);
    // The barbs are fixed offsets, so a must be the left point here, and the upper one in the
    // other branch; swapped ends would turn the arrowheads inside out.
    if (a.y() == b.y()) {
        p.drawLine(a, a + QPoint(2, -2));
        p.drawLine(a, a + QPoint(2, 2));
        p.drawLine(b, b + QPoint(-2, -2));
        p.drawLine(b, b + QPoint(-2, 2));
    } else {
        p.drawLine(a, a + QPoint(-2, 2));
        p.drawLine(a, a + QPoint(2, 2));
        p.drawLine(b, b + QPoint(-2, -2));
        p.drawLine(b, b + QPoint(2, -2));
    }
}

// Returns false for an unknown id without having drawn anything. Each icon id in kTable needs a
// case here, or that measurement has no picture.
bool draw(QPainter& p, LONG icon, const Pens& c) {
    QPen tracePen(c.trace), markerPen(c.marker);
    // Leaves the marker pen selected, so whatever a case draws after this call comes out in the
    // marker colour.
    auto withTrace = [&](const std::vector<QPoint>& shape) {
        p.setPen(tracePen);
        trace(p, shape);
        p.setPen(markerPen);
    };
    switch (icon) {
    case 246: // Top
        withTrace(kPulse);
        hline(p, 1, 2, 13);
        break;
    case 248: // Bottom
        withTrace(kPulse);
        hline(p, 14, 0, 15);
        break;
    case 214: // Mean
        withTrace(kSine);
        hline(p, 8);
        break;
    case 216: // RMS
        withTrace(kSine);
        // The two lines lie 4 rows above and below the midline on row 8.
        hline(p, 4);
        hline(p, 12);
        break;
    case 288: // Sigma
        withTrace(kSine);
        // Dots at columns 0, 3, 6, 9, 12 and 15 make two dotted lines, each 3 rows from the
        // midline.
        for (int x = 0; x < 16; x += 3) {
            p.drawPoint(x, 5);
            p.drawPoint(x, 11);
        }
        break;
    case 218: // Amplitude
        withTrace(kPulse);
        arrow(p, {7, 4}, {7, 11});
        break;
    case 220: // PeakToPeak
        withTrace(kSine);
        arrow(p, {6, 2}, {6, 14});
        break;
    case 222: // Period
        withTrace(kSine);
        // Columns 0 to 12 are one period of kSine. On row 15 the lower barbs fall outside the
        // image and are clipped.
        arrow(p, {0, 15}, {12, 15});
        break;
    case 224: // Frequency
        withTrace(kSine);
        vline(p, 0, 0, 15);
        vline(p, 12, 0, 15);
        break;
    case 282: // TimeStamp
        p.setPen(tracePen);
        p.drawEllipse(1, 1, 13, 13);
        p.setPen(markerPen);
        vline(p, 8, 3, 8);
        p.drawLine(8, 8, 11, 10);
        break;
    case 284: // TimeInterval
        p.setPen(tracePen);
        vline(p, 1, 1, 14);
        vline(p, 14, 1, 14);
        p.setPen(markerPen);
        arrow(p, {2, 8}, {13, 8});
        break;
    case 226: // FallTime
        withTrace(kFall);
        // The ramp passes row 4 near column 6 and row 11 near column 9, so each 7-pixel mark is
        // centred on its crossing.
        hline(p, 4, 3, 9);
        hline(p, 11, 6, 12);
        break;
    case 228: // RiseTime
        withTrace(kRise);
        hline(p, 11, 3, 9);
        hline(p, 4, 6, 12);
        break;
    case 230: // PosWidth
        withTrace(kPulse);
        arrow(p, {4, 8}, {11, 8});
        break;
    case 232: // NegWidth
        withTrace(kNegativePulse);
        arrow(p, {4, 8}, {11, 8});
        break;
    case 234: // PosDuty
        withTrace(kTrain);
        // The bars sit over the high parts of kTrain, columns 2 to 6 and 9 to 13.
        hline(p, 2, 2, 6);
        hline(p, 2, 9, 13);
        break;
    case 236: // NegDuty
        withTrace(kTrain);
        hline(p, 14, 6, 9);
        hline(p, 14, 13, 15);
        break;
    case 238: // PosOvershoot
        withTrace(kOvershoot);
        hline(p, 4, 7, 15);
        break;
    case 240: // NegOvershoot
        withTrace(kUndershoot);
        hline(p, 11, 7, 15);
        break;
    case 242: // Peak
        withTrace(kSine);
        // With a one-pixel pen a 2 x 2 rectangle covers 3 x 3 pixels, here centred on the peak at
        // (3, 2).
        p.drawRect(2, 1, 2, 2);
        break;
    case 244: // Trough
        withTrace(kSine);
        p.drawRect(8, 13, 2, 2);
        break;
    case 256: // NumCycles
        withTrace(kSine);
        for (int x : {0, 6, 12})
            vline(p, x, 13, 15);
        break;
    default:
        return false;
    }
    return true;
}

} // namespace

QImage measurementIcon(LONG icon, bool selected) {
    // The 16-colour palette: white, black and red for the normal state; navy, white and
    // yellow for the selected one.
    const Pens pens = selected ? Pens{QColor(0, 0, 128), QColor(255, 255, 255), QColor(255, 255, 0)}
                               : Pens{QColor(255, 255, 255), QColor(0, 0, 0), QColor(255, 0, 0)};
    QImage image(16, 16, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it must be filled before anything is drawn.
    image.fill(pens.background);
    QPainter painter(&image);
    // Smoothing would blend colours and bring in shades outside the palette.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const bool known = draw(painter, icon, pens);
    // Painting must end before the image is copied out in the return below.
    painter.end();
    return known ? image : QImage();
}

} // namespace stdzarn
