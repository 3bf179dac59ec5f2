/*
 * Finds the sample under a cursor, interpolates its value and draws the line and marker. GetValue
 * and Draw both start from SampleAt and read samples under a SharedRead lock; the first
 * interpolates in channel units, the second in plot coordinates. Draw stores x_, y_ and noMarker_,
 * so the matching getters answer for the last drawing, not for a time set since.
 */
#include "scope/app/views/graphic_cursor.h"

#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/util/format_values.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

#include <cmath>

namespace {

bool usable(const VTTrace* trace) {
    return trace != nullptr && trace->Channel() != nullptr && trace->Channel()->IsAvailable() &&
           trace->IsVisible();
}

// The record a cursor reads: the shown one, or 0 when the buffer holds all records as one
// sequence.
int32_t readRecord(const VTTrace* trace) {
    return trace->Channel()->IsDataAvailable() ? 0 : trace->GetRecord();
}

// Neighbours beyond either end of the data are the sample itself.
int64_t neighbour(int64_t p, int64_t step, int64_t length) {
    const int64_t n = p + step;
    return n < 0 || n >= length ? p : n;
}

// Holds the channel's buffer under its shared lock while a cursor reads it.
class SharedRead {
public:
    // Either way of taking the lock may fail, so callers must test ok() before they read samples.
    SharedRead(VTChannel* channel, bool wait)
        : channel_(channel),
          ok_(wait ? channel->WaitRefreshFromBuffer() : channel->RefreshFromBuffer(kLockShared)) {}
    ~SharedRead() {
        if (ok_)
            channel_->Unlock(kLockShared);
    }
    SharedRead(const SharedRead&) = delete;
    SharedRead& operator=(const SharedRead&) = delete;
    bool ok() const { return ok_; }

private:
    VTChannel* channel_;
    bool ok_;
};

} // namespace

VTGraphicCursor::VTGraphicCursor(int index, VTDisplay* display)
    : display_(display), index_(index) {}

bool VTGraphicCursor::IsShown() const {
    if (shown_ == 0)
        return false;
    return trace_ == nullptr || usable(trace_);
}

// Truncation toward zero and the sign of fmod belong together. With period 1, no time shift and
// start address 100, a time of -2.25 gives position 98 and fraction -0.25, and the caller then
// blends toward sample 97.
VTGraphicCursor::Sample VTGraphicCursor::SampleAt(const VTTrace* trace, double time) {
    Sample s;
    const VTChannel* c = trace->Channel();
    const double period = c->SamplePeriod();
    // Written as a negation so that a NaN period is refused too; the default Sample has exists
    // false.
    if (!(period > 0))
        return s;
    const double steps = std::trunc((time - trace->TimeShift()) / period);
    // Casting a double outside the int64_t range is undefined, so NaN, infinity and huge counts
    // leave here.
    if (!std::isfinite(steps) || std::fabs(steps) > 9.0e18)
        return s;
    s.position = c->GetStartAddress() + static_cast<int64_t>(steps);
    s.exists = s.position >= 0 && s.position < c->RecordLength();
    s.fraction = std::fmod(time / period, 1.0);
    return s;
}

// Returns 0 for an unbound cursor, a failed lock or a time outside the record, so callers cannot
// tell these from a measured zero.
double VTGraphicCursor::GetValue() const {
    if (trace_ == nullptr || trace_->Channel() == nullptr)
        return 0;
    VTChannel* c = trace_->Channel();
    SharedRead read(c, true);
    if (!read.ok())
        return 0;
    const Sample s = SampleAt(trace_, time_);
    if (!s.exists)
        return 0;
    const int64_t length = c->RecordLength();
    // Each position spans vpp raw values: with two per position, position 5 reads index 10. A
    // count below 1 is taken as 1.
    const int64_t vpp = c->ValuesPerPosition() < 1 ? 1 : c->ValuesPerPosition();
    const int32_t record = readRecord(trace_);
    auto v = [&](int64_t k) {
        int32_t raw = 0;
        c->GetSample(record, k * vpp, &raw);
        return static_cast<double>(c->SampleToUnits(raw));
    };
    const double here = v(s.position);
    // A positive fraction blends toward the next sample, any other toward the previous one. Here
    // 10, next 20 and fraction 0.25 give 12.5.
    const double value = s.fraction <= 0
                             ? here + (here - v(neighbour(s.position, -1, length))) * s.fraction
                             : here + (v(neighbour(s.position, 1, length)) - here) * s.fraction;
    return value / -1000000.0;
}

std::string VTGraphicCursor::FormatTime() const {
    return FormatEngineering(time_, VTGetViewSettings().CursorHPrecision, "s");
}

std::string VTGraphicCursor::FormatValue() const {
    if (trace_ == nullptr || trace_->Channel() == nullptr)
        return {};
    return FormatEngineering(GetValue(), VTGetViewSettings().CursorVPrecision,
                             trace_->Channel()->GetEngUnits());
}

void VTGraphicCursor::Draw(CDC* dc) {
    COLORREF colour = display_ != nullptr ? display_->GetGridColor() : RGB(192, 192, 192);
    if (trace_ != nullptr && trace_->Channel() != nullptr)
        colour = trace_->Channel()->GetColor();
    CPen line(index_ == 0 ? PS_DASH : PS_DOT, 1, colour);
    CPen marker(PS_SOLID, 1, colour);
    const int height = display_ != nullptr ? display_->GetPlotHeight() : 0;
    x_ = display_ != nullptr ? display_->TimeToX(time_) : 0;
    // Cleared only once a sample has been read; otherwise the line is drawn without its square.
    noMarker_ = 1;
    if (usable(trace_)) {
        VTTrace* t = trace_;
        VTChannel* c = t->Channel();
        SharedRead read(c, false);
        const Sample s = SampleAt(t, time_);
        if (read.ok() && s.exists) {
            const int64_t length = c->RecordLength();
            const int64_t vpp = c->ValuesPerPosition() < 1 ? 1 : c->ValuesPerPosition();
            auto yAt = [&](int64_t k) { return static_cast<double>(t->GetDisplayValue(k * vpp)); };
            const double here = yAt(s.position);
            if (s.fraction <= 0)
                y_ = static_cast<int>(here +
                                      (here - yAt(neighbour(s.position, -1, length))) * s.fraction);
            else {
                const double next = yAt(neighbour(s.position, 1, length));
                // The same blend weighted from the next sample: here 100, next 110 and fraction
                // 0.25 give 102.5, which the cast cuts to 102.
                y_ = static_cast<int>(next + (here - next) * (1 - s.fraction));
            }
            noMarker_ = 0;
        } else {
            y_ = t->UnitsToY(0);
        }
    }
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    CPen* old = dc->SelectObject(&line);
    dc->MoveTo(x_, 0);
    dc->LineTo(x_, height);
    if (noMarker_ == 0 && usable(trace_)) {
        dc->SelectObject(&marker);
        const POINT square[5] = {{x_ - 4, y_ - 4},
                                 {x_ - 4, y_ + 4},
                                 {x_ + 4, y_ + 4},
                                 {x_ + 4, y_ - 4},
                                 {x_ - 4, y_ - 4}};
        dc->Polyline(square, 5);
    }
    // The pens are locals, so they must be out of the device context before they are destroyed.
    dc->SelectObject(old);
    dc->SetBkMode(oldMode);
}
