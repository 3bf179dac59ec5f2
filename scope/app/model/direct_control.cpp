/*
 * Carries the user's capture settings to the driver and keeps what depends on them in step. Edits
 * collect in one configuration, push sends a scratch copy of it, and the committed configuration
 * then takes what the driver reports back. ApplyConfiguration directs this: it skips the push when
 * nothing differs, and after a successful push it renews the stages' data requests, the expected
 * capture time and the transfer buffers. Loops over active channels step by ComputeChannelSkip,
 * and configurations are locked while their records are read or changed.
 */
#include "scope/app/model/direct_control.h"

#include "platform/system/page_alloc.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <cmath>

IDirectVelotraceControl::IDirectVelotraceControl(uint32_t systemHandle,
                                                 const VTControlOptions& options,
                                                 const VTCaptureSettings& settings, VTCaptureUi& ui)
    : settings_(settings), bufferSize_(settings.BufferSize), ui_(ui), options_(options),
      driverAccess_(zarn::sync::Mutex::named("VtWinDriverAccessSerialization_Mutex")),
      handle_(systemHandle) {
    const VTAcquisitionApi& api = VTAcq();
    info_.Size = sizeof(QXSYSTEMINFO);
    // Everything below depends on this record: the configurations are built from it and
    // ChannelCount sizes the tables. A throw here skips the destructor, but no transfer buffer has
    // been allocated yet.
    if (api.GetSystemInfo(handle_, &info_) < 0)
        throw 0;
    edited_ = std::make_unique<VTCaptureConfig>(info_, settings_.HwTimeout);
    committed_ = std::make_unique<VTCaptureConfig>(info_, settings_.HwTimeout);
    scratch_ = std::make_unique<VTCaptureConfig>(info_, settings_.HwTimeout);
    buffers_.resize(info_.ChannelCount);
    stages_.assign(info_.ChannelCount, nullptr);
    abortMarking_ = settings_.DisplayAborted ? 0 : 1;
    counterFrequency_ = VTPerformanceFrequency();
    uint32_t tail = 0, size = 4;
    // The tail stays at 256 when the driver cannot answer the query.
    tail_ = api.GetSystemCaps(handle_, 0xB0000, &tail, &size) < 0 ? 256 : int64_t(tail);

    edited_->ReadCommitted(handle_);
    digital_ = IsDigital(info_.BoardType) != 0;
    edited_->ResetAcquisition(handle_, options_.EnablePreTrigger);
    // Has to follow the reads above, because the limit is worked out from the edited mode, segment
    // size and sample size.
    UpdateRecordLimit();
    timeStamps_ = IsTmbPresent(info_.BoardType) != 0;
    committed_->CopyFrom(*edited_);
    ApplyConfiguration();
    sampleSize_ = committed_->Acquisition().SampleSize;
}

IDirectVelotraceControl::~IDirectVelotraceControl() {
    // The capture thread pushes configurations and wakes stages, so it must have ended before the
    // buffers and configurations below are released.
    StopCaptureThread();
    // The zoom stages end with the control; their workers stop before what they read goes.
    stopZoomWorkers();
    for (TransferBuffer& b : buffers_)
        if (b.data != nullptr)
            ZarnPageFree(b.data);
    for (auto* config : {edited_.get(), committed_.get(), scratch_.get()})
        if (config != nullptr)
            config->Release();
}

void IDirectVelotraceControl::showApiError(int32_t status) {
    ui_.PostMessageBox(VTApiErrorText(status));
}

// ---- Slots

void IDirectVelotraceControl::SetDcOffset(uint32_t channel, int32_t value) {
    if (channel > info_.ChannelCount)
        return;
    edited_->SetChannelDcOffset(channel, value);
}

// The lock is held until the value has been read, because Channel returns a pointer into the
// configuration. A channel without a record reads as 0, the same as a real offset of 0.
int32_t IDirectVelotraceControl::GetCommittedDcOffset(uint32_t channel) const {
    committed_->Lock();
    const QXCHANNELCONFIG* c = committed_->Channel(channel);
    const int32_t v = c != nullptr ? c->DcOffset : 0;
    committed_->Unlock();
    return v;
}

int32_t IDirectVelotraceControl::GetDcOffset(uint32_t channel) const {
    edited_->Lock();
    const QXCHANNELCONFIG* c = edited_->Channel(channel);
    const int32_t v = c != nullptr ? c->DcOffset : 0;
    edited_->Unlock();
    return v;
}

int32_t IDirectVelotraceControl::GetCommittedTriggerLevel(uint32_t trigger) const {
    committed_->Lock();
    // Callers count triggers from 0 while the records count from 1, so trigger 0 reads record 1.
    const QXTRIGGERCONFIG* t = committed_->Trigger(trigger + 1);
    const int32_t v = t != nullptr ? t->Level : 0;
    committed_->Unlock();
    return v;
}

int32_t IDirectVelotraceControl::GetCommittedTriggerSource(uint32_t trigger) const {
    committed_->Lock();
    const QXTRIGGERCONFIG* t = committed_->Trigger(trigger + 1);
    const int32_t v = t != nullptr ? t->Source : 0;
    committed_->Unlock();
    return v;
}

int64_t IDirectVelotraceControl::GetMaxTransferSamples() const {
    return transferLimit_;
}

// ---- Configuration helpers

void IDirectVelotraceControl::SetPowerOn(bool on) {
    // One lock covers both the read and the write of the mode, so a change from another thread to
    // its other bits is not lost in between.
    edited_->Lock();
    const uint32_t mode = edited_->Acquisition().Mode;
    edited_->SetMode(on ? (mode | 0x80) : (mode & ~0x80u));
    edited_->Unlock();
}

// Answers from the edited configuration: what has been asked for, which may not have reached the
// driver yet.
bool IDirectVelotraceControl::IsPowerOn() const {
    edited_->Lock();
    const bool on = (edited_->Acquisition().Mode & 0x80) != 0;
    edited_->Unlock();
    return on;
}

bool IDirectVelotraceControl::IsReferenceClock() const {
    edited_->Lock();
    const bool on = (edited_->Acquisition().Mode & 0x400) != 0;
    edited_->Unlock();
    return on;
}

// Distance between active channels. With 8 channels on 2 boards, a two-channel mode gives 8 / 2 /
// 2 = 2, so 1, 3, 5 and 7 are active; a one-channel mode gives 4, so 1 and 5. Zero arguments count
// as 1, and the result is at least 1, since a step of 0 would keep the channel loops from ending.
uint32_t IDirectVelotraceControl::ComputeChannelSkip(uint32_t modeChannels, uint32_t boards,
                                                     uint32_t channels) {
    const uint32_t m = modeChannels == 0 ? 1 : modeChannels;
    const uint32_t b = boards == 0 ? 1 : boards;
    const uint32_t skip = channels / b / m;
    return skip < 1 ? 1 : skip;
}

bool IDirectVelotraceControl::IsActiveChannel(uint32_t channel, uint32_t modeChannels) const {
    if (channel < 1 || channel > info_.ChannelCount)
        return false;
    const uint32_t skip = ComputeChannelSkip(modeChannels, info_.BoardCount, info_.ChannelCount);
    return (channel - 1) % skip == 0;
}

uint32_t IDirectVelotraceControl::activeSkip(const VTCaptureConfig& config) const {
    config.Lock();
    // The low four bits of the mode hold the number of channels in use; the higher bits are flags
    // such as 0x80 and 0x400.
    const uint32_t mode = config.Acquisition().Mode & 0xF;
    config.Unlock();
    return ComputeChannelSkip(mode, info_.BoardCount, info_.ChannelCount);
}

long double IDirectVelotraceControl::GetSampleInterval() const {
    // Decimation stretches the interval: a 10 ns period with decimation 4 gives 40 ns.
    return committed_->GetSamplePeriodNs() * committed_->Decimation();
}

uint32_t IDirectVelotraceControl::GetTimestampCount() const {
    return timeStamps_ ? committed_->Acquisition().SegmentCount : 0;
}

void IDirectVelotraceControl::UpdateRecordLimit() {
    uint32_t tailBytes = 0;
    if (VTAcq().Get(handle_, 201, 201, &tailBytes) < 0)
        tailBytes = 64;
    edited_->Lock();
    QXACQUISITIONCONFIG& acq = edited_->Acquisition();
    const uint32_t sampleSize = acq.SampleSize == 0 ? 1 : acq.SampleSize;
    // The tail is reported in bytes but the sum below is in samples. A sample size of 0 was
    // replaced by 1 above so that this division is defined.
    const int64_t tailSamples = tailBytes / sampleSize;
    // The memory of one channel in the current mode, divided once by the active channels.
    const int64_t perChannel = int64_t(edited_->GetMemoryPerChannel());
    const int64_t per = tailSamples + acq.SegmentSize;
    // Each record costs its segment plus the tail. With 1048576 samples per channel, a 992-sample
    // segment and a 32-sample tail, 1024 records fit. The result is then held within 1..0x7FFFFFFF
    // to fit the int32_t member.
    int64_t limit = per > 0 ? perChannel / per : 1;
    if (limit < 1)
        limit = 1;
    if (limit > 0x7FFFFFFF)
        limit = 0x7FFFFFFF;
    if (limit != recordLimit_) {
        recordLimit_ = int32_t(limit);
        // A changed limit also pulls the segment count into 1..limit: with a limit of 1024, a
        // count of 5000 becomes 1024 and a count of 10 stays.
        int64_t count = std::min<int64_t>(limit, acq.SegmentCount);
        edited_->SetSegmentCount(uint32_t(count < 1 ? 1 : count));
    }
    edited_->Unlock();
}

// Channel numbers start at 1; others are ignored. Passing null detaches the stage, which is why
// the users of the table test each entry.
void IDirectVelotraceControl::AttachStage(uint32_t channel, VTCaptureStage* stage) {
    if (channel >= 1 && channel <= stages_.size())
        stages_[channel - 1] = stage;
}

void IDirectVelotraceControl::clearPendingOfActive() {
    const uint32_t skip = activeSkip(*edited_);
    for (uint32_t ch = 1; ch <= info_.ChannelCount; ch += skip) {
        if (VTCaptureStage* s = stages_[ch - 1])
            s->ClearPending();
        clearZoomPending(ch);
    }
}

// ---- Apply and push

bool IDirectVelotraceControl::ApplyConfiguration() {
    // With no push requested and nothing edited, the driver is left alone: the requests are
    // dropped, the pending marks cleared and the status reports the settings as applied.
    if ((request_.load() & kVTRequestPush) == 0 && edited_->Equals(*committed_)) {
        request_ = 0;
        status_ = kVTStatusApplied;
        clearPendingOfActive();
        return true;
    }
    // A failed push returns before the committed copy is touched, so that copy still describes the
    // last settings in force.
    if (!push()) {
        request_ = 0;
        status_ = kVTStatusApplied | kVTStatusAborted;
        return false;
    }
    sampleSize_ = committed_->Acquisition().SampleSize;
    // After a fresh start every request is dropped. Otherwise an abort that arrived during the
    // push survives while push and force are cleared: 0x5 becomes 0x1.
    if (freshStart_.load())
        request_ = 0;
    else
        request_.fetch_and(kVTRequestAbort);
    status_ = 0;
    VTCaptureStage* first = nullptr;
    for (VTCaptureStage* s : stages_)
        if (s != nullptr && first == nullptr)
            first = s;
    if (first != nullptr) {
        int32_t record = 0, segment = 0;
        // The first attached stage supplies the record and segment, and every active channel is
        // asked for that same pair.
        first->GetRecordPair(record, segment);
        const uint32_t skip = activeSkip(*edited_);
        for (uint32_t ch = 1; ch <= info_.ChannelCount; ch += skip) {
            if (VTCaptureStage* s = stages_[ch - 1]) {
                s->RequestData(record, segment);
                s->ClearPending();
            }
            clearZoomPending(ch);
        }
    }
    computeExpectedCaptureTime();
    freshStart_ = false;
    // Must run before the deep test below, because it sets transferLimit_.
    allocateTransferBuffers();
    committed_->Lock();
    const QXACQUISITIONCONFIG& acq = committed_->Acquisition();
    // A capture is deep when all its segments together exceed the transfer limit. A 4 MiB buffer
    // size gives a limit of 1048576, so 2000 segments of 1000 samples are deep. The 128-bit
    // product cannot overflow.
    deep_ = __int128(acq.SegmentCount) * acq.SegmentSize > transferLimit_;
    committed_->Unlock();
    status_.fetch_or(kVTStatusApplied);
    return true;
}

// The fields a push writes into every record it sends, set in the edited copy too, so that
// the copy that went out compares equal to the edited one unless the user changed something.
void IDirectVelotraceControl::prepareForPush(VTCaptureConfig& config) {
    config.Lock();
    QXACQUISITIONCONFIG& acq = config.Acquisition();
    acq.Size = sizeof(QXACQUISITIONCONFIG);
    acq.TimeStampConfig = 16;
    for (uint32_t ch = 1; ch <= config.ChannelCount(); ++ch) {
        config.Channel(ch)->Size = sizeof(QXCHANNELCONFIG);
        config.Channel(ch)->ChannelIndex = ch;
    }
    for (uint32_t t = 1; t <= config.TriggerCount(); ++t) {
        config.Trigger(t)->Size = sizeof(QXTRIGGERCONFIG);
        config.Trigger(t)->TriggerIndex = t;
    }
    config.Unlock();
}

void IDirectVelotraceControl::takeScratch() {
    // The lock keeps edits out between preparing and copying, so both copies match. prepareForPush
    // locks the same configuration again, so that lock must be re-entrant.
    edited_->Lock();
    prepareForPush(*edited_);
    scratch_->CopyFrom(*edited_);
    edited_->Unlock();
}

bool IDirectVelotraceControl::push() {
    const VTAcquisitionApi& api = VTAcq();
    takeScratch();
    if (info_.ChannelCount != 0) {
        for (uint32_t pass = 0;;) {
            scratch_->Lock();
            QXACQUISITIONCONFIG& acq = scratch_->Acquisition();
            acq.Size = sizeof(QXACQUISITIONCONFIG);
            acq.TimeStampConfig = 16;
            // The acquisition record goes first, then the active channels, then the triggers. A
            // negative status ends the remaining loops, and the closing Do is issued only if every
            // record was accepted.
            int32_t status = api.Set(handle_, 6, &acq);
            const uint32_t skip =
                ComputeChannelSkip(acq.Mode & 0xF, info_.BoardCount, info_.ChannelCount);
            for (uint32_t ch = 1; status >= 0 && ch <= info_.ChannelCount; ch += skip) {
                QXCHANNELCONFIG* c = scratch_->Channel(ch);
                c->Size = sizeof(QXCHANNELCONFIG);
                c->ChannelIndex = ch;
                status = api.Set(handle_, 4, c);
            }
            for (uint32_t t = 1; status >= 0 && t <= scratch_->TriggerCount(); ++t) {
                QXTRIGGERCONFIG* r = scratch_->Trigger(t);
                r->Size = sizeof(QXTRIGGERCONFIG);
                r->TriggerIndex = t;
                status = api.Set(handle_, 5, r);
            }
            scratch_->Unlock();
            if (status >= 0)
                status = api.Do(handle_, 7);
            // The scratch lock is already released here, so it is not held while the error is
            // shown.
            if (status < 0) {
                showApiError(status);
                return false;
            }
            if (edited_->Equals(*scratch_))
                break;
            // The user changed something while this pass went out: send the new values, for
            // as many passes as the system has channels.
            if (++pass >= info_.ChannelCount)
                break;
            takeScratch();
        }
    }
    // What is in force now: the pushed copy with the driver's (possibly coerced) records.
    committed_->CopyFrom(*scratch_);
    committed_->ReadCommitted(handle_);
    // Coerced values reach the user interface, unless the user edited meanwhile: such edits
    // stay and go out with the next capture.
    edited_->Lock();
    // Comparing and copying under one lock leaves no gap in which an edit could be overwritten.
    if (edited_->Equals(*scratch_))
        edited_->CopyFrom(*committed_);
    edited_->Unlock();
    return true;
}

void IDirectVelotraceControl::computeExpectedCaptureTime() {
    committed_->Lock();
    const QXACQUISITIONCONFIG& acq = committed_->Acquisition();
    // Nanoseconds per sample times depth, divided by a million, gives milliseconds: 10 ns at a
    // depth of 1000000 is 10 ms.
    long double t = committed_->GetSamplePeriodNs() * acq.Depth / 1000000.0L;
    const uint32_t timeoutUs = committed_->TriggerTimeoutUs();
    const uint32_t segments = acq.SegmentCount;
    committed_->Unlock();
    if (segments > 1) {
        // With several segments each one may wait for its trigger, so an unlimited time-out leaves
        // the whole capture without a bound. For a single segment the time-out is not counted.
        if (timeoutUs == 0xFFFFFFFFu) {
            expectedMs_ = kVTUnlimitedMs;
            return;
        }
        t = (t + timeoutUs / 1000.0L) * segments;
    }
    long double whole = std::ceil(t);
    // Rounds up to a multiple of 56 ms. For 100 segments of 10 ms with a 1000 µs time-out, (10 +
    // 1) * 100 = 1100 becomes 1120.
    whole = std::ceil(whole / 56.0L) * 56.0L;
    // A very long but finite time is capped one below kVTUnlimitedMs, so it cannot be mistaken for
    // unlimited.
    expectedMs_ = whole >= 4294967295.0L ? kVTUnlimitedMs - 1 : uint32_t(whole);
}

void IDirectVelotraceControl::allocateTransferBuffers() {
    transferLimit_ = bufferSize_.load() >> 2;
    committed_->Lock();
    const int64_t segment = committed_->Acquisition().SegmentSize;
    const uint32_t sampleSize = committed_->Acquisition().SampleSize;
    const uint32_t skip = ComputeChannelSkip(committed_->Acquisition().Mode & 0xF, info_.BoardCount,
                                             info_.ChannelCount);
    committed_->Unlock();
    // Room for one segment or one transfer limit, whichever is smaller, plus 2048 bytes: 1000
    // samples of 2 bytes need 4048. The sum is made in 64 bits and capped before narrowing.
    const uint64_t bytes64 = uint64_t(std::min(segment, transferLimit_)) * sampleSize + 2048;
    const uint32_t bytes = bytes64 > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes64);
    for (uint32_t ch = 1; ch <= info_.ChannelCount; ch += skip) {
        TransferBuffer& b = buffers_[ch - 1];
        // A buffer is kept only when its size matches exactly. Buffers of channels that are no
        // longer active are not visited and stay until the destructor frees them.
        if (b.bytes == bytes && b.data != nullptr)
            continue;
        if (b.data != nullptr)
            ZarnPageFree(b.data);
        b.data = ZarnPageAlloc(bytes);
        // A failed allocation records 0 bytes, which TransferBufferBytes then reports, and the
        // null pointer makes the next call try again.
        b.bytes = b.data != nullptr ? bytes : 0;
    }
}

uint32_t IDirectVelotraceControl::TransferBufferBytes(uint32_t channel) const {
    return channel >= 1 && channel <= buffers_.size() ? buffers_[channel - 1].bytes : 0;
}
