// Lines, figures, fills, pixels and block transfers.
#include "platform/ui/gdi/dc_impl.h"

#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

using namespace zarn::gdi;

namespace {

// On/off runs of the cosmetic pen styles, in pixels.
struct DashPattern {
    // The runs of a pattern must add up to at most 24 steps, the longest pattern in use.
    std::array<bool, 24> on{};
    int length = 0;
};

// Expands run lengths into one flag per pixel, starting with an on run and alternating. For
// example, {3, 3} gives steps 0 to 2 on, steps 3 to 5 off and a length of 6.
DashPattern makePattern(std::initializer_list<int> runs) {
    DashPattern p;
    bool on = true;
    for (int run : runs) {
        for (int i = 0; i < run; ++i)
            p.on[p.length++] = on;
        on = !on;
    }
    return p;
}

// Answers null for a style without dashes, which callers take as a solid line. The tables are
// static, so the pointers stay valid.
const DashPattern* dashPattern(int style) {
    static const DashPattern dash = makePattern({18, 6});
    static const DashPattern dot = makePattern({3, 3});
    static const DashPattern dashDot = makePattern({9, 6, 3, 6});
    static const DashPattern dashDotDot = makePattern({9, 3, 3, 3, 3, 3});
    switch (style) {
    case PS_DASH:
        return &dash;
    case PS_DOT:
        return &dot;
    case PS_DASHDOT:
        return &dashDot;
    case PS_DASHDOTDOT:
        return &dashDotDot;
    default:
        return nullptr;
    }
}

// Tests a pixel against a hatch that repeats every 8 pixels. The coordinates are those of the
// device and not of the filled figure, so neighbouring fills join without a seam. For
// HS_FDIAGONAL, (9, 1) is on because 9 - 1 = 8 is a multiple of 8.
bool hatchBit(int hatch, int x, int y) {
    const bool horizontal = (y & 7) == 0;
    const bool vertical = (x & 7) == 0;
    const bool forward = ((x - y) & 7) == 0;
    const bool backward = ((x + y) & 7) == 0;
    switch (hatch) {
    case HS_HORIZONTAL:
        return horizontal;
    case HS_VERTICAL:
        return vertical;
    case HS_FDIAGONAL:
        return forward;
    case HS_BDIAGONAL:
        return backward;
    case HS_CROSS:
        return horizontal || vertical;
    case HS_DIAGCROSS:
        return forward || backward;
    default:
        return false;
    }
}

long long floorDiv(__int128 a, long long b) { // b > 0
    // Division truncates towards zero, so a negative quotient may need one step down: -7 / 2 gives
    // -3, and since -3 * 2 > -7 the answer is -4.
    const __int128 q = a / b;
    return (long long)(q * b > a ? q - 1 : q);
}

// Calls plot(x, y) for each pixel from a to b, b left out (Bresenham on the major axis),
// but only near `box`: the pixels it leaves out before and after go to skip(n) instead, so
// a line far longer than the picture costs only its visible part and dash patterns keep
// their phase.
template <class Plot, class Skip>
void segment(QPoint a, QPoint b, const QRect& box, Plot&& plot, Skip&& skip) {
    // The differences are taken in 64 bits because two int coordinates can lie further apart than
    // an int can hold.
    const long long dx = std::llabs((long long)b.x() - a.x()),
                    dy = std::llabs((long long)b.y() - a.y());
    const bool xMajor = dx >= dy;
    const long long n = xMajor ? dx : dy; // pixels drawn
    const long long m = xMajor ? dy : dx;
    if (n == 0)
        return;
    const int sMajor = (xMajor ? b.x() >= a.x() : b.y() >= a.y()) ? 1 : -1;
    const int sMinor = (xMajor ? b.y() >= a.y() : b.x() >= a.x()) ? 1 : -1;
    const long long major0 = xMajor ? a.x() : a.y(), minor0 = xMajor ? a.y() : a.x();
    // Steps k0 to k1 from the state (major, minor, error term) of step k0.
    auto walk = [&](long long major, long long minor, long long e, long long from, long long to) {
        // One step moves along the major axis and takes m from the error term; when that falls
        // below zero, the minor axis moves and n is added back. From (0, 0) to (5, 2), n = 5, m =
        // 2 and the term starts at 2, which plots (0, 0), (1, 0), (2, 1), (3, 1) and (4, 2).
        for (long long k = from; k <= to; ++k) {
            if (xMajor)
                plot(int(major), int(minor));
            else
                plot(int(minor), int(major));
            major += sMajor;
            e -= m;
            if (e < 0) {
                minor += sMinor;
                e += n;
            }
        }
    };

    long long k0 = 0, k1 = n - 1;
    // A rectangle is convex, so with both ends inside it no pixel can leave it and the range needs
    // no narrowing.
    if (box.contains(a) && box.contains(b)) {
        walk(major0, minor0, n / 2, k0, k1);
        return;
    }
    // The steps k whose pixel can lie in the box: exactly on the major axis, with a margin
    // on the minor one.
    const long long ka = ((xMajor ? box.left() : box.top()) - major0) * sMajor;
    // Multiplying by the direction turns a coordinate into a step count. The two results come in
    // either order, depending on which way the line runs, hence the min and max below.
    const long long kb = ((xMajor ? box.right() : box.bottom()) - major0) * sMajor;
    k0 = std::max(k0, std::min(ka, kb));
    k1 = std::min(k1, std::max(ka, kb));
    const long long ja = ((xMajor ? box.top() : box.left()) - minor0) * sMinor;
    const long long jb = ((xMajor ? box.bottom() : box.right()) - minor0) * sMinor;
    const long long jlo = std::min(ja, jb), jhi = std::max(ja, jb);
    // The line runs along the major axis, so its minor offset stays 0. If the box does not include
    // that offset, setting k0 to n makes the range empty.
    if (m == 0) {
        if (jlo > 0 || jhi < 0)
            k0 = n;
    } else {
        k0 = std::max(k0, floorDiv(__int128(jlo) * n, m) - 1);
        k1 = std::min(k1, floorDiv(__int128(jhi + 1) * n, m) + 1);
    }
    // Nothing is near the box, but the pixels still count towards the dash phase.
    if (k0 > k1) {
        skip(n);
        return;
    }
    // The skipped pixels before and after the walk and the walked ones add up to n, so the phase
    // ends where a full walk would have left it.
    skip(k0);
    // The walk's state after k0 steps: the minor axis has moved once each time the error
    // term went below zero.
    const long long e0 = n / 2;
    const __int128 taken = __int128(k0) * m;
    // Rounds (taken - e0) / n up, which brings the error term back into 0 to n - 1. In the line
    // from (0, 0) to (5, 2), k0 = 3 gives taken = 6 and moved = (6 - 2 + 4) / 5 = 1, and the term
    // is 2 - 6 + 5 = 1, as the walk itself has it there.
    const long long moved = taken > e0 ? (long long)((taken - e0 + n - 1) / n) : 0;
    walk(major0 + sMajor * k0, minor0 + sMinor * moved,
         (long long)(e0 - taken + __int128(moved) * n), k0, k1);
    skip(n - 1 - k1);
}

// The result includes the extreme points themselves, grown by margin on each side to cover the
// thickness of a pen. No points give an empty rectangle.
QRect pointsBounds(const QPoint* points, int count, int margin) {
    if (count <= 0)
        return {};
    int l = points[0].x(), r = l, t = points[0].y(), b = t;
    for (int i = 1; i < count; ++i) {
        l = std::min(l, points[i].x());
        r = std::max(r, points[i].x());
        t = std::min(t, points[i].y());
        b = std::max(b, points[i].y());
    }
    return QRect(QPoint(l - margin, t - margin), QPoint(r + margin, b + margin));
}

QColor qtColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

struct EllipseRows {
    int top = 0;
    std::vector<std::pair<int, int>> spans; // [x0, x1] per row from top; x0 > x1: empty row
    bool contains(int x, int y) const {
        // A row outside the spans counts as outside the ellipse, so callers may ask about the rows
        // just above and below it.
        const int i = y - top;
        return i >= 0 && i < int(spans.size()) && x >= spans[i].first && x <= spans[i].second;
    }
};

// The pixels whose centres lie in the ellipse inscribed in [l, r) x [t, b).
EllipseRows ellipseRows(int l, int t, int r, int b) {
    EllipseRows rows;
    rows.top = t;
    // Pixel centres lie at x + 0.5, hence the halves in the rounding. For a 4 x 4 box at 0, row 0
    // has v = -0.75 and half = 1.32, giving x from 1 to 2; row 1 has half = 1.94, giving x from 0
    // to 3.
    const double a = (r - l) / 2.0, c = (b - t) / 2.0;
    const double cx = l + a, cy = t + c;
    for (int y = t; y < b; ++y) {
        const double v = (y + 0.5 - cy) / c;
        if (a <= 0 || c <= 0 || std::fabs(v) > 1) {
            // An empty span keeps the index equal to y - top. It also arises when a thick pen
            // leaves the inner ellipse no width.
            rows.spans.emplace_back(1, 0);
            continue;
        }
        const double half = a * std::sqrt(1 - v * v);
        const int x0 = int(std::ceil(cx - half - 0.5));
        const int x1 = int(std::floor(cx + half - 0.5));
        rows.spans.emplace_back(x0, x1);
    }
    return rows;
}

} // namespace

// Pixel helpers --------------------------------------------------------------------------------

void CDC::Impl::fillSpanRow(int y, int x0, int x1, ObjectData* brush, int rop2) {
    // Paints x0 to x1, both included, without clipping or reporting; callers must pass pixels that
    // are inside the clip region and report the change themselves.
    QImage* img = image();
    if (!img || !brush || brush->style == BS_NULL || x0 > x1)
        return;
    auto* row = reinterpret_cast<uint32_t*>(img->scanLine(y));
    const uint32_t color = toRgb32(brush->color);
    const uint32_t bk = toRgb32(s.bkColor);
    for (int x = x0; x <= x1; ++x) {
        uint32_t p = color;
        if (brush->style == BS_HATCHED && !hatchBit(brush->hatch, x, y)) {
            // Gaps of a hatch stay untouched in transparent mode; in opaque mode they take the
            // background colour, through the same mix mode as the hatch lines.
            if (s.bkMode != OPAQUE)
                continue;
            p = bk;
        }
        row[x] = 0xFF000000u | (mix(rop2, p, row[x]) & 0xFFFFFFu);
    }
}

// Fills the part of the area inside the clip region and reports the whole area, even where
// clipping left pixels alone. A null brush or BS_NULL draws and reports nothing.
void CDC::Impl::fillRect(const QRect& area, ObjectData* brush, int rop2) {
    QImage* img = image();
    if (!img || !brush || brush->style == BS_NULL || area.isEmpty())
        return;
    const ClipRects clip = clipRects();
    for (const QRect& c : clip.rects()) {
        const QRect r = c.intersected(area);
        if (r.isEmpty())
            continue;
        // A solid copy does not depend on the old pixels, so rows can be written whole without the
        // mix for each pixel.
        if (brush->style == BS_SOLID && rop2 == R2_COPYPEN) {
            const uint32_t p = 0xFF000000u | toRgb32(brush->color);
            for (int y = r.top(); y <= r.bottom(); ++y) {
                auto* row = reinterpret_cast<uint32_t*>(img->scanLine(y));
                std::fill(row + r.left(), row + r.right() + 1, p);
            }
            continue;
        }
        for (int y = r.top(); y <= r.bottom(); ++y)
            fillSpanRow(y, r.left(), r.right(), brush, rop2);
    }
    changed(area);
}

// Applies one colour wherever the mask has a non-zero alpha, with the mask's top left pixel placed
// at origin. It does not report the change; drawPath does that after the call.
void CDC::Impl::applyMask(const QImage& mask, QPoint origin, uint32_t color, int rop2) {
    QImage* img = image();
    if (!img)
        return;
    const ClipRects clip = clipRects();
    for (int my = 0; my < mask.height(); ++my) {
        const auto* m = reinterpret_cast<const uint32_t*>(mask.constScanLine(my));
        const int y = origin.y() + my;
        // This must come before scanLine, which needs a valid row; the clip test comes only later,
        // for single pixels.
        if (y < 0 || y >= img->height())
            continue;
        auto* row = reinterpret_cast<uint32_t*>(img->scanLine(y));
        for (int mx = 0; mx < mask.width(); ++mx) {
            const int x = origin.x() + mx;
            if (!(m[mx] >> 24) || !clip.contains(x, y))
                continue;
            row[x] = 0xFF000000u | (mix(rop2, color, row[x]) & 0xFFFFFFu);
        }
    }
}

// Gathers neighbouring mask pixels into runs and passes these to fillSpanRow, so that hatches and
// the background mode work as in rectangle fills. The caller reports the change.
void CDC::Impl::applyBrushMask(const QImage& mask, QPoint origin, ObjectData* brush, int rop2) {
    QImage* img = image();
    if (!img || !brush || brush->style == BS_NULL)
        return;
    const ClipRects clip = clipRects();
    for (int my = 0; my < mask.height(); ++my) {
        const auto* m = reinterpret_cast<const uint32_t*>(mask.constScanLine(my));
        const int y = origin.y() + my;
        int runStart = -1;
        // The end is left out of the run. With origin x = 10 and mask pixels 0, 1, 1, 0, the run
        // starts at 11 and flush(13) fills 11 to 12.
        auto flush = [&](int end) {
            if (runStart >= 0)
                fillSpanRow(y, runStart, end - 1, brush, rop2);
            runStart = -1;
        };
        for (int mx = 0; mx < mask.width(); ++mx) {
            const int x = origin.x() + mx;
            const bool inside = (m[mx] >> 24) && clip.contains(x, y);
            if (inside && runStart < 0)
                runStart = x;
            if (!inside)
                flush(x);
        }
        // Closes a run that reaches the right edge of the mask, where no outside pixel follows to
        // end it.
        flush(origin.x() + mask.width());
    }
}

// Lines ----------------------------------------------------------------------------------------

static QImage strokeMask(const QPoint* points, int count, bool closed, int width, QRect limit,
                         QPoint& origin) {
    QPainterPath path;
    // Shifts the points to pixel centres, so that the stroke lies evenly around the pixels a thin
    // line would plot.
    path.moveTo(QPointF(points[0]) + QPointF(0.5, 0.5));
    for (int i = 1; i < count; ++i)
        path.lineTo(QPointF(points[i]) + QPointF(0.5, 0.5));
    if (closed)
        path.closeSubpath();
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    const QPainterPath outline = stroker.createStroke(path).simplified();
    // Cutting to the limit keeps the mask no larger than the clip bounds, however far the points
    // lie outside. With nothing left, the caller gets a null image.
    const QRect area = outline.boundingRect().toAlignedRect().intersected(limit);
    origin = area.topLeft();
    if (area.isEmpty())
        return {};
    QImage mask(area.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(0);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.translate(-origin);
    p.fillPath(outline, Qt::white);
    return mask;
}

// Strokes device points with the current pen, by one of three ways: QPainter for a printer, a mask
// for wide lines, or segment() for lines one pixel wide. With resetStyle the dashes start afresh;
// LineTo and PolylineTo pass false, so their dashes run on from the previous call through
// styleStep.
void CDC::Impl::drawPath(const QPoint* points, int count, bool closed, bool resetStyle) {
    ObjectData* pen = s.pen.get();
    if (!pen || pen->style == PS_NULL || count < 2)
        return;
    if (resetStyle)
        styleStep = 0;
    const int width = devicePenWidth();
    // The pen's own width decides about dashes, not its width on the device. A pen wider than 1 is
    // drawn solid whatever its style.
    const DashPattern* pattern = pen->width > 1 ? nullptr : dashPattern(pen->style);

    if (QPainter* p = printerPainterForDrawing()) {
        QPen qpen(qtColor(pen->color), width);
        if (pattern)
            qpen.setStyle(pen->style == PS_DASH      ? Qt::DashLine
                          : pen->style == PS_DOT     ? Qt::DotLine
                          : pen->style == PS_DASHDOT ? Qt::DashDotLine
                                                     : Qt::DashDotDotLine);
        qpen.setCapStyle(Qt::RoundCap);
        qpen.setJoinStyle(Qt::RoundJoin);
        p->setPen(qpen);
        p->setBrush(Qt::NoBrush);
        if (closed)
            p->drawPolygon(points, count);
        else
            p->drawPolyline(points, count);
        return;
    }
    QImage* img = image();
    if (!img)
        return;
    const ClipRects clip = clipRects();
    if (clip.empty())
        return;

    // Going through a mask mixes each covered pixel once, so an XOR pen does not cancel itself
    // where the line crosses or overlaps itself.
    if (width > 1) {
        QPoint origin;
        const QImage mask = strokeMask(points, count, closed, width, clip.bounds(), origin);
        if (!mask.isNull())
            applyMask(mask, origin, toRgb32(pen->color), s.rop2);
        changed(pointsBounds(points, count, width));
        return;
    }

    uint32_t* bits = reinterpret_cast<uint32_t*>(img->bits());
    // Rows are stepped through in pixels, so the byte stride is divided by the 4 bytes of a pixel.
    const qsizetype stride = img->bytesPerLine() / 4;
    const uint32_t color = toRgb32(pen->color);
    const uint32_t bk = toRgb32(s.bkColor);
    const int rop2 = s.rop2;
    const bool opaqueGaps = s.bkMode == OPAQUE;
    // A closed figure has one more segment, from the last point back to the first, which the index
    // modulo count finds. Since segment() leaves out its end point, a shared corner is plotted by
    // the segment that starts there and not also by the one that ends there.
    const int segments = closed ? count : count - 1;

    // A solid copying pen inside one clip rectangle needs neither dash state nor mixing, so each
    // pixel is simply stored.
    if (!pattern && rop2 == R2_COPYPEN && clip.rects().size() == 1) {
        const QRect c = clip.rects().front();
        const uint32_t value = 0xFF000000u | color;
        for (int i = 0; i < segments; ++i) {
            segment(
                points[i], points[(i + 1) % count], c,
                [&](int x, int y) {
                    // Still needed, because segment() clips the minor axis with a margin and can
                    // plot pixels just outside the box.
                    if (x >= c.left() && x <= c.right() && y >= c.top() && y <= c.bottom())
                        bits[y * stride + x] = value;
                },
                [](long long) {});
        }
    } else {
        int step = styleStep;
        auto skip = [&](long long pixels) {
            // Reducing the pixel count first keeps the sum small enough for an int. With a length
            // of 24, step 20 and 100 pixels skipped, it is (20 + 4) % 24 = 0.
            if (pattern)
                step = int((step + pixels % pattern->length) % pattern->length);
        };
        auto plot = [&](int x, int y) {
            uint32_t p = color;
            if (pattern) {
                const bool on = pattern->on[step];
                // The step advances before the clip test, so a hidden pixel uses up its place in
                // the pattern and the dashes do not shift with the clip region.
                step = (step + 1) % pattern->length;
                if (!on) {
                    if (!opaqueGaps)
                        return;
                    p = bk;
                }
            }
            if (!clip.contains(x, y))
                return;
            uint32_t& px = bits[y * stride + x];
            px = 0xFF000000u | (mix(rop2, p, px) & 0xFFFFFFu);
        };
        for (int i = 0; i < segments; ++i)
            segment(points[i], points[(i + 1) % count], clip.bounds(), plot, skip);
        // Keeps the phase for a following LineTo; a line without a pattern sets it back to the
        // start.
        styleStep = pattern ? step : 0;
    }
    changed(pointsBounds(points, count, 1));
}

static std::vector<QPoint> devicePoints(const CDC::Impl& d, const POINT* points, int count) {
    std::vector<QPoint> out;
    // A negative count is raised to 0 here, as it would turn into a huge size_t; the loop then
    // adds nothing.
    out.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        out.push_back(d.toDevice(points[i]));
    return out;
}

BOOL CDC::LineTo(int x, int y) {
    if (d->kind == TargetKind::None)
        return FALSE;
    // The current position is kept in logical units and mapped only now, so a mapping changed
    // since the last call also moves the start of this line.
    const QPoint line[2] = {d->toDevice(d->s.position.x(), d->s.position.y()), d->toDevice(x, y)};
    d->drawPath(line, 2, false, false);
    d->s.position = QPoint(x, y);
    return TRUE;
}

BOOL CDC::Polyline(const POINT* points, int count) {
    if (d->kind == TargetKind::None || !points || count < 2)
        return FALSE;
    const std::vector<QPoint> device = devicePoints(*d, points, count);
    // Starts the dash pattern afresh and leaves the current position where it was.
    d->drawPath(device.data(), count, false, true);
    return TRUE;
}

BOOL CDC::PolylineTo(const POINT* points, int count) {
    // One point is enough, because the current position is put in front of it as the start.
    if (d->kind == TargetKind::None || !points || count < 1)
        return FALSE;
    std::vector<QPoint> device = devicePoints(*d, points, count);
    device.insert(device.begin(), d->toDevice(d->s.position.x(), d->s.position.y()));
    d->drawPath(device.data(), int(device.size()), false, false);
    d->s.position = QPoint(points[count - 1].x, points[count - 1].y);
    return TRUE;
}

BOOL CDC::PolyPolyline(const POINT* points, const DWORD* counts, int polylines) {
    if (d->kind == TargetKind::None || !points || !counts || polylines < 1)
        return FALSE;
    // All counts are checked before anything is drawn, so one polyline with fewer than two points
    // fails the call without leaving half a picture.
    for (int i = 0; i < polylines; ++i) {
        if (counts[i] < 2)
            return FALSE;
    }
    for (int i = 0; i < polylines; ++i) {
        // The points of the polylines follow one another in a single array: counts {3, 2} use
        // points 0 to 2, then 3 to 4. The dashes restart with each polyline.
        Polyline(points, int(counts[i]));
        points += counts[i];
    }
    return TRUE;
}

// Figures --------------------------------------------------------------------------------------

static QBrush qtBrush(const ObjectData* brush) {
    if (!brush || brush->style == BS_NULL)
        return Qt::NoBrush;
    if (brush->style == BS_SOLID)
        return QBrush(qtColor(brush->color));
    static const Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                             Qt::FDiagPattern, Qt::BDiagPattern,
                                             Qt::CrossPattern, Qt::DiagCrossPattern};
    // The hatch number is the index into the table, so the table's order must follow the HS_
    // values; the clamp keeps any other number inside it.
    return QBrush(qtColor(brush->color), hatches[std::clamp(brush->hatch, 0, 5)]);
}

BOOL CDC::Polygon(const POINT* points, int count) {
    if (d->kind == TargetKind::None || !points || count < 2)
        return FALSE;
    const std::vector<QPoint> device = devicePoints(*d, points, count);
    const Qt::FillRule rule = d->s.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill;
    if (QPainter* p = d->printerPainterForDrawing()) {
        // The fill goes first and without a pen; drawPath then sets its own pen and draws the
        // outline over it.
        p->setPen(Qt::NoPen);
        p->setBrush(qtBrush(d->s.brush.get()));
        p->drawPolygon(device.data(), count, rule);
        d->drawPath(device.data(), count, true, true);
        return TRUE;
    }
    const ClipRects clip = d->clipRects();
    // The mask covers just the part of the polygon that clipping leaves, which bounds its size for
    // far-off points.
    const QRect area = pointsBounds(device.data(), count, 0).intersected(clip.bounds());
    if (!area.isEmpty() && d->s.brush && d->s.brush->style != BS_NULL) {
        QImage mask(area.size(), QImage::Format_ARGB32_Premultiplied);
        mask.fill(0);
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing, false);
        mp.translate(-area.topLeft());
        // Under a pen the edges run through the pixel centres, as the outline does, so no
        // interior pixel shows outside the outline.
        if (d->s.pen && d->s.pen->style != PS_NULL)
            mp.translate(0.5, 0.5);
        mp.setPen(Qt::NoPen);
        mp.setBrush(Qt::white);
        mp.drawPolygon(device.data(), count, rule);
        // Painting must be finished before the mask's pixels are read.
        mp.end();
        d->applyBrushMask(mask, area.topLeft(), d->s.brush.get(), d->s.rop2);
        // applyBrushMask does not report what it painted, so the interior is reported here;
        // drawPath reports the outline.
        d->changed(area);
    }
    d->drawPath(device.data(), count, true, true);
    return TRUE;
}

BOOL CDC::Rectangle(int left, int top, int right, int bottom) {
    if (d->kind == TargetKind::None)
        return FALSE;
    const QRect r = d->toDeviceRect(left, top, right, bottom);
    const bool hasPen = d->s.pen && d->s.pen->style != PS_NULL;
    if (QPainter* p = d->printerPainterForDrawing()) {
        p->setPen(Qt::NoPen);
        p->setBrush(qtBrush(d->s.brush.get()));
        // QPainter fills the interior under the outline, which drawPath adds if there is a pen.
        p->drawRect(r);
        if (hasPen) {
            const QPoint corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
            d->drawPath(corners, 4, true, true);
        }
        return TRUE;
    }
    if (r.isEmpty())
        return TRUE;
    if (!hasPen) {
        d->fillRect(r, d->s.brush.get(), d->s.rop2);
        return TRUE;
    }
    // The interior stops one pixel short of the edges, so a one-pixel pen and the brush do not mix
    // into the same pixels. If r spans x from 10 to 19, the fill spans 11 to 18 and the outline
    // lies on 10 and 19, as QRect's right and bottom are inclusive.
    d->fillRect(r.adjusted(1, 1, -1, -1), d->s.brush.get(), d->s.rop2);
    const QPoint corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    d->drawPath(corners, 4, true, true);
    return TRUE;
}

BOOL CDC::Ellipse(int left, int top, int right, int bottom) {
    if (d->kind == TargetKind::None)
        return FALSE;
    const QRect r = d->toDeviceRect(left, top, right, bottom);
    ObjectData* pen = d->s.pen.get();
    const bool hasPen = pen && pen->style != PS_NULL;
    if (QPainter* p = d->printerPainterForDrawing()) {
        if (hasPen)
            p->setPen(QPen(qtColor(pen->color), d->devicePenWidth()));
        else
            p->setPen(Qt::NoPen);
        p->setBrush(qtBrush(d->s.brush.get()));
        p->drawEllipse(QRectF(r));
        return TRUE;
    }
    if (r.isEmpty())
        return TRUE;
    // The pen lies inside the bounding box; the interior is the ellipse inside the pen.
    const int penWidth = hasPen ? d->devicePenWidth() : 0;
    // The edges are given as left + width rather than right(), because ellipseRows leaves out its
    // right and bottom edges while QRect includes them.
    const EllipseRows outer =
        ellipseRows(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    const EllipseRows inner =
        ellipseRows(r.left() + penWidth, r.top() + penWidth, r.left() + r.width() - penWidth,
                    r.top() + r.height() - penWidth);
    const ClipRects clip = d->clipRects();
    QImage* img = d->image();
    const uint32_t penColor = hasPen ? toRgb32(pen->color) : 0;
    for (int y = r.top(); y < r.top() + r.height(); ++y) {
        if (y < 0 || y >= img->height())
            continue;
        const auto [x0, x1] = outer.spans[y - r.top()];
        auto* row = reinterpret_cast<uint32_t*>(img->scanLine(y));
        for (int x = x0; x <= x1; ++x) {
            if (!clip.contains(x, y))
                continue;
            // With a one-pixel pen the outline is every pixel that touches the outside.
            const bool onOutline =
                penWidth == 1
                    ? (x == x0 || x == x1 || !outer.contains(x, y - 1) || !outer.contains(x, y + 1))
                    : penWidth > 1 && !inner.contains(x, y);
            // A pixel gets either the pen or the brush, not both, which matters for mix modes that
            // read the old pixel. In a 4 x 4 ellipse with a one-pixel pen, rows 0 and 3 are all
            // outline, and rows 1 and 2 are outline at x = 0 and 3 and brush at x = 1 and 2.
            if (onOutline) {
                row[x] = 0xFF000000u | (mix(d->s.rop2, penColor, row[x]) & 0xFFFFFFu);
                continue;
            }
            // Painting one pixel at a time reuses the hatch and background rules; without a pen
            // this covers the whole ellipse.
            d->fillSpanRow(y, x, x, d->s.brush.get(), d->s.rop2);
        }
    }
    d->changed(r);
    return TRUE;
}

void CDC::FillRect(const RECT* rect, CBrush* brush) {
    if (brush)
        FillRect(rect, HBRUSH(brush->GetSafeHandle()));
}

BOOL CDC::FillRect(const RECT* rect, HBRUSH brushHandle) {
    ObjectData* brush = fromHandle(brushHandle, ObjectKind::Brush);
    if (!rect || !brush || d->kind == TargetKind::None)
        return FALSE;
    const QRect r = d->toDeviceRect(rect->left, rect->top, rect->right, rect->bottom);
    if (QPainter* p = d->printerPainterForDrawing()) {
        p->fillRect(r, qtBrush(brush));
        return TRUE;
    }
    // Copies the brush whatever mix mode is set with SetROP2.
    d->fillRect(r, brush, R2_COPYPEN);
    return TRUE;
}

void CDC::FrameRect(const RECT* rect, CBrush* brush) {
    if (brush)
        FrameRect(rect, HBRUSH(brush->GetSafeHandle()));
}

BOOL CDC::FrameRect(const RECT* rect, HBRUSH brushHandle) {
    ObjectData* brush = fromHandle(brushHandle, ObjectKind::Brush);
    if (!rect || !brush || d->kind == TargetKind::None)
        return FALSE;
    const QRect r = d->toDeviceRect(rect->left, rect->top, rect->right, rect->bottom);
    if (r.isEmpty())
        return TRUE;
    // Four strips one device pixel thick, whatever the mapping. They overlap at the corners, which
    // does no harm because the brush is copied and not mixed.
    const QRect edges[4] = {
        QRect(r.left(), r.top(), r.width(), 1), QRect(r.left(), r.bottom(), r.width(), 1),
        QRect(r.left(), r.top(), 1, r.height()), QRect(r.right(), r.top(), 1, r.height())};
    QPainter* p = d->printerPainterForDrawing();
    for (const QRect& e : edges) {
        if (p)
            p->fillRect(e, qtBrush(brush));
        else
            d->fillRect(e, brush, R2_COPYPEN);
    }
    return TRUE;
}

void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
    if (!rect)
        return;
    // The new background colour stays in force after the call, for later text and hatched fills.
    SetBkColor(color);
    // A temporary brush on the stack serves the fill, so the selected brush is neither used nor
    // changed.
    ObjectData brush(ObjectKind::Brush);
    brush.color = color & 0xFFFFFF;
    const QRect r = d->toDeviceRect(rect->left, rect->top, rect->right, rect->bottom);
    if (QPainter* p = d->printerPainterForDrawing()) {
        p->fillRect(r, qtColor(color));
        return;
    }
    d->fillRect(r, &brush, R2_COPYPEN);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
    const RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, color);
}

// Pixels ---------------------------------------------------------------------------------------

COLORREF CDC::SetPixel(int x, int y, COLORREF color) {
    const QPoint p = d->toDevice(x, y);
    if (QPainter* painter = d->printerPainterForDrawing()) {
        painter->fillRect(QRect(p, QSize(1, 1)), qtColor(color));
        // On a printer the colour is answered without a test of whether the pixel can be seen.
        return color & 0xFFFFFF;
    }
    QImage* img = d->image();
    // This clip test is also what keeps the direct access to the row below within the image, so
    // the clip rectangles must not reach beyond it.
    if (!img || !d->clipRects().contains(p.x(), p.y()))
        return CLR_INVALID;
    reinterpret_cast<uint32_t*>(img->scanLine(p.y()))[p.x()] = 0xFF000000u | toRgb32(color);
    d->changed(QRect(p, QSize(1, 1)));
    return color & 0xFFFFFF;
}

COLORREF CDC::GetPixel(int x, int y) const {
    const QPoint p = d->toDevice(x, y);
    QImage* img = d->image();
    if (!img || !d->clipRects().contains(p.x(), p.y()))
        return CLR_INVALID;
    return fromRgb32(reinterpret_cast<const uint32_t*>(img->constScanLine(p.y()))[p.x()]);
}

// Block transfers ------------------------------------------------------------------------------

static bool usesSource(uint8_t code) {
    // Bit P*4 + S*2 + D of the code holds the result for those pattern, source and destination
    // bits. The source matters if a bit with S = 0 differs from its partner two places up. 0xCC
    // gives 0x33, so it needs a source; 0xF0 gives 0.
    return ((code >> 2) ^ code) & 0x33;
}
static bool usesPattern(uint8_t code) {
    // The same test for the pattern, whose partner bits lie four places apart: 0xF0 gives 0x0F, so
    // it needs a brush, and 0xCC gives 0.
    return ((code >> 4) ^ code) & 0x0F;
}

namespace {

// A device rectangle with its direction: a negative extent mirrors the picture.
struct BlitArea {
    QRect rect;
    bool flipX = false;
    bool flipY = false;
};

BlitArea blitArea(const CDC::Impl& d, int x, int y, int width, int height) {
    const QPoint a = d.toDevice(x, y);
    // Mapping both corners applies the DC's scale to the extent, and a mirroring map mode sets the
    // flips just as a negative extent does.
    const QPoint b = d.toDevice(x + width, y + height);
    BlitArea area;
    area.flipX = b.x() < a.x();
    area.flipY = b.y() < a.y();
    // A negative extent covers the pixels from the origin back to just after its end, so
    // (w - 1, -w) mirrors a picture w pixels wide.
    area.rect = QRect(QPoint(area.flipX ? b.x() + 1 : a.x(), area.flipY ? b.y() + 1 : a.y()),
                      QSize(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
    return area;
}

} // namespace

static BOOL blit(CDC::Impl& d, const BlitArea& dest, CDC::Impl* src, const BlitArea* from,
                 DWORD rop) {
    // The operation's truth table sits in bits 16 to 23: SRCCOPY, 0x00CC0020, gives 0xCC.
    const auto code = uint8_t((rop >> 16) & 0xFF);
    if (dest.rect.isEmpty())
        return TRUE;
    const bool needSource = usesSource(code);
    // A rectangle that reaches beyond the source image is also copied, because copy() fills the
    // outside with zero pixels, whereas a view would point past the image's memory. A view borrows
    // the source's memory, so it must not outlive this call.
    QImage source;
    if (needSource) {
        QImage* srcImage = src ? src->image() : nullptr;
        if (!srcImage || !from || from->rect.isEmpty())
            return FALSE;
        // A copy only when source and destination are one image (they may overlap) or the
        // source's pixels are not 32-bit; else a view of them, without copying them.
        if (srcImage == d.image() || srcImage->depth() != 32 ||
            !srcImage->rect().contains(from->rect))
            source = srcImage->copy(from->rect);
        else
            source = QImage(srcImage->constScanLine(from->rect.top()) + from->rect.left() * 4,
                            from->rect.width(), from->rect.height(),
                            static_cast<qsizetype>(srcImage->bytesPerLine()), srcImage->format());
    }
    ObjectData* brush = d.s.brush.get();
    if (QPainter* p = d.printerPainterForDrawing()) {
        // QPainter gets four operations here: copy the source, copy the brush, all black and all
        // white. Any other one fails on a printer. The picture is mirrored only if one side is
        // flipped and the other is not.
        if (code == 0xCC) {
            const bool flip = dest.flipX != from->flipX || dest.flipY != from->flipY;
            p->drawImage(dest.rect, flip ? source.mirrored(dest.flipX != from->flipX,
                                                           dest.flipY != from->flipY)
                                         : source);
            return TRUE;
        }
        if (code == 0xF0 || code == 0x00 || code == 0xFF) {
            p->fillRect(dest.rect,
                        code == 0xF0 ? qtBrush(brush) : QBrush(code ? Qt::white : Qt::black));
            return TRUE;
        }
        return FALSE;
    }
    QImage* target = d.image();
    if (!target)
        return FALSE;
    const ClipRects clip = d.clipRects();
    const uint32_t bk = toRgb32(d.s.bkColor);
    const bool patterned = usesPattern(code);
    const int dw = dest.rect.width(), dh = dest.rect.height();
    const int sw = needSource ? source.width() : 0, sh = needSource ? source.height() : 0;
    // Two flips on the same axis cancel out, so only a difference between source and destination
    // mirrors.
    const bool mirrorX = needSource && dest.flipX != from->flipX;
    const bool mirrorY = needSource && dest.flipY != from->flipY;
    for (const QRect& c : clip.rects()) {
        const QRect r = c.intersected(dest.rect);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(target->scanLine(y));
            const uint32_t* srcRow = nullptr;
            if (needSource) {
                // Picks the source row under the centre of the destination row. From 2 rows to 4,
                // rows 0 to 3 take (2i + 1) * 2 / 8 = 0, 0, 1, 1; from 4 rows to 2 they take 1 and
                // 3. The result stays below sh.
                int sy = int((2LL * (y - dest.rect.top()) + 1) * sh / (2LL * dh));
                if (mirrorY)
                    sy = sh - 1 - sy;
                srcRow = reinterpret_cast<const uint32_t*>(source.constScanLine(sy));
            }
            // With equal widths and no horizontal mirroring, a plain copy can move whole rows.
            // Vertical stretching and mirroring are already settled by the choice of srcRow.
            if (code == 0xCC && !mirrorX && sw == dw) {
                std::memcpy(row + r.left(), srcRow + (r.left() - dest.rect.left()),
                            size_t(r.width()) * 4);
                continue;
            }
            for (int x = r.left(); x <= r.right(); ++x) {
                uint32_t s = 0;
                if (needSource) {
                    int sx = int((2LL * (x - dest.rect.left()) + 1) * sw / (2LL * dw));
                    if (mirrorX)
                        sx = sw - 1 - sx;
                    s = srcRow[sx];
                }
                uint32_t p = 0;
                // Without a brush the pattern bits are 0. Unlike in fillSpanRow, the gaps of a
                // hatch take the background colour in transparent mode too.
                if (patterned && brush && brush->style != BS_NULL) {
                    p = toRgb32(brush->color);
                    if (brush->style == BS_HATCHED && !hatchBit(brush->hatch, x, y))
                        p = bk;
                }
                row[x] = 0xFF000000u | (rop3(code, p, s, row[x]) & 0xFFFFFFu);
            }
        }
    }
    d.changed(dest.rect);
    return TRUE;
}

BOOL CDC::PatBlt(int x, int y, int width, int height, DWORD rop) {
    // An operation that needs a source is refused, since there is none to pass on.
    if (d->kind == TargetKind::None || usesSource(uint8_t((rop >> 16) & 0xFF)))
        return FALSE;
    return blit(*d, blitArea(*d, x, y, width, height), nullptr, nullptr, rop);
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* src, int srcX, int srcY, DWORD rop) {
    if (d->kind == TargetKind::None)
        return FALSE;
    const BlitArea dest = blitArea(*d, x, y, width, height);
    // Without a source DC, operations that do not read a source still work; blit answers FALSE for
    // the others.
    if (!src)
        return blit(*d, dest, nullptr, nullptr, rop);
    // The source covers as many device pixels as the destination, unmirrored, from the
    // source point that corresponds to the destination's logical point.
    const QPoint destPoint = d->toDevice(x, y);
    const QPoint srcPoint = src->d->toDevice(srcX, srcY);
    BlitArea from;
    // Shifts the source by the same offset that a negative extent gave the destination. With x = 9
    // and width -10 the destination starts at 0, so a source point at 30 moves to 21 and the copy
    // reads 21 to 30.
    from.rect = QRect(srcPoint - (destPoint - dest.rect.topLeft()), dest.rect.size());
    from.flipX = dest.flipX;
    from.flipY = dest.flipY;
    return blit(*d, dest, src->d.get(), &from, rop);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* src, int srcX, int srcY,
                     int srcWidth, int srcHeight, DWORD rop) {
    if (d->kind == TargetKind::None)
        return FALSE;
    const BlitArea dest = blitArea(*d, x, y, width, height);
    if (!src)
        return blit(*d, dest, nullptr, nullptr, rop);
    // The source extent goes through the source DC's own mapping, so its sign and scale are
    // independent of the destination's; blit stretches and mirrors to make up the difference.
    const BlitArea from = blitArea(*src->d, srcX, srcY, srcWidth, srcHeight);
    return blit(*d, dest, src->d.get(), &from, rop);
}
