/*
 * Holds how one channel is drawn in a view and converts between its samples, times and units and
 * the view's pixels. Setters and step methods change the state, clamp the position where needed
 * and notify the view; the conversions read that state together with the channel's and the view's
 * geometry. PrepareTransform caches the vertical factors for RawToY, and so for GetPointY and
 * GetColumnValue; it must run again after the scale, position, view height or channel range
 * changes. SampleToY, UnitsToY and YToUnits work from current values and need no preparation.
 */
#include "scope/app/model/trace.h"

#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/model_links.h"
#include "scope/app/util/numeric.h"

#include <cmath>
#include <cstdio>

// Step 12 of the scale is 1 unit per division. Visibility goes through SetVisible, whose
// counterpart in the destructor takes the trace out of a live system's count again.
VTTrace::VTTrace(VTChannel* channel, VTDisplayLink* view)
    : channel_(channel), scale_(std::make_unique<VTSteppedVariable>(12)), view_(view) {
    ImageIndex = channel ? channel->ImageIndex : 0;
    alignment_ = VTGetAppSettings().DefaultTraceAlignment;
    SetVisible(true);
}

// Unchecks the waveform parameters in this view's range, then hides the trace. Both steps use the
// channel and the view, so these must outlive the trace.
VTTrace::~VTTrace() {
    if (channel_ != nullptr && view_ != nullptr)
        if (IZarnBuffer* object = channel_->GetBufferObject()) {
            zarn::com::ComPtr<IRange> range;
            if (SUCCEEDED(object->get_Range(view_->Cookie(), range.out())) && range) {
                zarn::com::ComPtr<IZarnParameters> parameters;
                if (SUCCEEDED(range->get_Parameters(parameters.out())) && parameters)
                    parameters->CheckAll(0);
            }
        }
    SetVisible(false);
    FreePages(points_);
    FreePages(counts_);
}

void VTTrace::Beep() const {
    zarn::ui::beepTone(1000, 100);
}

// ---- Settings

void VTTrace::SetVisible(bool visible) {
    // Only a real change asks for a refresh or alters the system's count, so repeated calls with
    // the same value cannot count a trace twice. The redraw below happens either way.
    if (visible != visible_) {
        visible_ = visible;
        if (visible && channel_ != nullptr)
            channel_->RequestRefresh();
        if (channel_ != nullptr && channel_->Live && channel_->System() != nullptr)
            channel_->System()->CountVisibleTrace(visible);
    }
    if (view_ != nullptr && view_->HasWindow())
        view_->Redraw();
}

bool VTTrace::IsVisible() const {
    return visible_ && channel_ != nullptr;
}

// Like the three setters after it, stores the value first and redraws only when the view has a
// window.
void VTTrace::SetDrawStyle(uint32_t style) {
    DrawStyle = style;
    if (view_ && view_->HasWindow())
        view_->Redraw();
}
void VTTrace::SetConnectDots(bool on) {
    ConnectDots = on;
    if (view_ && view_->HasWindow())
        view_->Redraw();
}
void VTTrace::SetPenStyle(uint32_t style) {
    PenStyle = style;
    if (view_ && view_->HasWindow())
        view_->Redraw();
}
void VTTrace::SetPenWidth(uint32_t width) {
    PenWidth = width;
    if (view_ && view_->HasWindow())
        view_->Redraw();
}

// Neither clamps the position nor notifies the view, unlike the two step methods.
void VTTrace::SetVerticalScale(double scale) {
    scale_->SetValue(static_cast<float>(scale));
}

// Without a buffer object the defaults of Extent are returned.
VTTrace::Extent VTTrace::BufferExtent() const {
    Extent e;
    IZarnBuffer* object = channel_ ? channel_->GetBufferObject() : nullptr;
    if (object == nullptr)
        return e;
    LONG resolution = 1;
    object->get_Min(&e.min);
    object->get_Max(&e.max);
    object->get_Scale(&e.scale);
    object->get_Resolution(&resolution);
    // A resolution of 0 becomes 1 because StepScaleDown divides by it.
    e.resolution = resolution == 0 ? 1 : resolution;
    return e;
}

void VTTrace::StepScaleUp() {
    const Extent e = BufferExtent();
    const double r = (e.max - e.min) * channel_->GetUnitsFactor() * e.scale;
    // Refuses once the scale reaches twice the full range. With -1 to 1 V the range is 2 V: at 5 V
    // per division 5 >= 4 beeps, at 2 V the step to 5 V goes through.
    if (GetVerticalScale() >= 2 * r) {
        Beep();
        return;
    }
    scale_->StepUp();
    // A coarser scale shrinks the range in divisions and with it the position limit, so the old
    // position may now lie outside.
    ClampPosition();
    if (view_ != nullptr) {
        view_->UpdateVerticalScroll();
        view_->ClampTracePositions();
        view_->Invalidate();
        view_->RedrawLeftBar();
    }
}

void VTTrace::StepScaleDown() {
    const Extent e = BufferExtent();
    const double f = (e.max - e.min) * channel_->GetUnitsFactor();
    const int32_t divisions = view_ ? view_->Divisions() : 10;
    // One quantisation step must stay below a quarter of the screen. For 2 V, resolution 128 and
    // 10 divisions, 0.0156 < 0.025 allows a step down from 0.01 V, while 0.0156 against 0.005
    // refuses it at 0.002 V.
    if (f / e.resolution < GetVerticalScale() * divisions * 0.25) {
        scale_->StepDown();
        ClampPosition();
        if (view_ != nullptr) {
            view_->UpdateVerticalScroll();
            view_->Invalidate();
            view_->RedrawLeftBar();
        }
        return;
    }
    Beep();
}

void VTTrace::ClampPosition() {
    const double g = GetRangeRatio();
    // The limit is half the screen plus the signal range in divisions: 10 / 2 + 2 V / 1 V = 7. A
    // ratio that is not finite counts as 0, since no position would ever exceed an infinite or NaN
    // limit.
    const double half = (view_ ? view_->Divisions() : 10) / 2.0 + (std::isfinite(g) ? g : 0);
    if (position_ < -half)
        position_ = -half;
    if (position_ > half)
        position_ = half;
}

void VTTrace::StepPositionUp() {
    // Moves to the next tenth above: 0.25 gives floor(3.6) / 10 = 0.3. The extra 0.1 keeps a tenth
    // stored slightly too low from being stepped to itself.
    position_ = std::floor(position_ * 10 + 1 + 0.1) / 10;
    ClampPosition();
    if (view_ != nullptr) {
        view_->RedrawLeftBar();
        view_->Invalidate();
    }
}

void VTTrace::StepPositionDown() {
    // Mirror of the step up: 0.25 gives ceil(1.4) / 10 = 0.2, and 0.3 gives ceil(1.9) / 10 = 0.2.
    position_ = std::ceil((position_ - 0.1) * 10 - 0.1) / 10;
    ClampPosition();
    if (view_ != nullptr) {
        view_->RedrawLeftBar();
        view_->Invalidate();
    }
}

void VTTrace::SetVerticalPosition(double position) {
    position_ = position;
    ClampPosition();
    if (view_ != nullptr)
        view_->UpdateVerticalScroll();
    if (channel_ != nullptr && channel_->PropertyBar != nullptr)
        channel_->PropertyBar->UpdatePositionText();
}

// Record -1 stands for all records together and is replaced by 0, with a beep, while
// IsDataAvailable holds. Other values out of range beep and select the last record: with 3
// records, both 5 and -2 end at 2.
void VTTrace::SetRecord(int32_t record) {
    int32_t highest = channel_->GetRecordCount() - 1;
    if (highest < 0)
        highest = 0;
    if (channel_->IsDataAvailable() && record == -1) {
        Beep();
        record = 0;
    } else if (record > highest || record < -1) {
        Beep();
        record = highest;
    }
    // Stored before the view is told, so that an extent computed from this trace already sees the
    // new record.
    shownRecord_ = record;
    if (record == -1 && view_ != nullptr)
        view_->UpdateVerticalExtent();
    channel_->SelectRecord(record, 0);
}

// ---- Texts

std::string VTTrace::FormatVerticalScale() {
    return scale_->GetText(1) + channel_->GetEngUnits();
}

std::string VTTrace::FormatVerticalPosition() const {
    // The sign is turned because position_ grows down the screen: -0.2 is shown as "0.2".
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", -position_);
    return text;
}

std::string VTTrace::GetChannelName() const {
    return channel_->GetName();
}

std::string VTTrace::GetTooltipText(int32_t referenceType) const {
    return channel_->FormatWfpReference(referenceType, view_ ? view_->Cookie() : 0);
}

int64_t VTTrace::SampleToUnits(int32_t raw) const {
    return channel_->SampleToUnits(raw);
}
int64_t VTTrace::TimeToSample(double seconds) const {
    return channel_->TimeToSample(seconds);
}
int64_t VTTrace::TimeToAddressClamped(double seconds) const {
    return channel_->TimeToAddressClamped(seconds);
}
double VTTrace::AddressToTime(int64_t address) const {
    return channel_->AddressToTime(address);
}

// ---- Times and coordinates

double VTTrace::GetStartTime() const {
    const int64_t start = channel_->GetStartAddress();
    const int64_t length = channel_->RecordLength();
    if (alignment_ == 1)
        return 0;
    // Alignment 2 moves the first sample to time 0 only if the data begins at or after the
    // trigger, or ends before it. Data around the trigger keeps its negative start: 200 samples of
    // 1 us give -0.2 ms.
    if (alignment_ == 2 && (start <= 0 || length - start < 0))
        return 0;
    return -(static_cast<double>(start) * channel_->SamplePeriod());
}

double VTTrace::GetEndTime() const {
    const double t = channel_->SamplePeriod();
    const int64_t start = channel_->GetStartAddress();
    const int64_t length = channel_->RecordLength();
    double e = (alignment_ == 1 || (alignment_ == 2 && start <= 0))
                   ? static_cast<double>(length) * t
                   : static_cast<double>(length - start) * t;
    // For all records, the samples before the trigger count once more for each record after the
    // first. Two records of 1000 samples at 1 us, 200 before the trigger, under alignment 1: 0.2
    // ms x 1 + 1 ms x 2 = 2.2 ms.
    if (shownRecord_ == -1) {
        const double records = static_cast<double>(channel_->RecordCountField());
        e = static_cast<double>(start) * t * (records - 1) + e * records;
    }
    return e;
}

double VTTrace::GetRangeRatio() const {
    const Extent e = BufferExtent();
    const double s = scale_->GetValue();
    return s == 0 ? 0 : (e.max - e.min) * e.scale / s;
}

// Values are carried in millionths of a unit: k_ is the distance from the top edge to the zero
// line, m_ the pixels per millionth. A range of 2000 gives range500_ = 1000000, which is the half
// range.
void VTTrace::PrepareTransform() {
    range500_ = static_cast<int64_t>(channel_->HeaderRange() * 500);
    offset1000_ = int64_t{channel_->GetDcOffset()} * 1000;
    resolution_ = channel_->Resolution() == 0 ? 1 : channel_->Resolution();
    const double s = scale_->GetValue();
    const double d = view_ ? view_->Divisions() : 10;
    const double h = view_ ? view_->Height() : 0;
    a_ = s * 1000;
    top_ = -(a_ * d) / 2 - a_ * position_;
    bottom_ = (a_ * d) / 2 - a_ * position_;
    k_ = 1e6 * s * (position_ + d / 2);
    // A zero scale gives m_ = 0, so every value lands on row 0 instead of dividing by zero.
    m_ = (s == 0 || d == 0) ? 0 : h / (1e6 * s * d);
}

int32_t VTTrace::RawToY(int32_t raw) const {
    // Multiplies before dividing to keep the fraction, in 128 bits because the product may outgrow
    // 64. Raw 1000 at resolution -1000 gives -1000000; with k_ 5000000 and m_ 400 / 10000000 that
    // is row 160.
    const __int128 q = static_cast<__int128>(raw) * range500_ / resolution_ - offset1000_;
    return static_cast<int32_t>((static_cast<double>(q) * channel_->GetUnitsFactor() + k_) * m_);
}

// Same formula as RawToY, but with the caller's resolution.
int32_t VTTrace::SampleToY(int32_t raw, int32_t resolution) const {
    const int64_t range500 = static_cast<int64_t>(channel_->HeaderRange() * 500);
    const int64_t offset1000 = int64_t{channel_->GetDcOffset()} * 1000;
    const __int128 q =
        static_cast<__int128>(raw) * range500 / (resolution == 0 ? 1 : resolution) - offset1000;
    const double s = scale_->GetValue();
    const double d = view_ ? view_->Divisions() : 10;
    const double h = view_ ? view_->Height() : 0;
    const double k = 1e6 * s * (position_ + d / 2);
    const double m = (s == 0 || d == 0) ? 0 : h / (1e6 * s * d);
    return static_cast<int32_t>((static_cast<double>(q) * channel_->GetUnitsFactor() + k) * m);
}

int32_t VTTrace::UnitsToY(double x) const {
    const double s = const_cast<VTSteppedVariable&>(*scale_).GetValue();
    const double d = view_ ? view_->Divisions() : 10;
    const double h = view_ ? view_->Height() : 0;
    return static_cast<int32_t>(h * (position_ - x / s + d / 2) / d);
}

int64_t VTTrace::YToUnits(int32_t y) const {
    const double s = const_cast<VTSteppedVariable&>(*scale_).GetValue();
    const double d = view_ ? view_->Divisions() : 10;
    const double h = view_ ? view_->Height() : 1;
    // Inverse of UnitsToY: row 160 of 400 at 1 V and 10 divisions gives (5 - 4) x 1e6 = 1000000.
    return RoundToInt64(s * (position_ + d / 2 - d * y / h) * 1e6);
}

int32_t VTTrace::AddressToX(int64_t address) const {
    const double t0 = view_ ? view_->LeftTime() : 0;
    const double span = view_ ? view_->TimeSpan() : 1;
    const double w = view_ ? view_->Width() : 0;
    if (span == 0)
        return 0;
    // The cast cuts towards zero, so a time less than one column left of the edge also yields
    // column 0.
    return static_cast<int32_t>((channel_->AddressToTime(address) - t0) * w / span);
}

int32_t VTTrace::DataRecord() const {
    return channel_->IsDataAvailable() ? 0 : shownRecord_;
}

int32_t VTTrace::GetPointY(int64_t position) {
    // Stays 0 if GetSample writes nothing, which puts the point on the row of raw 0.
    int32_t raw = 0;
    channel_->GetSample(DataRecord(), position, &raw);
    return RawToY(raw);
}

int32_t VTTrace::GetDisplayValue(int64_t position) {
    int32_t raw = 0;
    channel_->GetSample(DataRecord(), position, &raw);
    return SampleToY(raw, channel_->Resolution());
}

void VTTrace::GetColumnValue(int64_t first, int64_t end, int32_t* low, int32_t* high) {
    // Style 1 yields the rows of the smallest and largest sample. GetMinMax takes its last sample
    // inclusively, hence end - 1, and an empty span falls back to the sample at first. Other
    // styles put the mean in both outputs.
    if (DrawStyle == 1) {
        int32_t lo = 0, hi = 0;
        channel_->GetMinMax(DataRecord(), first, end > first ? end - 1 : first, &lo, &hi);
        *low = RawToY(lo);
        *high = RawToY(hi);
        return;
    }
    int32_t mean = 0;
    channel_->GetMean(DataRecord(), first, end, &mean);
    *low = *high = RawToY(mean);
}
