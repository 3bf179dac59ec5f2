// The marks a display puts on a trace besides its curve: the crossing points of the trace's
// range, the record boundaries while all records are shown, and the time stamp of the shown
// record of an input whose card stamps its records.

#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/util/format_values.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"
#include "scope/stdzarn/stdzarn.h"

#include <algorithm>
#include <cfloat>

namespace {

constexpr int kTimeStampTick = 20;

// The point searches of the range, in drawing order: peaks (tops and bottoms), then the
// crossings of the middle, high and low references.
struct PointRun {
    PointType type;
    enumRefType reference;
};
constexpr PointRun kPointRuns[] = {{ptPeak, rtNone},
                                   {ptCross, rtMiddleReference},
                                   {ptCross, rtHighReference},
                                   {ptCross, rtLowReference}};

// A small "x": the 3 x 3 block round the point and the four corners two pixels out.
void crossMark(CDC* dc, int x, int y, COLORREF colour) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            dc->SetPixel(x + dx, y + dy, colour);
    dc->SetPixel(x - 2, y - 2, colour);
    dc->SetPixel(x + 2, y - 2, colour);
    dc->SetPixel(x - 2, y + 2, colour);
    dc->SetPixel(x + 2, y + 2, colour);
}

// Selects a solid one-pixel pen of a colour for the life of a block.
class SolidPen {
public:
    SolidPen(CDC* dc, COLORREF colour) : dc_(dc), pen_(PS_SOLID, 1, colour) {
        old_ = dc->SelectObject(&pen_);
    }
    ~SolidPen() { dc_->SelectObject(old_); }
    SolidPen(const SolidPen&) = delete;
    SolidPen& operator=(const SolidPen&) = delete;

private:
    CDC* dc_;
    CPen pen_;
    CPen* old_;
};

} // namespace

// Every point the range of this display reports: from the range's start point each search
// walks from one found point to the next until none is left. The start point only anchors the
// searches; it is not a crossing and gets no mark.
void VTDisplay::DrawCrossPoints(VTTrace* trace, CDC* dc) {
    IZarnBuffer* object = trace->Channel()->GetBufferObject();
    zarn::com::ComPtr<IRange> range;
    if (object == nullptr || FAILED(object->get_Range(cookie_, range.out())) || !range)
        return;
    zarn::com::ComPtr<IZarnPoint> start;
    if (FAILED(range->FindPoint(0, ptStart, rtNone, nullptr, start.out())) || !start)
        return;
    const COLORREF colour = (~backgroundColor_) & 0x00FFFFFFu;
    for (const PointRun& run : kPointRuns) {
        zarn::com::ComPtr<IZarnPoint> last = start;
        double lastPosition = -DBL_MAX;
        for (;;) {
            zarn::com::ComPtr<IZarnPoint> next;
            if (FAILED(range->FindPoint(1, run.type, run.reference, last.get(), next.out())) ||
                !next)
                break;
            double position = 0, value = 0;
            next->get_Position(&position);
            next->get_Value(&value);
            // Each point lies after the last; one that does not would repeat for ever.
            if (!(position > lastPosition))
                break;
            lastPosition = position;
            crossMark(dc, TimeToX(position), trace->UnitsToY(value), colour);
            last = next;
        }
    }
}

// The boundaries between records while a trace shows them all in sequence: a tick from the
// top of the plot, 20 pixels with the record number centred under it where the previous
// number leaves room, else 10 pixels.
void VTDisplay::DrawRecordMarks(VTTrace* trace, CDC* dc) {
    const COLORREF colour = trace->Channel()->GetColor();
    const std::string widest = std::to_string(trace->Channel()->RecordCountField());
    const CSize label = dc->GetTextExtent(widest.size() > 1 ? widest : std::string("00"));
    SolidPen pen(dc, colour);
    const COLORREF oldText = dc->SetTextColor(colour);
    const UINT oldAlign = dc->SetTextAlign(TA_CENTER | TA_TOP);
    for (const VTRecordMark& m : trace->ComputeRecordMarks(label.cx)) {
        dc->MoveTo(m.x, 0);
        dc->LineTo(m.x, m.height);
        if (!m.label.empty())
            dc->TextOut(m.x, m.height + 1, m.label);
    }
    dc->SetTextAlign(oldAlign);
    dc->SetTextColor(oldText);
}

// The time stamp of the record a trace shows, for an input whose card stamps each record and
// while the trace's "Time stamp" item is checked: a 20-pixel tick from the top at the record's
// first sample when it lies in the window, and the stamp's text beside the tick (at the left
// edge when the record starts before the window). Traces that show stamps stack their texts.
void VTDisplay::DrawTimeStampMarks(VTTrace* trace, CDC* dc) {
    if (!HasTraceFlag(trace, kTimeStampMarks) || trace->GetRecord() < 0)
        return;
    VTChannel* channel = trace->Channel();
    int row = 0;
    for (const auto& other : traces_) {
        if (other.get() == trace)
            break;
        if (other->IsVisible() && HasTraceFlag(other.get(), kTimeStampMarks) &&
            other->GetRecord() >= 0 && other->Channel()->Type == kChannelHardware)
            ++row;
    }
    const double stamp = channel->GetRecordTimeStamp(trace->GetRecord() + 1) / 1e6;
    const std::string text = FormatEngineering(stamp, VTGetViewSettings().CursorHPrecision, "s");
    const COLORREF colour = channel->GetColor();
    const int x0 = TimeToX(trace->GetStartTime());
    SolidPen pen(dc, colour);
    if (0 <= x0 && x0 < plotWidth_) {
        dc->MoveTo(x0, 0);
        dc->LineTo(x0, kTimeStampTick);
    }
    const CSize size = dc->GetTextExtent(text);
    const int x = std::max(2, std::min(std::max(x0, 0) + 3, plotWidth_ - size.cx - 2));
    const COLORREF oldText = dc->SetTextColor(colour);
    const UINT oldAlign = dc->SetTextAlign(TA_LEFT | TA_TOP);
    dc->TextOut(x, 2 + row * (size.cy + 1), text);
    dc->SetTextAlign(oldAlign);
    dc->SetTextColor(oldText);
}
