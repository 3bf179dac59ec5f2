// The display's traces, time axis, scrolling, time base and zoom arithmetic.

#include "platform/ui/core/messages.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/display_math.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

// What the traces ask of their view.
class VTDisplay::TraceLink : public VTDisplayLink {
public:
    // The link points back to the display that owns it and reads its fields at each call, so
    // traces see the current window and plot size. Traces hold the link as a plain pointer and
    // must go before it.
    explicit TraceLink(VTDisplay* d) : d_(d) {}
    int32_t Divisions() const override { return static_cast<int32_t>(d_->verticalDivisions_); }
    int32_t Height() const override { return d_->plotHeight_; }
    int32_t Width() const override { return d_->plotWidth_; }
    double LeftTime() const override { return d_->windowStart_; }
    double TimeSpan() const override { return d_->windowLength_; }
    double HighestPosition() const override { return d_->verticalTop_; }
    double LowestPosition() const override { return d_->verticalBottom_; }
    bool HasWindow() const override { return d_->m_hWnd != nullptr; }
    // Erases and paints at once through UpdateWindow, whereas Invalidate below only marks the
    // window for a later paint.
    void Redraw() override {
        if (d_->m_hWnd == nullptr)
            return;
        d_->Invalidate(TRUE);
        d_->UpdateWindow();
    }
    void Invalidate() override {
        if (d_->m_hWnd != nullptr)
            d_->Invalidate(FALSE);
    }
    void UpdateVerticalScroll() override { d_->UpdateVerticalScroll(); }
    // Takes over the new top and bottom but drops the scroll position, so the scroll bar is left
    // alone, unlike UpdateVerticalScroll.
    void UpdateVerticalExtent() override {
        int scroll = 0;
        d_->UpdateVerticalExtent(&d_->verticalTop_, &d_->verticalBottom_, &scroll);
    }
    void RedrawLeftBar() override { VTGetViewLinks().leftBar->Repaint(d_); }
    void ClampTracePositions() override {
        for (auto& t : d_->traces_)
            t->SetVerticalPosition(t->GetVerticalPosition());
    }
    void RefreshTraceStyles() override {}
    int32_t Cookie() const override { return d_->cookie_; }

private:
    VTDisplay* d_;
};

namespace {
// Counts up from 1 atomically, so each display gets its own number. That number is the key of the
// display's range in a channel's waveform object.
int32_t nextCookie() {
    static std::atomic<int32_t> next{1};
    return next++;
}
} // namespace

VTDisplay::VTDisplay()
    : timeBase_(std::make_unique<VTSteppedVariable>(12)),
      traceLink_(std::make_unique<TraceLink>(this)), cookie_(nextCookie()) {
    timeBase_->SetValue(5e-6f);
    cursors_[0] = std::make_unique<VTGraphicCursor>(0, this);
    cursors_[1] = std::make_unique<VTGraphicCursor>(1, this);
    char format[16];
    // Builds a format for a format: the doubled percent sign survives, so a precision of 3 yields
    // "%.3f". At least one decimal is kept. FormatCenterTime prints with it.
    std::snprintf(format, sizeof format, "%%.%df",
                  std::max(1, VTGetViewSettings().PrecisionOption));
    valueFormat_ = format;
    RegisterCommands();
}

VTDisplay::~VTDisplay() {
    StopPlayer();
    // The traces are cleared here in the body, while the link and the other members still exist,
    // because a trace's destructor calls back to repaint the display.
    traces_.clear();
}

VTGraphicCursor* VTDisplay::GetCursor(int index) {
    return index == 0 || index == 1 ? cursors_[index].get() : nullptr;
}

// Maps the window onto the plot: with a start of -1 ms, a length of 2 ms and 1000 pixels, time 0
// is at x = 500. Times outside give an x below 0 or above the width, which callers use to see
// where a band is cut.
int VTDisplay::TimeToX(double t) const {
    if (windowLength_ == 0)
        return 0;
    return static_cast<int>((t - windowStart_) * plotWidth_ / windowLength_);
}

// The inverse of TimeToX, apart from the rounding to whole pixels. A plot without width answers
// with the window start.
double VTDisplay::XToTime(int x) const {
    return plotWidth_ == 0 ? windowStart_ : windowStart_ + x * windowLength_ / plotWidth_;
}

// ---- Traces

VTTrace* VTDisplay::GetTrace(VTChannel* channel) const {
    // A null channel would match a trace that has none; FindTrace is the variant that refuses
    // null.
    for (const auto& t : traces_)
        if (t->Channel() == channel)
            return t.get();
    return nullptr;
}

VTTrace* VTDisplay::FindTrace(VTChannel* channel) const {
    return channel == nullptr ? nullptr : GetTrace(channel);
}

int VTDisplay::VisibleTraceCount() const {
    int n = 0;
    for (const auto& t : traces_)
        n += t->IsVisible();
    return n;
}

// Keeps to one trace per channel: null comes back both for a null channel and for one already
// shown, so callers that need the existing trace use FindTrace.
VTTrace* VTDisplay::CreateTrace(VTChannel* channel, bool show) {
    if (channel == nullptr || GetTrace(channel) != nullptr)
        return nullptr;
    traces_.push_back(std::make_unique<VTTrace>(channel, traceLink_.get()));
    VTTrace* trace = traces_.back().get();
    // A hidden trace also goes through HideTrace, which brings bars, time extent and scroll range
    // up to date just as ShowTrace does.
    if (show)
        ShowTrace(trace);
    else
        HideTrace(trace);
    VTGetViewLinks().displaysBar->UpdateChannelList(this);
    // A cursor without a trace takes the new one. This follows the show or hide step, as HideTrace
    // would detach it again.
    for (auto& c : cursors_)
        if (c->GetTrace() == nullptr)
            c->SetTrace(trace);
    UpdateRange(trace);
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    VTGetViewLinks().leftBar->Repaint(this);
    return trace;
}

// Clears everything that refers to the trace before destroying it. A new member that stores a
// trace pointer, or a map keyed by one, needs its own line here, or it would be left dangling.
void VTDisplay::RemoveTrace(VTChannel* channel) {
    auto it = std::find_if(traces_.begin(), traces_.end(),
                           [channel](const auto& t) { return t->Channel() == channel; });
    if (it == traces_.end())
        return;
    VTTrace* trace = it->get();
    // Hiding comes first, so the time extent and vertical range are worked out without this trace
    // while it still exists.
    HideTrace(trace);
    VTGetViewLinks().leftBar->RemoveTrace(this, channel);
    if (hoverTrace_ == trace)
        hoverTrace_ = nullptr;
    if (lastHoverTrace_ == trace)
        lastHoverTrace_ = nullptr;
    if (rangeTrace_ == trace)
        rangeTrace_ = nullptr;
    for (auto& c : cursors_)
        if (c->GetTrace() == trace)
            c->SetTrace(nullptr);
    referenceLines_.erase(trace);
    traceMenuFlags_.erase(trace);
    shownRecordControls_.erase(trace);
    // Out of the list before it goes: a trace's destructor repaints the display, whose paint
    // walks the list.
    std::unique_ptr<VTTrace> gone = std::move(*it);
    traces_.erase(it);
    gone.reset();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    VTGetViewLinks().leftBar->Repaint(this);
    VTGetViewLinks().displaysBar->UpdateChannelList(this);
}

void VTDisplay::RemoveAllTraces() {
    // The channels are copied first, because RemoveTrace erases from traces_ and would upset a
    // loop over it.
    std::vector<VTChannel*> channels;
    for (const auto& t : traces_)
        channels.push_back(t->Channel());
    for (VTChannel* c : channels)
        RemoveTrace(c);
}

void VTDisplay::ShowTrace(VTTrace* trace) {
    // The flag is set before the updates, since UpdateTimeExtent and UpdateVerticalExtent count
    // visible traces only.
    trace->SetVisible(true);
    VTGetViewLinks().channelsBar->ShowView(this);
    UpdateTimeExtent();
    UpdateVerticalScroll();
    VTGetViewLinks().leftBar->Repaint(this);
    VTGetViewLinks().mainFrame->RefreshInfoView();
}

void VTDisplay::HideTrace(VTTrace* trace) {
    trace->SetVisible(false);
    // A hidden trace cannot keep a cursor. The cursor stays without a trace until one is assigned,
    // for instance by the next CreateTrace.
    for (auto& c : cursors_)
        if (c->GetTrace() == trace)
            c->SetTrace(nullptr);
    VTGetViewLinks().channelsBar->ShowView(this);
    UpdateTimeExtent();
    UpdateVerticalScroll();
    VTGetViewLinks().leftBar->Repaint(this);
    VTGetViewLinks().mainFrame->RefreshInfoView();
}

void VTDisplay::SetReferenceLines(VTTrace* trace, bool on) {
    referenceLines_[trace] = on;
}

bool VTDisplay::HasReferenceLines(const VTTrace* trace) const {
    auto it = referenceLines_.find(trace);
    // Looks the trace up without adding an entry; one that was never set counts as off.
    return it != referenceLines_.end() && it->second;
}

// The channel's waveform object keeps a range per display: the window of this one.
void VTDisplay::UpdateRange(VTTrace* trace) {
    IZarnBuffer* object = trace->Channel()->GetBufferObject();
    if (object == nullptr)
        return;
    zarn::com::ComPtr<IRange> range;
    // A range already stored under this display's cookie is moved to the current window. Only when
    // there is none is a new one added below.
    if (SUCCEEDED(object->get_Range(cookie_, range.out())) && range) {
        range->put_Start(windowStart_);
        range->put_Finish(windowStart_ + windowLength_);
        return;
    }
    zarn::com::ComPtr<IRanges> ranges;
    if (FAILED(object->get_Ranges(ranges.out())) || !ranges)
        return;
    zarn::com::ComPtr<IRange> added;
    ranges->Add(cookie_, windowStart_, windowStart_ + windowLength_, added.out());
}

// ---- Time axis

double VTDisplay::UpdateTimeExtent() {
    // Both ends start at 0, so the extent includes the trigger time: data from 1 ms to 3 ms give 0
    // to 3 ms, and no data give 0 to 0.
    double start = 0, end = 0;
    for (const auto& t : traces_) {
        if (!t->IsVisible())
            continue;
        VTChannel* c = t->Channel();
        if (c->GetBuffer() == nullptr)
            continue;
        // If a buffer cannot be refreshed, the method returns 0 and leaves the previous extent in
        // place. A successful refresh takes a shared lock, which is released once the times have
        // been read.
        if (!c->RefreshFromBuffer(kLockShared))
            return 0;
        start = std::min(start, t->GetStartTime());
        end = std::max(end, t->GetEndTime());
        c->Unlock(kLockShared);
    }
    const bool changed = start != dataStart_ || end != dataEnd_;
    dataStart_ = start;
    dataEnd_ = end;
    // The scroll bar follows only a real change, which spares each call the status bar update in
    // UpdateHorizontalScroll.
    if (changed)
        UpdateHorizontalScroll();
    return dataEnd_ - dataStart_;
}

// Works out the range in divisions without touching the members; the caller decides what to store.
// With 8 rows and a largest ratio of 6 the limits are 6 and -6, then half a screen is added on
// each side: 10 and -10. The scroll value is kept within ten times that, -100 to 100.
void VTDisplay::UpdateVerticalExtent(double* top, double* bottom, int* scroll) {
    const double rows = verticalDivisions_;
    *top = std::floor(rows / 2);
    *bottom = -rows / 2;
    for (const auto& t : traces_) {
        if (!t->IsVisible())
            continue;
        const double r = t->GetRangeRatio();
        // A ratio that is infinite or not a number is passed over, as it would ruin the limits for
        // all traces.
        if (!std::isfinite(r))
            continue;
        *top = std::max(*top, r);
        *bottom = std::min(*bottom, -r);
    }
    *top += rows / 2;
    *bottom -= rows / 2;
    *scroll =
        std::clamp(verticalScroll_, static_cast<int>(*bottom * 10), static_cast<int>(*top * 10));
}

void VTDisplay::UpdateVerticalScroll() {
    double top = 0, bottom = 0;
    int scroll = 0;
    UpdateVerticalExtent(&top, &bottom, &scroll);
    VTScrollInfo probe;
    probe.fMask = vtscroll::kAll;
    // The members are written only if something changed and the scroll bar could be read. After a
    // failed read the old values stay, so the next call sees the difference again.
    if ((top == verticalTop_ && bottom == verticalBottom_ && scroll == verticalScroll_) ||
        !GetScrollInfo(vtscroll::kVertical, &probe))
        return;
    verticalTop_ = top;
    verticalBottom_ = bottom;
    verticalScroll_ = scroll;
    const int rows = static_cast<int>(verticalDivisions_);
    VTScrollInfo info;
    info.fMask = vtscroll::kAll;
    info.nPage = static_cast<UINT>(10 * rows);
    info.nMin = static_cast<int>(10 * bottom);
    info.nMax = static_cast<int>(10 * top);
    // Scroll positions are tenths of a division, and 0 means centred. With 8 rows and limits of 8
    // and -8 the range is -80 to 80 and the page 80, so scroll 0 gives -40 and the page covers -40
    // to 40.
    info.nPos = scroll + (info.nMax - info.nMin - 10 * rows) / 2 + info.nMin;
    SetScrollInfo(vtscroll::kVertical, &info);
}

// Lets the window run past the data until nine tenths of a division still overlap, given 10
// columns. With a 10 ms window the step is 0.1 ms, so the lower limit is the data start - 10 ms +
// 0.9 ms. It reads scrollStep_, which must match the current window length.
void VTDisplay::HorizontalLimits(double* lower, double* upper) const {
    const double columns = horizontalDivisions_;
    *lower = dataStart_ - windowLength_ + (columns - 1) * scrollStep_;
    *upper = dataEnd_ + windowLength_ - (columns - 1) * scrollStep_;
}

void VTDisplay::UpdateHorizontalScroll() {
    const double columns = horizontalDivisions_;
    // The step is a tenth of a division and has to be set before HorizontalLimits uses it. The
    // window must have a length, since the step is divided by below.
    scrollStep_ = windowLength_ / (10 * columns);
    double lower = 0, upper = 0;
    HorizontalLimits(&lower, &upper);
    const double page = windowLength_ / scrollStep_;
    // Subtracting and adding a half rounds to the nearest step despite the truncating cast,
    // because the lower limit lies below 0 and the upper one above it.
    const int minimum = static_cast<int>(lower / scrollStep_ - 0.5);
    const int maximum = static_cast<int>(upper / scrollStep_ + 0.5);
    // The scroll range always exceeds the page by the margins on both sides, so whether all
    // data fit is told by the data span itself.
    const bool triggerOutside = 0 < windowStart_ || 0 > windowStart_ + windowLength_;
    // When all data fit but the trigger at time 0 is out of view, the window is centred on it: 10
    // columns of 1 ms start at -5 ms.
    if (windowLength_ >= dataEnd_ - dataStart_ && triggerOutside)
        windowStart_ = -static_cast<double>(timeBase_->GetValue()) * columns / 2;
    // std::clamp needs an upper bound not below the lower one, which the inner std::max ensures.
    windowStart_ = std::clamp(windowStart_, lower, std::max(lower, upper - windowLength_));
    VTScrollInfo info;
    info.fMask = vtscroll::kAll;
    info.nMin = minimum;
    info.nMax = maximum;
    info.nPage = static_cast<UINT>(page);
    info.nPos = static_cast<int>(windowStart_ / scrollStep_);
    SetScrollInfo(vtscroll::kHorizontal, &info);
    VTGetViewLinks().statusBar->DrawCursorInfo(this);
}

// Turns the stored time base into the shown window. Code that calls SetTimeBase or steps the
// variable has to call this afterwards, or the window keeps its old length.
void VTDisplay::ApplyTimeBase(bool recentre, bool force, double centre) {
    const double oldLength = windowLength_;
    windowLength_ = static_cast<double>(timeBase_->GetValue()) * horizontalDivisions_;
    // The start is scaled with the length, so time 0 keeps its relative place: from -2 ms of 10 ms
    // to -4 ms of 20 ms it stays at 20 percent of the width. The first call has no old length to
    // scale from.
    if (oldLength != 0)
        windowStart_ *= windowLength_ / oldLength;
    // Recentring happens only if the trigger has left the scaled window, or, with force, if the
    // wanted centre lies outside it. Otherwise centre is ignored.
    if (recentre && (windowStart_ > 0 || windowStart_ < -windowLength_ ||
                     (force && (centre < windowStart_ || centre > windowStart_ + windowLength_))))
        windowStart_ = centre - windowLength_ / 2;
    UpdateHorizontalScroll();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

// Stores the value and nothing else, which allows trying out values before ApplyTimeBase takes one
// over.
bool VTDisplay::SetTimeBase(float secondsPerDivision) {
    timeBase_->SetValue(secondsPerDivision);
    return true;
}

bool VTDisplay::SetWindowStart(double t) {
    windowStart_ = t;
    // This may move the start just set, to the scroll limits or to centre the trigger. The return
    // value of true does not mean that t was kept exactly.
    UpdateHorizontalScroll();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    return true;
}

bool VTDisplay::CanUseTimeBase(float perDivision, bool zoomingOut, bool beep) {
    // Starts at the smallest normal positive number, so without a visible trace the test for
    // zooming in lets any ordinary time base pass.
    double longest = DBL_MIN;
    for (const auto& t : traces_)
        if (t->IsVisible())
            longest = std::max(longest, t->Channel()->SamplePeriod());
    const double x = perDivision;
    // Zooming out is refused when one division exceeds the whole data extent, zooming in when two
    // divisions are shorter than the longest sample period. With a period of 1 us, 0.5 us per
    // division passes and 0.2 us does not.
    const bool refused = zoomingOut ? x > dataEnd_ - dataStart_ : 2 * x < longest;
    if (refused && beep)
        zarn::ui::beepTone(1000, 100);
    return !refused;
}

void VTDisplay::ZoomOut(int) {
    const double centre =
        windowStart_ + static_cast<double>(timeBase_->GetValue()) * horizontalDivisions_ / 2;
    timeBase_->StepUp();
    // The time base is stepped first and then tested, because only the stepped value can be
    // judged; a refusal beeps and steps back.
    if (!CanUseTimeBase(timeBase_->GetValue(), true, true))
        timeBase_->StepDown();
    ApplyTimeBase(true, false, centre);
}

void VTDisplay::ZoomIn(int) {
    const double centre =
        windowStart_ + static_cast<double>(timeBase_->GetValue()) * horizontalDivisions_ / 2;
    timeBase_->StepDown();
    if (!CanUseTimeBase(timeBase_->GetValue(), false, true))
        timeBase_->StepUp();
    ApplyTimeBase(true, false, centre);
}

int VTDisplay::OnZoomRect(int l, int, int r, int) {
    const double left = windowStart_ + windowLength_ * l / plotWidth_;
    const double perDivision =
        (windowLength_ * r / plotWidth_ + windowStart_ - left) / horizontalDivisions_;
    int result = 0;
    // This trial is silent, because a rectangle that is too narrow falls back to one step in. The
    // test after it beeps, and takes the step back if even that goes too far.
    if (CanUseTimeBase(static_cast<float>(perDivision), false, false)) {
        SetTimeBase(static_cast<float>(perDivision));
    } else {
        timeBase_->StepDown();
        result = kMouseZoomInArmed;
    }
    if (!CanUseTimeBase(timeBase_->GetValue(), false, true)) {
        timeBase_->StepUp();
        result = kMouseIdle;
    }
    ApplyTimeBase(true, true,
                  left + static_cast<double>(timeBase_->GetValue()) * horizontalDivisions_ / 2);
    VTGetViewLinks().displaysBar->UpdateTimeBase(this);
    return result;
}

int VTDisplay::OnZoomClick(int, int) {
    timeBase_->StepUp();
    if (!CanUseTimeBase(timeBase_->GetValue(), true, true)) {
        timeBase_->StepDown();
        return kMouseIdle;
    }
    // Without recentring the trigger keeps its relative place in the window, so the place of the
    // click has no effect.
    ApplyTimeBase(false, false, 0);
    VTGetViewLinks().displaysBar->UpdateTimeBase(this);
    return kMouseZoomOutArmed;
}

// The y of a trace's zero level as the zero-line hit sees it: sample code 0 after the DC
// offset, never inverted.
int VTDisplay::ZeroLineY(VTTrace* trace) const {
    VTChannel* c = trace->Channel();
    const int64_t range = static_cast<int64_t>(c->HeaderRange() * 500);
    // The offset is widened to 64 bits before the multiplication: 3000000 * 1000 would not fit
    // into 32 bits.
    const int64_t offset = int64_t{c->GetDcOffset()} * 1000;
    const int32_t resolution = c->Resolution();
    const int32_t code = VTRescaleInt64(resolution, 0, range, offset, 0);
    return trace->SampleToY(code, resolution);
}

// The first match wins: for each visible trace the cursors, then its zero line, then its reference
// lines, and the trigger last. What *item means depends on the result: a cursor index, a trace
// pointer or a reference type; for the trigger and for no hit it is not written.
int VTDisplay::HitTest(int x, int y, intptr_t* item) {
    for (const auto& owned : traces_) {
        VTTrace* t = owned.get();
        if (!t->IsVisible())
            continue;
        for (int i = 0; i < 2; ++i) {
            if (cursors_[i]->GetShown() != 0 && std::abs(x - TimeToX(cursors_[i]->GetTime())) < 6) {
                *item = i;
                return kHitCursor;
            }
        }
        if (zeroLines_ != 0 && std::abs(y - ZeroLineY(t)) < 5) {
            *item = reinterpret_cast<intptr_t>(t);
            // The hit test has a side effect here: touching a zero line makes its channel the
            // document's current one.
            if (VTViewDocument* doc = ViewDocument())
                doc->SetCurrentChannel(t->Channel());
            return kHitZeroLine;
        }
        if (HasReferenceLines(t)) {
            IZarnBuffer* object = t->Channel()->GetBufferObject();
            zarn::com::ComPtr<IRange> range;
            if (object != nullptr && SUCCEEDED(object->get_Range(cookie_, range.out())) && range) {
                // Where reference lines lie closer together than the tolerance, this order
                // decides: high, then low, then middle.
                const enumRefType order[3] = {rtHighReference, rtLowReference, rtMiddleReference};
                for (enumRefType type : order) {
                    double v = 0;
                    if (FAILED(range->get_ReferenceValue(type, &v)))
                        continue;
                    if (std::abs(y - t->UnitsToY(v * t->Channel()->GetUnitsFactor())) < 5) {
                        *item = type;
                        // *item only carries the reference type, so the trace it belongs to is
                        // remembered here. RemoveTrace clears it when that trace goes.
                        rangeTrace_ = t;
                        return kHitReference;
                    }
                }
            }
        }
    }
    if (std::abs(x - TimeToX(0)) < 4)
        return kHitTrigger;
    return 0;
}

std::string VTDisplay::FormatCenterTime() const {
    const double t = windowStart_ + windowLength_ / 2;
    const double a = std::fabs(t);
    // Anything below 10 ps counts as zero, so rounding remains of the window arithmetic do not
    // show up as tiny values.
    if (a < 1e-11)
        return "0.0 s";
    double value = t;
    const char* unit = " s";
    // The magnitude picks the unit and the sign stays with the value: -0.0025 s with one decimal
    // is printed as "-2.5 ms". From 1 s upwards the value is left in seconds.
    if (a < 1e-9) {
        value = t / 1e-12;
        unit = " ps";
    } else if (a < 1e-6) {
        value = t / 1e-9;
        unit = " ns";
    } else if (a < 1e-3) {
        value = t / 1e-6;
        unit = " <s";
    } else if (a < 1) {
        value = t / 1e-3;
        unit = " ms";
    }
    char text[64];
    std::snprintf(text, sizeof text, valueFormat_.c_str(), value);
    return std::string(text) + unit;
}

std::string VTDisplay::FormatTimePerDivision() {
    return timeBase_->GetText(1) + "s";
}

// Without a parent frame the title is empty. The decimated display uses this text as the label of
// the zoom window that this display shows.
std::string VTDisplay::GetFrameTitle() const {
    CFrameWnd* frame = GetParentFrame();
    return frame != nullptr ? frame->GetWindowText() : std::string();
}

void VTDisplay::SetZeroLines(int on) {
    zeroLines_ = on;
    UpdateSettingsPage();
}

void VTDisplay::SetTriggerLines(int on) {
    triggerLines_ = on;
    UpdateSettingsPage();
}

void VTDisplay::UpdateSettingsPage() {
    VTGetViewLinks().displaysBar->ReloadSettings(this);
}

void VTDisplay::PlaceCursor1(double time) {
    cursors_[0]->SetTime(time);
    cursors_[0]->SetShown(1);
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void VTDisplay::PlaceCursor2(double time) {
    cursors_[1]->SetTime(time);
    cursors_[1]->SetShown(1);
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

// A background change repaints the left bar and re-applies each channel's colour, so that
// everything drawn from it follows.
void VTDisplay::OnBackgroundColorApplied() {
    VTGetViewLinks().leftBar->Repaint(this);
    for (const auto& t : traces_)
        t->Channel()->SetColor(t->Channel()->GetColor(), true);
    VTGetViewLinks().channelsBar->RefreshCompositePage();
}
