// The card and zoom stages of the scope buffer stage: the filling from the capture control
// (whole records, a decimated picture of a deep-memory record, or a zoom window) with the
// header rebuilt from the committed capture configuration.
#include "scope/app/model/app_settings.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/util/numeric.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// If the buffer object cannot be set up or the control is null, construction stops with control_
// unassigned and no worker started. SelectRecord, GetRecordCount and IsDeepStage therefore test
// control_ before using it.
IDirectVelotraceBuffer::IDirectVelotraceBuffer(IDirectVelotraceControl* control, uint32_t index,
                                               const VTZoomCondition* zoom, VTCaptureUi* ui)
    : ui_(ui) {
    if (FAILED(InitBufferObject()) || control == nullptr)
        return;
    control_ = control;
    // Channels count from 1 here: index 0 becomes channel 1.
    channelIndex_ = static_cast<uint16_t>(index + 1);
    // The zoom condition is copied, so the caller's object need not outlive the stage.
    if (zoom != nullptr)
        zoom_ = std::make_unique<VTZoomCondition>(*zoom);
    VTCaptureConfig& edited = control->Edited();
    // Depth and sample period are read under one lock so that both describe the same
    // configuration.
    edited.Lock();
    const QXACQUISITIONCONFIG a = edited.Acquisition();
    const long double periodNs = edited.GetSamplePeriodNs();
    edited.Unlock();
    header_.RecordLength = a.Depth;
    header_.SampleOffset = a.SampleOffset;
    header_.SampleBits = static_cast<int32_t>(a.SampleBits);
    header_.Resolution = a.SampleResolution;
    header_.SampleSize = 4;
    // Nanoseconds to picoseconds: a period of 0.5 ns is stored as 500.
    header_.SamplePeriodPs = RoundToInt64(static_cast<double>(periodNs * 1000.0L));
    header_.RecordCount = 1;
    header_.InputFlags = 1;
    header_.TriggerConfig = 0x5000000;
    header_.MultiSampleCount = 1;
    // Only a stage without a zoom attaches itself to the control. The control gets a raw pointer
    // while link_ keeps ownership, so the link has to live as long as it is attached.
    if (zoom_ == nullptr) {
        link_ = std::make_unique<CaptureLink>(*this);
        control->AttachStage(channelIndex_, link_.get());
    }
    // Comes last because the worker may use the header, zoom and link as soon as it runs.
    StartWorker(ui);
}

// Both numbers come from a single copy of the key, so they belong to the same request.
void IDirectVelotraceBuffer::CaptureLink::GetRecordPair(int32_t& record, int32_t& segment) const {
    const Key key = stage_.RequestedKey();
    record = key.record;
    segment = key.segment;
}

// Runs one fill under nested guards: the transfer bracket, the stage's exclusive lock, then the
// control's transfer lock, released in reverse order. An abort, a missing channel, an inactive
// channel or a failed read leaves ok false and empties the stage. The return value tells whether
// the stage holds valid data, not whether new data arrived.
bool IDirectVelotraceBuffer::FillFromCard() {
    IDirectVelotraceControl& c = *control_;
    c.BeginTransfer();
    const bool locked = Lock(kLockExclusive, zarn::sync::kInfinite);
    const bool readLocked = locked && c.LockForTransfer();
    bool ok = false;
    bool changed = false;
    // Just tests that the channel still exists; the reference is given back at once.
    const bool owned = GetChannel(true) != nullptr;
    ReleaseChannel();
    if (readLocked && (c.Status() & kVTStatusAborted) == 0 && owned) {
        const uint32_t dateTime = c.CaptureDateTime();
        header_.TriggerDateTime = dateTime;
        object_->put_DateTime(dateTime);
        header_.TimeStampsOn = c.TimeStampsPresent() ? 1 : 0;

        VTCaptureConfig& committed = c.Committed();
        committed.Lock();
        const QXACQUISITIONCONFIG acq = committed.Acquisition();
        const uint32_t decimation = std::max<uint32_t>(committed.Decimation(), 1);
        const bool invert = committed.ChannelFlag(channelIndex_) != 0;
        committed.Unlock();
        if (c.IsActiveChannel(channelIndex_, acq.Mode & 0xF)) {
            header_.Invert = invert ? 1 : 0;
            // Finds the smallest number of extra bits whose power of two reaches the decimation. A
            // decimation of 4 adds 2 bits, so 12-bit samples become 14; a decimation of 5 adds 3,
            // since 4 is too small and 8 is enough.
            uint32_t bitsUp = 0;
            while ((1u << bitsUp) < decimation)
                ++bitsUp;
            header_.SampleBits = static_cast<int32_t>(acq.SampleBits + bitsUp);
            header_.Resolution = acq.SampleResolution * static_cast<int32_t>(decimation);
            header_.SampleOffset = acq.SampleOffset * static_cast<int32_t>(decimation);
            // A zoom window goes through the plain transfer even on a deep record; just the full
            // view of a deep record takes fillDeep.
            if (!c.IsDeep() || zoom_ != nullptr) {
                int32_t first = 1;
                int32_t count = static_cast<int32_t>(std::max<uint32_t>(acq.SegmentCount, 1));
                int64_t length = acq.SegmentSize;
                // Samples before the trigger have negative positions: a segment of 8192 with a
                // depth of 6144 starts at -2048.
                int64_t start = -(acq.SegmentSize - acq.Depth);
                if (zoom_ != nullptr) {
                    first = zoom_->FirstRecord;
                    count = zoom_->RecordCount;
                    length = zoom_->Length;
                    start = zoom_->Start;
                    // A zoom channel follows the input settings of its hardware channel.
                    if (VTChannel* owner = GetChannel(true))
                        owner->CopyZoomInput();
                    ReleaseChannel();
                }
                ok = fillTransfer(c, first, count, length, start, changed);
            } else {
                ok = fillDeep(c, changed);
            }
            if (ok)
                fillTail(c);
        }
    }
    if (!ok) {
        // No data: the stage is empty, and its waiters still hear that the fill ended.
        header_.PreTrigger = 0;
        header_.RecordLength = 0;
        header_.RecordCount = 1;
        header_.Data = nullptr;
        if (object_) {
            object_->put_Size(0);
            object_->put_Records(1);
        }
        // Zero marks the stage as unfilled, so the next successful fill reads again and also
        // renews the time stamps.
        lastRecordFilled_ = 0;
    } else if (changed) {
        // A fill that found its data already in place succeeds without publishing.
        MarkPublished();
    }
    if (readLocked)
        c.UnlockForTransfer();
    if (locked)
        Unlock(kLockExclusive);
    c.EndTransfer();
    return ok;
}

// Reads whole records at full resolution. If first record, record count, multi-sample count and
// length match what the buffer holds, it returns true with changed untouched and reads nothing.
bool IDirectVelotraceBuffer::fillTransfer(IDirectVelotraceControl& c, int32_t first, int32_t count,
                                          int64_t length, int64_t start, bool& changed) {
    decimated_ = false;
    skipTransfer_ = false;
    if (c.ClampRequest(length, start, first, count) < 0)
        return false;
    header_.MultiSampleCount = 1;
    header_.SamplePeriodPs = RoundToInt64(static_cast<double>(c.GetSampleInterval() * 1000.0L));
    header_.RecordCount = count;
    header_.RecordLength = length;
    LONG records = 0;
    short multi = 0;
    LONGLONG size = 0;
    if (FAILED(object_->get_Records(&records)) || FAILED(object_->get_MultiSampleCount(&multi)) ||
        FAILED(object_->get_Size(&size)))
        return false;
    if (first != lastRecordFilled_.load() || multi != header_.MultiSampleCount ||
        records != header_.RecordCount || size != header_.RecordLength || header_.Data == nullptr) {
        LONG_PTR base = 0;
        if (FAILED(object_->put_Records(header_.RecordCount)) ||
            FAILED(object_->put_MultiSampleCount(header_.MultiSampleCount)) ||
            FAILED(object_->put_Size(header_.RecordLength)) ||
            FAILED(object_->get_BaseData(&base)) || base == 0)
            return false;
        // The address is fetched after the size calls, so it belongs to the buffer in its new
        // shape.
        header_.Data = reinterpret_cast<int32_t*>(base);
        if (c.ReadRecords(static_cast<uint32_t>(first), channelIndex_, header_.Data, start, length,
                          static_cast<uint32_t>(count)) < 0)
            return false;
        // The sign flips back: a start of -2048 means 2048 samples before the trigger.
        header_.PreTrigger = -start;
        // Has to run before lastRecordFilled_ is set below, because 0 is the sign that the time
        // stamps have not been fetched since the last reset.
        if (lastRecordFilled_.load() == 0)
            UpdateTimeStamps();
        lastRecordFilled_ = first;
        changed = true;
    }
    return true;
}

// Fits one deep record into the transfer limit. A record below the limit is read in full through
// fillTransfer; one at or above it is reduced by a whole factor, with one or two values per point
// depending on the decimation method.
bool IDirectVelotraceBuffer::fillDeep(IDirectVelotraceControl& c, bool& changed) {
    VTCaptureConfig& committed = c.Committed();
    committed.Lock();
    const int32_t records =
        static_cast<int32_t>(std::max<uint32_t>(committed.Acquisition().SegmentCount, 1));
    const int64_t depth = committed.Acquisition().SegmentSize;
    const int64_t pre = committed.GetPreTriggerSize();
    committed.Unlock();
    // SelectRecord stores its number unchecked, so the range is enforced here. The record count is
    // at least 1, which keeps the clamp bounds in order.
    const int32_t record = std::clamp(selectedRecord_.load(), 1, records);
    c.QueryRecordWindow(channelIndex_, static_cast<uint32_t>(record));
    const int64_t limit = c.GetMaxTransferSamples();
    if (depth < limit) {
        decimated_ = false;
        skipTransfer_ = false;
        return fillTransfer(c, record, 1, depth, -pre, changed);
    }
    decimated_ = true;
    const int16_t m = VTGetAppSettings().DefaultDecimMethod == 1 ? 1 : 2;
    header_.MultiSampleCount = m;
    header_.RecordCount = 1;
    const int64_t perPoint = limit / m;
    // Also keeps the division below from a zero divisor, as with a limit of 1 and two values per
    // point.
    if (perPoint <= 0)
        return false;
    // The factor ends up one above the whole quotient, so the points stay within the limit. For a
    // depth of 1000000, a limit of 100000 and two values per point, perPoint is 50000, the
    // quotient 20 and the factor 21.
    int64_t f = depth / perPoint;
    if (f * perPoint <= depth)
        ++f;
    // Rounds up so that the last partial group gets a point too: 1000000 / 21 gives 47619, which
    // covers just 999999 samples, so the length becomes 47620.
    int64_t length = depth / f;
    if (length * f < depth)
        ++length;
    header_.RecordLength = length;
    header_.SamplePeriodPs =
        RoundToInt64(static_cast<double>(c.GetSampleInterval() * 1000.0L) * static_cast<double>(f));
    LONG_PTR base = 0;
    if (FAILED(object_->put_TMB(header_.TimeStampsOn)) ||
        FAILED(object_->put_Records(header_.RecordCount)) ||
        FAILED(object_->put_MultiSampleCount(m)) ||
        FAILED(object_->put_Size(header_.RecordLength)) || FAILED(object_->get_BaseData(&base)) ||
        base == 0)
        return false;
    header_.Data = reinterpret_cast<int32_t*>(base);
    // A set skip flag is used up by this one fill: the buffer contents stay, changed remains false
    // and nothing is published, but the record still counts as filled.
    if (!skipTransfer_.load()) {
        transferRunning_ = true;
        const int32_t method = VTGetAppSettings().DefaultDecimMethod;
        const int32_t r = c.ReadDeep(channelIndex_, header_.Data, static_cast<uint32_t>(record),
                                     static_cast<uint32_t>(f), method == 1 ? 1 : 0);
        // Cleared before the result is tested, so a failed read does not leave the flag set.
        transferRunning_ = false;
        if (r < 0)
            return false;
        // The pre-trigger is counted in reduced points: 210000 samples at a factor of 21 become
        // 10000.
        header_.PreTrigger = pre / f;
        if (lastRecordFilled_.load() == 0)
            UpdateTimeStamps();
        changed = true;
    } else {
        skipTransfer_ = false;
    }
    lastRecordFilled_ = record;
    return true;
}

// Completes the header and copies it to the buffer object after a successful fill. The
// configuration records are copied under the lock and used after its release; an absent channel or
// trigger record is replaced by a zeroed one.
void IDirectVelotraceBuffer::fillTail(IDirectVelotraceControl& c) {
    VTCaptureConfig& committed = c.Committed();
    committed.Lock();
    const QXACQUISITIONCONFIG acq = committed.Acquisition();
    const QXCHANNELCONFIG* ch = committed.Channel(channelIndex_);
    const QXCHANNELCONFIG channel = ch != nullptr ? *ch : QXCHANNELCONFIG{};
    const QXTRIGGERCONFIG* t = committed.Trigger(1);
    const QXTRIGGERCONFIG trigger = t != nullptr ? *t : QXTRIGGERCONFIG{};
    committed.Unlock();
    object_->put_SampleBits(header_.SampleBits);
    header_.DcOffsetMv = c.GetCommittedDcOffset(channelIndex_);
    header_.InputFlags = 1 | GetImpedCoupling(channel.Coupling, channel.Impedance);
    header_.TriggerConfig = GetTrigConfig(trigger.Condition, static_cast<uint32_t>(trigger.Source),
                                          static_cast<uint32_t>(trigger.Level), 0);
    header_.InputRangeMv = channel.InputRange;

    // Seconds per stored value; the lower bound of 1 keeps the divisor from being 0.
    const double delta = static_cast<double>(header_.SamplePeriodPs) * 1e-12 /
                         static_cast<double>(std::max<int16_t>(header_.MultiSampleCount, 1));
    // The trigger sits at time 0. With 1000 ps per value, 2048 values before the trigger and a
    // length of 8192, the record runs from -2.048 to 6.144 microseconds.
    const double start = -static_cast<double>(header_.PreTrigger) * delta;
    object_->put_Start(start);
    object_->put_Finish(start + static_cast<double>(header_.RecordLength) * delta);
    // Half the range in floating point: a 1000 mV range spans -0.5 V to +0.5 V.
    const double half = static_cast<double>(header_.InputRangeMv) / 2000.0;
    const double offset = static_cast<double>(header_.DcOffsetMv) / 1000.0;
    // The offset moves the whole window: a 1000 mV range with a 200 mV offset spans -0.3 V to 0.7
    // V.
    object_->put_Min(offset - half);
    object_->put_Max(offset + half);
    object_->put_Scale(1.0);
    object_->put_Resolution(header_.Resolution);
    object_->put_SampleRate(acq.SampleRate);
    object_->put_SampleOffset(acq.SampleOffset);
    object_->put_ExtClock(acq.ExternalClock);
    object_->put_SkipCount(acq.ExtClockSampleSkip);
    object_->put_ImpedCoupling(header_.InputFlags);
    object_->put_TrigConfig(header_.TriggerConfig);
}

// Needs TimeStampsOn and RecordCount already set for the current fill. Without a table the header
// pointer becomes null, and a failed transfer leaves zeros rather than old stamps, 8 bytes for
// each record.
void IDirectVelotraceBuffer::UpdateTimeStamps() {
    if (header_.TimeStampsOn == 0 || control_ == nullptr || !object_)
        return;
    object_->put_TMBEventCount(static_cast<ULONG>(control_->GetTimestampCount()));
    object_->put_TimeStampInc(control_->Committed().TickPeriod());
    LONG_PTR table = 0;
    if (FAILED(object_->get_TMBData(&table)) || table == 0) {
        header_.TimeStamps = nullptr;
        return;
    }
    header_.TimeStamps = reinterpret_cast<int64_t*>(table);
    if (control_->TransferTimestamps(static_cast<uint32_t>(header_.RecordCount),
                                     header_.TimeStamps) < 0)
        std::memset(header_.TimeStamps, 0, static_cast<size_t>(header_.RecordCount) * 8);
}

// Picks the record that the next deep fill shows. It does nothing for a capture that is not deep
// or a record already selected, so repeated calls cause no reload.
void IDirectVelotraceBuffer::SelectRecord(int32_t record, bool skipTransfer) {
    if (control_ == nullptr || !control_->IsDeep())
        return;
    if (record == selectedRecord_.load())
        return;
    selectedRecord_ = record;
    // The flag before the refresh: the worker's next fill must see it.
    skipTransfer_ = skipTransfer;
    refreshEvent_.set();
    control_->ReloadFromBoard();
}

// Outside deep memory the stage answers 1, whatever the segment count is.
int32_t IDirectVelotraceBuffer::GetRecordCount() const {
    if (control_ == nullptr || !control_->IsDeep())
        return 1;
    VTCaptureConfig& committed = control_->Committed();
    committed.Lock();
    const int32_t n = static_cast<int32_t>(committed.Acquisition().SegmentCount);
    committed.Unlock();
    return n;
}

bool IDirectVelotraceBuffer::IsDeepStage() const {
    return control_ != nullptr && control_->IsDeep() && zoom_ == nullptr;
}

namespace {
// Keeps just the low 32 bits, read as signed: 4294967301 prints as 5 and 3000000000 as
// -1294967296. The longest result, -2147483648, needs 12 bytes with its terminator.
std::string formatLow32(int64_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%i", static_cast<int>(static_cast<int32_t>(v)));
    return text;
}
} // namespace

// Like the other zoom texts, this is empty for a stage without a zoom.
std::string IDirectVelotraceBuffer::FormatZoomTrigger() const {
    return zoom_ ? formatLow32(zoom_->TriggerPosition) : std::string();
}
std::string IDirectVelotraceBuffer::FormatZoomStart() const {
    return zoom_ ? formatLow32(zoom_->Start) : std::string();
}
// The end is one past the last sample: a start of -1000 and a length of 5000 give 4000. The sum is
// formed before it is cut to 32 bits.
std::string IDirectVelotraceBuffer::FormatZoomEnd() const {
    return zoom_ ? formatLow32(zoom_->Start + zoom_->Length) : std::string();
}
std::string IDirectVelotraceBuffer::FormatZoomLength() const {
    return zoom_ ? formatLow32(zoom_->Length) : std::string();
}
