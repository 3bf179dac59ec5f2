/*
 * Adds a window of the source's samples into 64-bit blocks and publishes their average or sum as
 * 32-bit samples. A pass is Consume, then AfterConsume: the first checks the source's layout,
 * applies settings where needed and adds the samples; the second divides if averaging and fills
 * the output. New settings wait in pending_, while active_ is the copy clamped to the source that
 * a pass works with. A finished result, a restart or a changed layout makes the next Consume apply
 * pending_ again.
 */
#include "scope/app/model/average_stage.h"

#include "platform/system/page_alloc.h"

#include <algorithm>
#include <cstring>

using zarn::sync::kInfinite;

namespace {

// The bound is the same on both sides: 3000000000 becomes 2147483647 and -3000000000 becomes
// -2147483647, where a plain cast would wrap.
constexpr int64_t kHeld = 2147483647;

int32_t held(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, -kHeld, kHeld));
}

} // namespace

VTAvgBuffer::VTAvgBuffer(IDirectVelotraceBuffer* source, const VTControlVertAvgInfo& settings)
    : VTPCBuffer("VTAvgBuffer_InsideUniqueMutex"), pending_(settings) {
    AddProducer(source);
    // Runs one pass by hand before StartConsumer. With NumAcq 1 a single Consume completes the
    // result, so AfterConsume publishes it; the settings asked for are put back below and apply
    // from the next pass.
    if (source != nullptr && source->Lock(kLockShared, kInfinite)) {
        pending_.NumAcq = 1; // the channel shows the source's window at once
        Consume();
        AfterConsume();
        source->Unlock(kLockShared);
    }
    if (Lock(kLockExclusive, kInfinite)) {
        pending_ = settings;
        Unlock(kLockExclusive);
    }
    StartConsumer();
}

VTAvgBuffer::~VTAvgBuffer() {
    EndConsumer();
    FreeAccumulators();
}

IDirectVelotraceBuffer* VTAvgBuffer::Source() {
    return GetSourceStage();
}

void VTAvgBuffer::SetSettings(const VTControlVertAvgInfo& settings) {
    if (!Lock(kLockExclusive, kInfinite))
        return;
    // The copy goes through operator=, which drops RecNum without Running and clears ResetCount,
    // so settings that differ only there cause no restart.
    VTControlVertAvgInfo next;
    next = settings;
    const bool changed = next != pending_;
    pending_ = settings;
    Unlock(kLockExclusive);
    if (changed)
        Restart();
}

void VTAvgBuffer::Restart() {
    if (!Lock(kLockExclusive, kInfinite))
        return;
    SetStale();
    // Makes IsComplete true for the old result, while formatChanged_ makes the next Consume clear
    // the blocks and n_, even for a running average.
    active_.ResetCount = true;
    formatChanged_ = true;
    resetRequests_.fetch_add(1);
    Unlock(kLockExclusive);
}

VTControlVertAvgInfo VTAvgBuffer::PendingSettings() {
    VTControlVertAvgInfo copy;
    if (Lock(kLockShared, kInfinite)) {
        // The assignment clears count and ResetCount, so callers get settings but no progress. A
        // failed lock gives the defaults.
        copy = VTControlVertAvgInfo(pending_);
        Unlock(kLockShared);
    }
    return copy;
}

VTControlVertAvgInfo VTAvgBuffer::ActiveSettings() {
    VTControlVertAvgInfo copy;
    if (Lock(kLockShared, kInfinite)) {
        copy = VTControlVertAvgInfo(active_);
        Unlock(kLockShared);
    }
    return copy;
}

// ---- Accumulators

int64_t* VTAvgBuffer::NewBlock(int64_t samples) {
    if (samples <= 0)
        return nullptr;
    auto* block =
        static_cast<int64_t*>(ZarnPageAlloc(static_cast<uint64_t>(samples) * sizeof(int64_t)));
    if (block != nullptr)
        std::memset(block, 0, static_cast<size_t>(samples) * sizeof(int64_t));
    return block;
}

void VTAvgBuffer::ZeroBlock(int64_t* block) const {
    if (block != nullptr && allocatedLength_ > 0)
        std::memset(block, 0, static_cast<size_t>(allocatedLength_) * sizeof(int64_t));
}

void VTAvgBuffer::FreeAccumulators() {
    for (int64_t* block : ring_)
        ZarnPageFree(block);
    ring_.clear();
}

bool VTAvgBuffer::AllocateAccumulators() {
    // Without AvgOnMulRec and Running, every source record gets its own result, one after another
    // in the block: 3 records of Depth 500 need 1500 sums.
    recordsPerAccumulator_ = 1;
    if (!active_.AvgOnMulRec && !active_.Running) {
        VTBufferHeader h{};
        IDirectVelotraceBuffer* source = Source();
        if (source != nullptr && source->LockAndReadHeader(&h, kLockShared, kInfinite)) {
            recordsPerAccumulator_ = std::max(h.RecordCount, 1);
            source->Unlock(kLockShared);
        }
    }
    // The window as clamped to the source: a window past the record's end allocates nothing.
    const int64_t size = active_.Depth * recordsPerAccumulator_;
    // A running average keeps one block per acquisition, so NumAcq 16 over 1000000 samples takes
    // 128 MB; the other modes add into a single block.
    const size_t blocks = pending_.Running && pending_.AverageMethod == 0
                              ? std::max<uint32_t>(pending_.NumAcq, 1)
                              : 1;
    if (size <= 0) {
        FreeAccumulators();
        allocatedLength_ = 0;
        return false;
    }
    if (size == allocatedLength_ && !ring_.empty()) {
        if (ring_.size() > blocks) {
            while (ring_.size() > blocks) {
                ZarnPageFree(ring_.back());
                ring_.pop_back();
            }
            for (int64_t* block : ring_)
                ZeroBlock(block);
        } else if (ring_.size() < blocks) {
            for (int64_t* block : ring_)
                ZeroBlock(block);
            while (ring_.size() < blocks) {
                int64_t* block = NewBlock(size);
                if (block == nullptr) {
                    FreeAccumulators();
                    allocatedLength_ = 0;
                    return false;
                }
                ring_.push_back(block);
            }
        } else if (active_.AverageMethod != 0 || !active_.Running || formatChanged_) {
            // An unchanged running average skips this and keeps its blocks, because the earlier
            // acquisitions are still part of its window. The other modes must begin the next
            // result from zero.
            for (int64_t* block : ring_)
                ZeroBlock(block);
        }
        return true;
    }
    FreeAccumulators();
    allocatedLength_ = 0;
    for (size_t i = 0; i < blocks; ++i) {
        int64_t* block = NewBlock(size);
        if (block == nullptr) {
            FreeAccumulators();
            return false;
        }
        ring_.push_back(block);
    }
    allocatedLength_ = size;
    return true;
}

// ---- Passes

bool VTAvgBuffer::ApplySettings() {
    KindLock kind(kindMutex_);
    if (!resetPending_ && !formatChanged_ && !(pending_ != active_))
        return true;
    IDirectVelotraceBuffer* source = Source();
    VTBufferHeader h{};
    if (source == nullptr || !source->LockAndReadHeader(&h, kLockShared, kInfinite))
        return true;
    active_ = pending_;
    const int64_t T = h.PreTrigger;
    const int64_t L = h.RecordLength;
    const int64_t R = h.RecordCount;
    // Start counts from the trigger, so T + Start is the index in the record. With T 100, L 1000,
    // Start 50 and Depth 900 the window would end at 1050, so Depth becomes 850. A Start past the
    // end makes Depth zero or negative, which AllocateAccumulators refuses.
    active_.Start = std::max(active_.Start, -T);
    if (T + active_.Start + active_.Depth > L)
        active_.Depth = L - active_.Start - T;
    if (static_cast<int64_t>(active_.RecNum) > R - 1)
        active_.RecNum = static_cast<uint32_t>(std::max<int64_t>(R - 1, 0));
    if (active_.AvgOnMulRec)
        active_.NumAcq =
            static_cast<uint32_t>(std::min<int64_t>(active_.NumAcq, std::max<int64_t>(R, 0)));
    if (!AllocateAccumulators()) {
        source->Unlock(kLockShared);
        return false;
    }
    savedSource_ = h;
    firstOffset_ = -active_.Start;
    resetPending_ = false;
    // A running average keeps n_ when only a finished count led here, so its window slides on
    // instead of filling again.
    if (active_.AverageMethod != 0 || !active_.Running || formatChanged_)
        n_ = 0;
    formatChanged_ = false;
    source->Unlock(kLockShared);
    return true;
}

bool VTAvgBuffer::CheckLayout() {
    IDirectVelotraceBuffer* source = Source();
    VTBufferHeader h{};
    if (source == nullptr || !source->LockAndReadHeader(&h, kLockShared, kInfinite))
        return true;
    const int64_t T = h.PreTrigger;
    // savedSource_ is the header seen when the settings were last applied. More records than then
    // are accepted, fewer are not, and the window must still lie inside the record.
    const bool compatible = h.InputRangeMv == savedSource_.InputRangeMv &&
                            h.SamplePeriodPs == savedSource_.SamplePeriodPs &&
                            h.InputFlags == savedSource_.InputFlags &&
                            h.RecordCount >= savedSource_.RecordCount && T + active_.Start >= 0 &&
                            T + active_.Start + active_.Depth <= h.RecordLength;
    source->Unlock(kLockShared);
    if (!compatible) {
        resetPending_ = true;
        formatChanged_ = true;
    }
    return compatible;
}

bool VTAvgBuffer::Consume() {
    if (!Lock(kLockExclusive, kInfinite))
        return false;
    IDirectVelotraceBuffer* source = Source();
    VTBufferHeader h{};
    if (source == nullptr || !source->LockAndReadHeader(&h, kLockShared, kInfinite)) {
        Unlock(kLockExclusive);
        return false;
    }
    // The return value is not needed: a changed layout sets the flags that make ApplySettings
    // start over with the new header.
    CheckLayout();
    bool result = false;
    if (ApplySettings() && !ring_.empty()) {
        const int32_t* M = h.Data;
        const int64_t T = h.PreTrigger;
        const int64_t L = h.RecordLength;
        const int64_t start = active_.Start;
        const int64_t depth = active_.Depth;
        // Moves the oldest block to the front to take this acquisition. With a single block the
        // order stays as it was, and its sum grows from pass to pass.
        int64_t* acc = ring_.back();
        ring_.pop_back();
        ring_.push_front(acc);
        // The block may still hold the average that AfterConsume built in it, which must not enter
        // the new window.
        if (active_.AverageMethod == 0 && active_.Running)
            ZeroBlock(acc);
        if (active_.AvgOnMulRec) {
            n_ = 0;
            for (int64_t k = 0; k < static_cast<int64_t>(active_.NumAcq); ++k) {
                if (M != nullptr) { // missing source data adds nothing, as below
                    // Records lie L samples apart: with L 1000, T 100 and start -20, record 2 is
                    // read from sample 2080.
                    const int32_t* from = M + k * L + T + start;
                    for (int64_t j = 0; j < depth; ++j)
                        acc[j] += from[j];
                }
                ++active_.count;
                ++n_;
            }
        } else {
            int64_t* to = acc;
            for (int64_t r = 0; r < recordsPerAccumulator_; ++r) {
                if (M != nullptr) {
                    // At most one of RecNum and r is nonzero here: RecNum is 0 without Running,
                    // and with it the block holds a single record.
                    const int32_t* from = M + (active_.RecNum + r) * L + T + start;
                    for (int64_t j = 0; j < depth; ++j)
                        to[j] += from[j];
                }
                to += depth;
            }
            ++n_;
            ++active_.count;
        }
        result = true;
    }
    source->Unlock(kLockShared);
    Unlock(kLockExclusive);
    return result;
}

bool VTAvgBuffer::AfterConsume() {
    if (!Lock(kLockExclusive, kInfinite))
        return false;
    bool result = false;
    const bool complete = active_.IsComplete();
    if ((complete || active_.Running) && !ring_.empty()) {
        const int64_t N = active_.Depth * recordsPerAccumulator_;
        int64_t* A = ring_.back();
        if (active_.AverageMethod == 0) {
            const int64_t d = std::min<int64_t>(n_, active_.NumAcq);
            n_ = static_cast<int32_t>(d);
            if (active_.Running) {
                // The result is built in the oldest block. With NumAcq 4, the fourth pass has d 4
                // and m 3: that block already holds its own acquisition, the three newer ones are
                // added and the sum is divided by 4. Its samples are then overwritten, so n_ falls
                // to 3 and the next Consume reuses the block. In the third pass m is also 3, but
                // the oldest block is still zero.
                const int64_t m = std::min<int64_t>(d, static_cast<int64_t>(ring_.size()) - 1);
                n_ = static_cast<int32_t>(m);
                for (int64_t b = 0; b < m; ++b) {
                    const int64_t* term = ring_[static_cast<size_t>(b)];
                    for (int64_t i = 0; i < N; ++i)
                        A[i] += term[i];
                }
            }
            // Integer division drops the fraction toward zero, so -7 over 2 gives -3. A d of 0,
            // from NumAcq 0, is skipped.
            if (d > 1)
                for (int64_t i = 0; i < N; ++i)
                    A[i] /= d;
        }
        if (SetupOutput()) {
            int32_t* out = header_.Data;
            for (int64_t i = 0; i < N; ++i)
                out[i] = held(A[i]);
            MarkPublished();
            result = true;
        }
    }
    // Set even when no output could be made, so the next acquisition begins a new count.
    if (complete)
        resetPending_ = true;
    Unlock(kLockExclusive);
    return result;
}

bool VTAvgBuffer::SetupOutput() {
    IDirectVelotraceBuffer* source = Source();
    if (source == nullptr || !source->LockAndReadHeader(&header_, kLockShared, kInfinite))
        return false;
    const double sourceScale = header_.Scale;
    header_.Invert = 0;
    header_.RecordCount = recordsPerAccumulator_;
    if (active_.AverageMethod == 1)
        header_.Scale = n_ * sourceScale;
    // The pointer just read is the source's own. If it stayed, a missing object_ would pass for
    // success and the result would be written over the source's samples.
    header_.Data = nullptr;
    if (object_) {
        // Half the range and the offset, in volts: 2000 mV with an offset of 500 mV gives -0.5 to
        // 1.5 V.
        const double h = header_.InputRangeMv / 2000.0;
        const double o = header_.DcOffsetMv / 1000.0;
        object_->put_SampleBits(header_.SampleBits);
        object_->put_Records(recordsPerAccumulator_);
        object_->put_Scale(header_.Scale);
        object_->put_Min(o - h);
        object_->put_Max(o + h);
        object_->put_Resolution(header_.Resolution);
        object_->put_ImpedCoupling(header_.InputFlags);
        object_->put_DateTime(header_.TriggerDateTime);
        object_->put_TrigConfig(header_.TriggerConfig);
        object_->put_MultiSampleCount(header_.MultiSampleCount);
        header_.RecordLength = active_.Depth;
        LONG_PTR base = 0;
        if (SUCCEEDED(object_->put_Size(active_.Depth)) &&
            SUCCEEDED(object_->get_BaseData(&base)) && base != 0) {
            header_.Data = reinterpret_cast<int32_t*>(base);
        } else {
            header_.RecordLength = 0;
        }
    }
    source->Unlock(kLockShared);
    if (header_.Data == nullptr)
        return false;
    const double period = static_cast<double>(header_.SamplePeriodPs) * 1e-12;
    object_->put_Start(static_cast<double>(active_.Start) * period);
    object_->put_Finish(static_cast<double>(active_.Start + active_.Depth) * period);
    // The trigger's index within the window: Start -100 puts it at sample 100, Start 50 at -50,
    // before the first sample.
    header_.PreTrigger = -active_.Start;
    return true;
}
