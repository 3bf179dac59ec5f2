// Building the points of a trace for one repaint: a min/max bar or a mean per pixel column
// when samples are denser than pixels, one point per sample (smoothed by a spline) when they
// are sparser, and a zig-zag line over a decimated overview of min/max pairs.

#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/trace.h"
#include "scope/app/util/cubic_spline.h"
#include "scope/app/util/numeric.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// A column boundary or a time as an integer pixel, kept inside what int32 can hold.
int64_t truncToInt64(double v) {
    // NaN is the one value unequal to itself. It is turned into 0 first, because std::clamp would
    // hand it through and casting it to an integer is undefined.
    if (!(v == v))
        return 0;
    // The limit lies just under the int64 maximum of about 9.22e18, so the cast cannot overflow.
    // It cuts toward zero: both 0.7 and -0.7 become 0.
    return static_cast<int64_t>(std::clamp(v, -9.0e18, 9.0e18));
}

} // namespace

// The point block always has room for two points per column and a few more, so that every
// builder and the spline fit whatever the draw style; the counts exist for draw style 1.
bool VTTrace::Reallocate(int32_t width) {
    // A width of 100 gives room for 204 points. BuildSparse stops at this same number, so the two
    // formulas must change together.
    const size_t capacity = 2 * static_cast<size_t>(width) + 4;
    points_ = static_cast<VTPoint*>(ReallocPages(points_, capacity * sizeof(VTPoint)));
    // With draw style 1 each column is its own line of two points, hence a count of 2 for each
    // column.
    if (DrawStyle == 1) {
        counts_ = static_cast<int32_t*>(ReallocPages(counts_, static_cast<size_t>(width) * 4));
        if (counts_ != nullptr)
            std::fill(counts_, counts_ + width, 2);
    } else {
        FreePages(counts_);
        counts_ = nullptr;
    }
    // Setting the column count to 0 makes the next PreparePoints call, whose width is positive,
    // see a mismatch and try the allocation again.
    if (points_ == nullptr || (DrawStyle == 1 && counts_ == nullptr)) {
        allocatedColumns_ = 0;
        return false;
    }
    allocatedColumns_ = width;
    ArraysDrawStyle = DrawStyle;
    return true;
}

// With all records shown (-1) the records lie end to end: 5 records of 1000 positions give 5000.
// Otherwise one record's length is the limit.
int64_t VTTrace::ShownPositions() const {
    const int64_t length = channel_->RecordLength();
    if (DataRecord() == -1)
        return length * static_cast<int64_t>(channel_->RecordCountField());
    return length;
}

// Finds the shift that moves the start of the data to the pixel of time zero. Alignment 2 does so
// just when start and end lie on the same side of zero. For data from 2 s to 3 s in a window from
// 0 to 10 s of 1000 pixels, the shift is 200 columns and the time shift -2 s.
void VTTrace::ComputeAlignment(double t0, double span, int32_t width) {
    const double b = channel_->AddressToTime(0);
    const double f = channel_->AddressToTime(ShownPositions());
    const int32_t previous = xShift_;
    if (alignment_ == 1 || (alignment_ == 2 && f * b > 0)) {
        const double perPixel = width / span;
        // Each term is cut to a whole pixel before subtracting, the same way BuildSparse finds its
        // columns, so the first sample lands exactly on the pixel of time zero.
        xShift_ = static_cast<int32_t>(truncToInt64((b - t0) * perPixel) -
                                       truncToInt64((0 - t0) * perPixel));
        timeShift_ = static_cast<double>(RoundToInt64(-b * perPixel)) * span / width;
    } else {
        xShift_ = 0;
        timeShift_ = 0;
    }
    if (xShift_ != previous && view_ != nullptr)
        view_->RefreshTraceStyles();
}

// Returns the number of columns for a dense trace and the number of points for the other two
// builders. FilledPoints gives the points written in either case.
int32_t VTTrace::PreparePoints(double startTime, double endTime, int32_t width) {
    const double span = endTime - startTime;
    filledPoints_ = 0;
    // Written as a negated comparison so that a NaN span is turned away together with zero and
    // negative ones.
    if (!channel_->HasData() || width <= 0 || !(span > 0)) {
        pointCount_ = 0;
        return 0;
    }
    // This must come before the array check below, because the draw style decides whether the
    // counts array is needed.
    if (channel_->IsLiveMultiRecord()) {
        ConnectDots = true;
        DrawStyle = channel_->ValuesPerPosition() != 1 ? 1 : 0;
    }
    if ((width != allocatedColumns_ || DrawStyle != ArraysDrawStyle || points_ == nullptr) &&
        !Reallocate(width)) {
        pointCount_ = 0;
        return 0;
    }
    // Sparse means a pixel is shorter than the sample period, such as 1 us per pixel with samples
    // 10 us apart. If the refresh then fails, a sparse trace keeps its previous point count, while
    // other traces go to zero.
    const bool wasSparse =
        channel_->ValuesPerPosition() <= 1 && span / width < channel_->SamplePeriod();
    // Success is paired with the Unlock at the end, and the failure path returns without it. A
    // return added between the two must release the shared lock as well.
    if (!channel_->RefreshFromBuffer(kLockShared)) {
        if (!wasSparse)
            pointCount_ = 0;
        filledPoints_ = pointCount_;
        return pointCount_;
    }
    invert_ = channel_->Invert();
    // The shift has to be known before a builder runs, since all three subtract it from their
    // columns.
    ComputeAlignment(startTime, span, width);
    PrepareTransform();
    if (channel_->ValuesPerPosition() > 1)
        pointCount_ = BuildDecimated(startTime, span, width);
    else if (span / width < channel_->SamplePeriod())
        pointCount_ = BuildSparse(startTime, span, width);
    else
        pointCount_ = BuildDense(startTime, span, width);
    // BuildDense counts columns, so with two points in each the number is doubled below.
    // BuildDecimated has already doubled its result.
    filledPoints_ = pointCount_;
    if (channel_->ValuesPerPosition() <= 1 && !(span / width < channel_->SamplePeriod()) &&
        DrawStyle == 1)
        filledPoints_ = 2 * pointCount_;
    channel_->Unlock(kLockShared);
    return pointCount_;
}

namespace {

// The columns u (in the data's own time) that a window of `width` pixels shows after the
// alignment shift, limited to the data; false when the data lies outside the window.
struct ColumnWindow {
    int64_t first, last; // last exclusive
};

// Columns are counted from t0 before the shift is taken off. With data in columns 200 to 300, a
// shift of 200 and a width of 1000, the window 200 to 1200 is cut to 200 to 300, which the
// builders draw at x 0 to 99.
bool visibleColumns(const VTChannel& channel, int64_t positions, double t0, double span,
                    int32_t width, int32_t shift, ColumnWindow& w) {
    const double perPixel = width / span;
    const double dataStart = channel.AddressToTime(0);
    const double dataEnd = channel.AddressToTime(positions);
    // Rounding down at the start and up at the end keeps columns that the data covers only in
    // part.
    const int64_t firstData = static_cast<int64_t>(std::floor((dataStart - t0) * perPixel));
    const int64_t endData = static_cast<int64_t>(std::ceil((dataEnd - t0) * perPixel));
    w.first = std::max<int64_t>(shift, firstData);
    w.last = std::min<int64_t>(int64_t{width} + shift, endData);
    return positions > 0 && w.first < w.last;
}

} // namespace

int32_t VTTrace::BuildDense(double t0, double span, int32_t width) {
    const int64_t positions = ShownPositions();
    ColumnWindow w{};
    if (!visibleColumns(*channel_, positions, t0, span, width, xShift_, w))
        return 0;
    const double perColumn = span / width;
    int32_t columns = 0;
    // The end of one column becomes the start of the next, so no sample is skipped between
    // neighbours.
    int64_t a =
        std::min(channel_->TimeToSample(static_cast<double>(w.first) * perColumn + t0), positions);
    for (int64_t u = w.first; u < w.last && columns < width; ++u) {
        const int64_t next = std::min(
            channel_->TimeToSample(static_cast<double>(u + 1) * perColumn + t0), positions);
        if (a >= positions)
            break;
        int32_t low = 0, high = 0;
        // When rounding leaves a column without a new sample, it reads the one at its start, so
        // the trace has no gap.
        GetColumnValue(a, next > a ? next : a + 1, &low, &high);
        const int32_t x = static_cast<int32_t>(u - xShift_);
        if (DrawStyle == 1) {
            // Equal ends are moved one pixel apart, for instance 50 and 49, so that the bar keeps
            // a length.
            if (low == high)
                --high;
            points_[2 * columns] = {x, low};
            points_[2 * columns + 1] = {x, high};
        } else {
            points_[columns] = {x, low};
        }
        ++columns;
        a = next;
    }
    return columns;
}

int32_t VTTrace::BuildDecimated(double t0, double span, int32_t width) {
    const int64_t positions = ShownPositions(); // pairs of values
    ColumnWindow w{};
    if (!visibleColumns(*channel_, positions, t0, span, width, xShift_, w))
        return 0;
    const double perColumn = span / width;
    // The style is switched for the GetColumnValue calls and put back after the loop. A return
    // added in between would leave the trace with the wrong style.
    const uint32_t style = DrawStyle;
    DrawStyle = 1; // each position holds a minimum and a maximum
    int32_t columns = 0;
    for (int64_t u = w.first; u < w.last && columns < width; ++u) {
        const int64_t a =
            std::min(channel_->TimeToSample(static_cast<double>(u) * perColumn + t0), positions);
        const int64_t b = std::min(
            channel_->TimeToSample(static_cast<double>(u + 1) * perColumn + t0), positions);
        if (a >= positions)
            break;
        int32_t low = 0, high = 0;
        // Position a holds values 2a and 2a + 1, so positions 10 to 12 are values 20 to 25, with
        // 26 as the exclusive end. At least one pair is read.
        GetColumnValue(2 * a, 2 * std::max(b, a + 1), &low, &high);
        if (low == high)
            --high;
        const int32_t x = static_cast<int32_t>(u - xShift_);
        points_[2 * columns] = {x, low};
        points_[2 * columns + 1] = {x, high};
        ++columns;
    }
    DrawStyle = style;
    // These points form one connected line, low then high in each column, so points are counted
    // here and not columns.
    return 2 * columns;
}

int32_t VTTrace::BuildSparse(double t0, double span, int32_t width) {
    const int64_t positions = ShownPositions();
    // The shift is turned back into time: 200 columns of 10 ms move the window by 2 s.
    const double windowStart = t0 + xShift_ * span / width;
    const double windowEnd = windowStart + span;
    if (positions <= 0 || channel_->AddressToTime(positions - 1) < windowStart ||
        channel_->AddressToTime(0) > windowEnd)
        return 0;
    int64_t address = channel_->TimeToSample(windowStart);
    if (address >= positions)
        return 0;
    const double perPixel = width / span;
    auto columnOf = [&](int64_t a) {
        return static_cast<int32_t>(truncToInt64((channel_->AddressToTime(a) - t0) * perPixel)) -
               xShift_;
    };
    // Starts one sample earlier when the first would fall right of the left edge, so that the line
    // enters from the edge.
    if (address > 0 && columnOf(address) > 0)
        --address;
    const int32_t capacity = 2 * width + 4;
    int32_t count = 0;
    for (; address < positions && count < capacity; ++address) {
        const int32_t x = columnOf(address);
        points_[count++] = {x, GetPointY(address)};
        // The first point at or beyond the last pixel is kept and ends the loop, so the line
        // reaches the right edge.
        if (x >= width - 1)
            break;
    }
    // InterpolatePoints reads its input count from this field and writes the new count back to it.
    pointCount_ = count;
    if (DrawStyle == 0 && ConnectDots) {
        InterpolatePoints(width);
        return pointCount_;
    }
    return count;
}

// Cuts the line at the window edges and replaces the samples by one spline point per pixel. Where
// the spline cannot be made, the straight points stay valid.
void VTTrace::InterpolatePoints(int32_t limit) {
    int32_t n = pointCount_;
    if (n < 2)
        return;
    auto lerp = [](const VTPoint& p, const VTPoint& q, int32_t x) {
        const double t = q.x == p.x ? 0 : static_cast<double>(x - p.x) / (q.x - p.x);
        return static_cast<int32_t>(p.y + t * (q.y - p.y));
    };
    // A first point left of the window is dropped if the second is not right of 0 either.
    // Otherwise it is moved onto the edge: between (-10, 0) and (30, 40) it becomes (0, 10).
    if (points_[0].x < 0) {
        if (points_[1].x <= 0) {
            std::copy(points_ + 1, points_ + n, points_);
            --n;
        } else {
            points_[0] = {0, lerp(points_[0], points_[1], 0)};
        }
    }
    // Samples less than 3 pixels apart on average gain nothing from smoothing: 101 points over 250
    // pixels give 250 / 100 = 2 and stay as they are.
    if (n < 3 || (points_[n - 1].x - points_[0].x) / (n - 1) < 3) {
        pointCount_ = n;
        return;
    }
    if (points_[n - 1].x > limit) {
        if (points_[n - 2].x > limit)
            --n;
        else
            points_[n - 1] = {limit, lerp(points_[n - 2], points_[n - 1], limit)};
    }
    if (n < 3) {
        pointCount_ = n;
        return;
    }
    std::vector<SplinePoint> knots;
    std::vector<CubicCoefficients> coefficients;
    try {
        knots.resize(static_cast<size_t>(n));
        coefficients.resize(static_cast<size_t>(n - 1));
    } catch (...) {
        pointCount_ = n;
        return;
    }
    // The knots are a copy because the results overwrite the same point array.
    for (int32_t i = 0; i < n; ++i)
        knots[static_cast<size_t>(i)] = {points_[i].x, points_[i].y};
    if (!ComputeCubicSpline(knots.data(), n - 1, coefficients.data())) {
        pointCount_ = n;
        return;
    }
    const int32_t x0 = knots.front().x;
    const int32_t x1 = knots.back().x;
    int32_t segment = n - 2;
    for (int32_t x = x1; x >= x0; --x) {
        // Pixels run from right to left, so the segment index just moves down. With knots at 0, 10
        // and 20, x = 20 uses segment 1 at offset 10 and x = 9 uses segment 0 at offset 9.
        while (segment > 0 && knots[static_cast<size_t>(segment)].x > x)
            --segment;
        const double y = EvaluateCubic(coefficients[static_cast<size_t>(segment)],
                                       x - knots[static_cast<size_t>(segment)].x);
        points_[x - x0] = {x, static_cast<int32_t>(std::lround(y))};
    }
    pointCount_ = x1 - x0 + 1;
}

std::vector<VTRecordMark> VTTrace::ComputeRecordMarks(int32_t labelWidth) const {
    std::vector<VTRecordMark> marks;
    if (view_ == nullptr || channel_->RecordLength() <= 0 || view_->TimeSpan() <= 0)
        return marks;
    const int64_t length = channel_->RecordLength();
    const int32_t records = static_cast<int32_t>(channel_->RecordCountField());
    const double perPixel = view_->Width() / view_->TimeSpan();
    const double spacing = static_cast<double>(length) * channel_->SamplePeriod() * perPixel;
    int32_t lastLabelEnd = INT32_MIN;
    // Starts at 1 because marks stand between records; the start of the first record gets none.
    for (int32_t r = 1; r < records; ++r) {
        const double x =
            (channel_->AddressToTime(int64_t{r} * length) - view_->LeftTime()) * perPixel;
        if (x < 0 || x >= view_->Width())
            continue;
        const int32_t xi = static_cast<int32_t>(x);
        // A label is written if it clears the previous one. With labels 40 wide and boundaries at
        // 30, 60 and 90, the first ends at 50, so 60 gets a short mark and 90 a label. Short marks
        // are left out when boundaries are 2 pixels apart or less.
        if (xi - labelWidth / 2 > lastLabelEnd) {
            marks.push_back({xi, 20, std::to_string(r)});
            lastLabelEnd = xi + labelWidth / 2;
        } else if (spacing > 2) {
            marks.push_back({xi, 10, {}});
        }
    }
    return marks;
}
