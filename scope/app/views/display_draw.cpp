// What the display paints: the traces, their decorations, the cursors, the trigger mark and
// the zoom rectangle.

#include "platform/ui/core/messages.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/display_math.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

#include <algorithm>
#include <vector>

// DrawTrace casts the trace's point array straight to POINT for the drawing calls, so size and
// field offsets must agree; a change to VTPoint that breaks this stops the build here.
static_assert(sizeof(VTPoint) == sizeof(POINT) && offsetof(VTPoint, y) == offsetof(POINT, y),
              "trace points are drawn as they are");

namespace {

// The mask clears the top byte that the complement sets, leaving a plain RGB value: 0x000046
// becomes 0xFFFFB9.
COLORREF inverse(COLORREF c) {
    return (~c) & 0x00FFFFFFu;
}

// Two-point counts for the vertical min/max segments of a trace, kept between paints.
const DWORD* segmentCounts(int32_t n) {
    // The vector grows but does not shrink. Since every entry is 2, a longer array left by a wider
    // plot serves a smaller n too. The returned pointer holds until a call with a larger n
    // reallocates.
    static std::vector<DWORD> counts;
    if (counts.size() < static_cast<size_t>(n))
        counts.assign(static_cast<size_t>(n), 2);
    return counts.data();
}

// Restores a DC's raster operation when a block ends.
class RopScope {
public:
    // Both branches yield the mode in force before the scope, so the destructor can restore it
    // either way. Under R2_NOT the pixels beneath are inverted and the pen's colour has no effect.
    RopScope(CDC* dc, bool invert) : dc_(dc), old_(invert ? dc->SetROP2(R2_NOT) : dc->GetROP2()) {}
    ~RopScope() { dc_->SetROP2(old_); }
    RopScope(const RopScope&) = delete;
    RopScope& operator=(const RopScope&) = delete;

private:
    CDC* dc_;
    int old_;
};

void horizontalLine(CDC* dc, int style, COLORREF colour, int y, int width) {
    CPen pen(style, 1, colour);
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(0, y);
    dc->LineTo(width, y);
    // The pen is local, so the old one must be selected again before it is destroyed.
    dc->SelectObject(old);
}

} // namespace

// The label goes first, so the traces are painted over it. The bars at the end are updated even
// when there are no traces or the time extent is zero.
void VTDisplay::DrawTraces(CDC* dc) {
    DrawSuperResLabel(gridColor_, dc);
    const double span = UpdateTimeExtent();
    VTViewDocument* doc = ViewDocument();
    if (!traces_.empty() && span != 0) {
        const bool active = VTGetViewLinks().mainFrame->ActiveDisplay() == this;
        for (const auto& owned : traces_) {
            VTTrace* t = owned.get();
            if (!t->IsVisible())
                continue;
            // Ranges are refreshed for the main frame's active display alone; other displays just
            // draw.
            if (active)
                UpdateRange(t);
            RopScope rop(dc, t == hoverTrace_);
            DrawTrace(t, dc);
        }
    }
    const uint32_t state = doc != nullptr ? doc->StateWord() : 0;
    VTViewLinks& links = VTGetViewLinks();
    links.mainFrame->SetInfoViewValue(state);
    links.leftBar->SetState(this, state & 0x1C0u, doc != nullptr ? doc->SamplePeriod() : 0);
    if (doc != nullptr && doc->HasCaptureControl()) {
        // The top bit is set whenever the document is not capturing continuously; bits 1, 3 and 4
        // of the state word are merged into the control's own status.
        const uint32_t flags = doc->ControlStatus() | (state & 0x1Au) |
                               (doc->IsCapturingContinuously() ? 0u : 0x80000000u);
        links.statusBar->SetPaneFlags(this, flags);
        links.statusBar->DrawStatePane(this);
    }
}

// Brings the channels bar in line with the trace's record first, then prepares the points for the
// visible window and draws them as lines or dots. The bar is called only on a change, because this
// runs for each visible trace on every paint.
void VTDisplay::DrawTrace(VTTrace* trace, CDC* dc) {
    if (VTViewDocument* doc = ViewDocument(); doc != nullptr && doc->StateWord() == 0)
        return;
    VTChannel* channel = trace->Channel();
    VTChannelsBarLink* bar = VTGetViewLinks().channelsBar;
    // 1 means the record controls were last hidden, 2 that they were shown. A new entry starts at
    // 0 and matches neither, so the first paint always tells the bar.
    int& controls = shownRecordControls_[trace];
    if (channel->GetRecordCount() < 2) {
        if (controls != 1)
            bar->ShowRecordControls(channel, false);
        controls = 1;
        // Forgetting the number makes the bar receive a numbered record again once the channel has
        // several records.
        trace->ShownRecordInBar = -1;
    } else {
        if (controls != 2)
            bar->ShowRecordControls(channel, true);
        controls = 2;
        // The record count may have dropped since the last paint: record 7 of a channel now
        // holding 5 becomes 4. The value -1, meaning all records, passes through unchanged.
        if (trace->GetRecord() >= channel->GetRecordCount())
            trace->SetRecord(channel->GetRecordCount() - 1);
        if (trace->ShownRecordInBar != trace->GetRecord()) {
            trace->ShownRecordInBar = trace->GetRecord();
            // Records are counted from zero here and from one in the bar.
            bar->SetRecordNumber(channel, trace->GetRecord() + 1);
        }
    }

    const int32_t n = trace->PreparePoints(windowStart_, windowStart_ + windowLength_, plotWidth_);
    if (n <= 0)
        return;
    const auto* points = reinterpret_cast<const POINT*>(trace->Points());
    // Twice as many points as n means that each entry is a pair, the two ends of a vertical
    // segment. With n = 800 and 1600 points, PolyPolyline draws 800 separate lines of two points.
    const bool segments = trace->FilledPoints() == 2 * n;
    const COLORREF colour = channel->GetColor();
    CPen pen(static_cast<int>(trace->PenStyle), static_cast<int>(trace->PenWidth), colour);
    CPen* old = dc->SelectObject(&pen);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    if (trace->ConnectDots) {
        if (segments)
            dc->PolyPolyline(points, segmentCounts(n), n);
        else
            dc->Polyline(points, n);
    } else {
        // Without connecting lines both ends of each segment become dots, so a paired trace has 2
        // * n of them.
        const int count = segments ? 2 * n : n;
        // A pen of width 2 or more is imitated by a block of two by two pixels, since SetPixel
        // ignores the pen.
        const bool wide = trace->PenWidth >= 2;
        for (int i = 0; i < count; ++i) {
            const POINT p = points[i];
            dc->SetPixel(p.x, p.y, colour);
            if (wide) {
                dc->SetPixel(p.x + 1, p.y, colour);
                dc->SetPixel(p.x, p.y + 1, colour);
                dc->SetPixel(p.x + 1, p.y + 1, colour);
            }
        }
    }
    // The marks are drawn while the trace's pen and the transparent background are still selected,
    // so this must stay ahead of the restoring calls below.
    if (trace->GetRecord() == -1) {
        DrawRecordMarks(trace, dc);
    } else if (channel->Type == kChannelHardware) {
        VTViewDocument* doc = ViewDocument();
        if (doc != nullptr && doc->RecordsTimeStamps())
            DrawTimeStampMarks(trace, dc);
    }
    dc->SetBkMode(oldMode);
    dc->SelectObject(old);
}

// Paints in layers from the bottom up: trace decorations, cursors, the trigger mark, then the zoom
// rectangle while one is being dragged. Decorations of the hovered trace are inverted like the
// trace itself.
void VTDisplay::DrawCursors(CDC* dc) {
    for (const auto& owned : traces_) {
        VTTrace* t = owned.get();
        if (!t->IsVisible())
            continue;
        RopScope rop(dc, t == hoverTrace_);
        DrawDecorations(t, dc);
    }
    for (auto& c : cursors_)
        if (c->GetShown() != 0)
            c->Draw(dc);
    DrawTriggerTimeMark(dc);
    if (mouseState_ == kMouseZoomRect) {
        // The drag may run either way, so the edges are sorted: an anchor at 300 and a pointer at
        // 120 give 120 to 300.
        const int left = std::min<int>(zoomAnchor_.x, lastMouse_.x);
        const int right = std::max<int>(zoomAnchor_.x, lastMouse_.x);
        CPen pen(PS_DOT, 1, RGB(0, 0, 0));
        RopScope rop(dc, true);
        CPen* old = dc->SelectObject(&pen);
        CGdiObject* oldBrush = dc->SelectStockObject(NULL_BRUSH);
        // Top and bottom lie just outside the plot, which leaves the two vertical sides as the
        // visible part of the rectangle.
        dc->Rectangle(left, -1, right + 1, plotHeight_ + 2);
        dc->SelectObject(old);
        if (oldBrush != nullptr)
            dc->SelectObject(static_cast<CBrush*>(oldBrush));
    }
}

void VTDisplay::DrawDecorations(VTTrace* trace, CDC* dc) {
    // With a transparent background the gaps in dashed and dotted lines leave the plot untouched.
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    VTChannel* channel = trace->Channel();
    if (zeroLines_ != 0)
        horizontalLine(dc, PS_DASHDOT, channel->GetColor(), trace->UnitsToY(0), plotWidth_);
    if (triggerLines_ != 0 && channel->Type == kChannelHardware)
        DrawTriggerLevels(trace, dc);
    if (HasReferenceLines(trace))
        DrawReferenceLines(trace, dc);
    if (HasTraceFlag(trace, kCrossPoints))
        DrawCrossPoints(trace, dc);
    if (trace->RangeShade)
        DrawRangeShade(trace, dc);
    dc->SetBkMode(oldMode);
}

// The level of each trigger engine fed by this channel: percent of full scale as a sample
// code; the DC offset is taken off and added back, so it does not move the line.
void VTDisplay::DrawTriggerLevels(VTTrace* trace, CDC* dc) {
    VTViewDocument* doc = ViewDocument();
    if (doc == nullptr)
        return;
    VTChannel* c = trace->Channel();
    const int64_t range = static_cast<int64_t>(c->HeaderRange() * 500);
    const int64_t offset = int64_t{c->GetDcOffset()} * 1000;
    // Inversion flips the sign of the span alone; the amount and the offset keep theirs.
    const int64_t span = c->Invert() ? -range : range;
    for (double level : doc->TriggerLevelsOf(c)) {
        // A sample value is negated unless the header's polarity is set.
        if (c->Polarity() == 0)
            level = -level;
        // With a header range of 2000 the range is 1000000; a level of 50 and a DC offset of 100
        // then give 500000 - 100000 = 400000.
        const int64_t amount =
            static_cast<int64_t>(level * static_cast<double>(range) / 100) - offset;
        const int32_t code = VTRescaleInt64(c->Resolution(), amount, span, offset, 0);
        horizontalLine(dc, PS_DOT, c->GetColor(), trace->SampleToY(code, c->Resolution()),
                       plotWidth_);
    }
}

void VTDisplay::DrawReferenceLines(VTTrace* trace, CDC* dc) {
    IZarnBuffer* object = trace->Channel()->GetBufferObject();
    zarn::com::ComPtr<IRange> range;
    // A channel without a buffer object, or one that yields no range for this cookie, gets no
    // reference lines.
    if (object == nullptr || FAILED(object->get_Range(cookie_, range.out())) || !range)
        return;
    for (enumRefType type : {rtHighReference, rtLowReference, rtMiddleReference}) {
        double v = 0;
        // A reference that cannot be read is skipped and the others are still drawn.
        if (FAILED(range->get_ReferenceValue(type, &v)))
            continue;
        horizontalLine(dc, PS_DOT, gridColor_,
                       trace->UnitsToY(v * trace->Channel()->GetUnitsFactor()), plotWidth_);
    }
}

// The band between the channel's highest and lowest codes, blended onto the plot.
void VTDisplay::DrawRangeShade(VTTrace* trace, CDC* dc) {
    VTChannel* c = trace->Channel();
    const int32_t r = c->Resolution();
    const int y1 = trace->UnitsToY(static_cast<double>(c->SampleToUnits(r)) / -1000000.0);
    const int y2 = trace->UnitsToY(static_cast<double>(c->SampleToUnits(-r)) / -1000000.0);
    // Either code may land higher on the screen, so the two are sorted and then cut to the plot.
    // Positions -20 and 150 in a plot 400 high give a band from 0 to 150.
    const int top = std::clamp(std::min(y1, y2), 0, plotHeight_);
    const int bottom = std::clamp(std::max(y1, y2), 0, plotHeight_);
    if (bottom <= top)
        return;
    CDC band;
    CBitmap bits;
    if (!band.CreateCompatibleDC(dc) || !bits.CreateCompatibleBitmap(dc, plotWidth_, bottom - top))
        return;
    band.SelectObject(&bits);
    band.FillSolidRect(0, 0, plotWidth_, bottom - top, c->GetColor());
    // The source bitmap holds just the band, filled with one colour, so it is read from its own
    // origin while the target starts at top.
    dc->AlphaBlend(0, top, plotWidth_, bottom - top, &band, 0, 0, plotWidth_, bottom - top,
                   trace->Alpha);
}

// Marks time zero. Inside the plot it gets a dotted line with a small triangle at each end;
// outside, an arrow at the nearer edge shows which way it lies. The glyph at the foot is drawn in
// both cases.
void VTDisplay::DrawTriggerTimeMark(CDC* dc) {
    const int w = plotWidth_, h = plotHeight_;
    const int x0 = TimeToX(0);
    const COLORREF colour = inverse(backgroundColor_);
    CPen dotted(PS_DOT, 1, colour);
    CPen solid(PS_SOLID, 1, colour);
    CBrush fill(colour);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    CPen* oldPen = dc->SelectObject(&dotted);
    if (0 <= x0 && x0 <= w) {
        // At the right limit the line moves one pixel left, because column w is already outside
        // the plot.
        const int x = x0 == w ? x0 - 1 : x0;
        dc->MoveTo(x, 0);
        dc->LineTo(x, h);
        dc->SelectObject(&solid);
        CBrush* oldBrush = dc->SelectObject(&fill);
        const POINT top[3] = {{x - 4, 0}, {x, 4}, {x + 4, 0}};
        const POINT bottom[3] = {{x - 4, h}, {x, h - 4}, {x + 4, h}};
        dc->Polygon(top, 3);
        dc->Polygon(bottom, 3);
        dc->SelectObject(oldBrush);
    }
    // When time zero is off the plot the dotted pen is still selected here, and the glyph and
    // arrows need the solid one.
    dc->SelectObject(&solid);
    // The glyph is kept within the plot: with w = 600, x0 = 650 becomes 582 and x0 = -40 becomes
    // 0. The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // does not allow, when the plot is narrower than 18.
    DrawTriggerMarker(dc, std::clamp(x0, 0, std::max(0, w - 18)));
    if (x0 < 0 || x0 > w) {
        // This height puts the arrow above the glyph, whose top is at h - 15.
        const int y = h - 33;
        if (x0 <= 0) {
            dc->MoveTo(1, y);
            dc->LineTo(13, y);
            dc->MoveTo(1, y);
            dc->LineTo(6, y - 3);
            dc->MoveTo(1, y);
            dc->LineTo(6, y + 3);
        } else {
            dc->MoveTo(w - 2, y);
            dc->LineTo(w - 14, y);
            dc->MoveTo(w - 2, y);
            dc->LineTo(w - 7, y - 3);
            dc->MoveTo(w - 2, y);
            dc->LineTo(w - 7, y + 3);
        }
    }
    dc->SelectObject(oldPen);
    dc->SetBkMode(oldMode);
}

// A "T" glyph at the foot of the plot, with the pen the caller selected.
void VTDisplay::DrawTriggerMarker(CDC* dc, int x0) {
    const int h = plotHeight_;
    dc->MoveTo(x0 + 8, h - 5);
    dc->LineTo(x0 + 8, h - 15);
    // The short strokes down at both ends are the serifs of the bar.
    const POINT bar[4] = {{x0 + 3, h - 12}, {x0 + 3, h - 15}, {x0 + 13, h - 15}, {x0 + 13, h - 12}};
    dc->Polyline(bar, 4);
    dc->MoveTo(x0 + 6, h - 5);
    dc->LineTo(x0 + 11, h - 5);
}

void VTDisplay::DrawSuperResLabel(COLORREF colour, CDC* dc) {
    VTViewDocument* doc = ViewDocument();
    if (doc == nullptr || (doc->StateWord() & 0x80u) == 0)
        return;
    CFont font;
    font.CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Sans Serif");
    CFont* oldFont = dc->SelectObject(&font);
    const char* text = "SuperRes";
    // The width has to be measured after the font is selected, as it depends on it.
    const CSize size = dc->GetTextExtent(text);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc->SetTextColor(colour);
    const UINT oldAlign = dc->SetTextAlign(TA_CENTER);
    // The x given is the centre of the text: a width of 60 gives 32, so the label runs from 2 to
    // 62.
    dc->TextOut(size.cx / 2 + 2, 5, text);
    dc->SetTextAlign(oldAlign);
    dc->SetTextColor(oldColour);
    dc->SetBkMode(oldMode);
    dc->SelectObject(oldFont);
}
