/*
 * Cuts one stretch out of a source record and publishes it as a record of its own. Consume locks
 * this stage, then the source, and calls SetupOutput, which copies the source's header and hands
 * over to CheckLayout. That finds both boundaries with FindPosition, sizes the output and leaves
 * the copy's starting sample in sourceOffset_; Consume then copies the samples. The steps share
 * header_, which describes the source until CheckLayout rewrites its length, data pointer and
 * pre-trigger count.
 */
#include "scope/app/model/sub_stage.h"

#include "scope/app/model/channel.h"
#include "scope/app/util/numeric.h"

#include <algorithm>
#include <cstring>

using zarn::com::ComPtr;
using zarn::sync::kInfinite;

namespace {

// Reference 2 and unknown numbers both end up at the trigger, so a bad setting does not make the
// search fail here.
PointType referenceType(int32_t ref, bool isEnd) {
    if (ref == 1)
        return ptStart;
    if (ref == 3)
        return ptEnd;
    (void)isEnd; // any other reference of either boundary is the trigger
    return ptTrig;
}

// Integer quotient lowered by one whenever it is negative (an exact one too).
int64_t lowered(int64_t numerator, int64_t divisor) {
    const int64_t q = numerator / divisor;
    return q < 0 ? q - 1 : q;
}

} // namespace

VTSubBuffer::VTSubBuffer(const VTSubChannelCondition* start, const VTSubChannelCondition* finish,
                         IDirectVelotraceBuffer* source)
    : VTPCBuffer("VTSubBuffer_InsideUniqueMutex"), startCondition_(start), endCondition_(finish) {
    AddProducer(source);
    header_.Data = nullptr;
    header_.PreTrigger = 0;
    // Consume locks the source again inside this lock, so shared locks have to nest within one
    // thread. The first pass runs before StartConsumer, and a source that cannot be locked leaves
    // the null data pointer set above.
    if (source != nullptr && source->Lock(kLockShared, kInfinite)) {
        Consume();
        source->Unlock(kLockShared);
    }
    StartConsumer();
}

VTSubBuffer::~VTSubBuffer() {
    // Called here and not left to the base destructor, because by then the overrides and fields of
    // this class are gone.
    EndConsumer();
}

bool VTSubBuffer::Consume() {
    if (!Lock(kLockExclusive, kInfinite))
        return false;
    IDirectVelotraceBuffer* source = GetSourceStage();
    // A second copy of the source's header: SetupOutput clears Data in header_, so the address to
    // copy from survives only here.
    VTBufferHeader h{};
    if (source == nullptr || !source->LockAndReadHeader(&h, kLockShared, kInfinite)) {
        header_.RecordLength = 0;
        Unlock(kLockExclusive);
        return false;
    }
    // A layout that cannot be built yields an empty record, yet the pass still returns true; false
    // is kept for a lock or source that could not be had.
    if (SetupOutput() && h.Data != nullptr && header_.Data != nullptr)
        std::memcpy(header_.Data, h.Data + sourceOffset_,
                    static_cast<size_t>(header_.RecordLength) * sizeof(int32_t));
    else
        header_.RecordLength = 0;
    // Held until the copy is over, so the source's samples stay under the shared lock while they
    // are read.
    source->Unlock(kLockShared);
    Unlock(kLockExclusive);
    return true;
}

bool VTSubBuffer::AfterConsume() {
    MarkPublished();
    return true;
}

bool VTSubBuffer::SetupOutput() {
    IDirectVelotraceBuffer* source = GetSourceStage();
    if (source == nullptr || !source->LockAndReadHeader(&header_, kLockShared, kInfinite))
        return false;
    header_.Invert = 0;
    header_.PreTrigger = 0;
    header_.Data = nullptr;
    header_.RecordCount = 1;
    if (object_) {
        // Half the input range, in volts: a range of 2000 mV with an offset of 500 mV gives limits
        // of -0.5 and 1.5.
        const double h = header_.InputRangeMv / 2000.0;
        const double o = header_.DcOffsetMv / 1000.0;
        object_->put_SampleBits(header_.SampleBits);
        object_->put_Records(1);
        object_->put_Scale(header_.Scale);
        object_->put_Min(o - h);
        object_->put_Max(o + h);
        object_->put_Resolution(header_.Resolution);
        object_->put_ImpedCoupling(header_.InputFlags);
        object_->put_DateTime(header_.TriggerDateTime);
        object_->put_TrigConfig(header_.TriggerConfig);
        object_->put_MultiSampleCount(header_.MultiSampleCount);
    }
    const bool result = CheckLayout();
    source->Unlock(kLockShared);
    return result;
}

bool VTSubBuffer::FindPosition(IRange* range, int32_t ref, int32_t cond, int32_t count, bool isEnd,
                               double& position) {
    ComPtr<IZarnPoint> reference;
    if (FAILED(range->FindPoint(0, referenceType(ref, isEnd), rtNone, nullptr, reference.out())) ||
        !reference)
        return false;
    // The reference point is looked up first in either case, since it is also the anchor from
    // which the count-th feature is searched.
    if (cond == 0)
        return SUCCEEDED(reference->get_Position(&position));
    // Edges are searched at the middle reference level, while peaks and troughs need no level and
    // switch to rtNone. Condition 4 and unknown ones keep these defaults and search for a rise.
    PointType type = ptUp;
    enumRefType kind = rtMiddleReference;
    switch (cond) {
    case 5:
        type = ptDown;
        break;
    case 6:
        type = ptCross;
        break;
    case 7:
        type = ptTop;
        kind = rtNone;
        break;
    case 8:
        type = ptBottom;
        kind = rtNone;
        break;
    default:
        break;
    }
    ComPtr<IZarnPoint> found;
    if (FAILED(range->FindPoint(count, type, kind, reference.get(), found.out())) || !found)
        return false;
    return SUCCEEDED(found->get_Position(&position));
}

bool VTSubBuffer::CheckLayout() {
    // The conditions are copied under the lock and only the copies are used below, so one pass
    // works with one set of values. Without a condition object the earlier copies stay, at first
    // all zero: the trigger itself, unshifted.
    KindLock kind(kindMutex_);
    if (startCondition_ != nullptr) {
        startCount_ = startCondition_->Count;
        startCond_ = startCondition_->Cond;
        startRef_ = startCondition_->Ref;
        startOffset_ = startCondition_->Offset;
    }
    if (endCondition_ != nullptr) {
        endCount_ = endCondition_->Count;
        endCond_ = endCondition_->Cond;
        endRef_ = endCondition_->Ref;
        endOffset_ = endCondition_->Offset;
    }
    IDirectVelotraceBuffer* source = GetSourceStage();
    IZarnBuffer* so = source != nullptr ? source->BufferObject() : nullptr;
    if (so == nullptr || !object_)
        return false;
    double srcStart = 0, srcFinish = 0, step = 0;
    so->get_Start(&srcStart);
    so->get_Finish(&srcFinish);
    so->get_Step(&step);
    int32_t cookie = 0;
    if (VTChannel* channel = GetChannel(true)) // the channel's display number is the cookie
        cookie = channel->GetDisplayNumber();
    ReleaseChannel();
    ComPtr<IRange> range;
    if (FAILED(so->get_Range(cookie, range.out())) || !range) {
        ComPtr<IRanges> ranges;
        if (FAILED(so->get_Ranges(ranges.out())) || !ranges ||
            FAILED(ranges->Add(cookie, srcStart, srcFinish, range.out())) || !range)
            return false;
    } else {
        // The range found under this cookie is reused from pass to pass, so its limits are brought
        // up to the source's present ones.
        range->put_Start(srcStart);
        range->put_Finish(srcFinish);
    }
    double start = 0, end = 0;
    if (!FindPosition(range.get(), startRef_, startCond_, startCount_, false, start) ||
        !FindPosition(range.get(), endRef_, endCond_, endCount_, true, end))
        return false;
    start += startOffset_ * step;
    end += endOffset_ * step;
    start = std::max(start, srcStart);
    end = std::min(end, srcFinish);
    // Crossed boundaries are accepted: in a source from 0 to 5 ms, a start at 3 ms and an end at 1
    // ms give 1 to 3 ms.
    if (end < start)
        std::swap(start, end);
    object_->put_Start(start);
    object_->put_Finish(end);

    const int64_t P = header_.SamplePeriodPs;
    if (P <= 0)
        return false;
    const int64_t startPs = RoundToInt64(start * 1e12);
    const int64_t endPs = RoundToInt64(end * 1e12);
    // Both ends round outwards to whole samples. With P = 1000, -2500 ps gives first = -3 and 3200
    // ps gives last = 4199 / 1000 = 4, so 8 samples.
    const int64_t first = lowered(startPs, P);
    const int64_t last = lowered(endPs + P - 1, P);
    const int64_t sourceLength = header_.RecordLength;
    // Rounding outwards can ask for more samples than the source has; the limit keeps the copy
    // inside its record.
    const int64_t length = std::min(last - first + 1, sourceLength);
    header_.RecordLength = length;
    object_->put_MultiSampleCount(header_.MultiSampleCount);
    LONG_PTR base = 0;
    // The size is set before the address is asked for, so the pointer belongs to the buffer at its
    // new size.
    if (length <= 0 || FAILED(object_->put_Size(length)) || FAILED(object_->get_BaseData(&base)) ||
        base == 0) {
        header_.RecordLength = 0;
        return false;
    }
    header_.Data = reinterpret_cast<int32_t*>(base);
    // Samples ahead of the trigger: 3 when first is -3, and negative when the stretch begins after
    // the trigger.
    header_.PreTrigger = -first;
    if (!source->Lock(kLockShared, kInfinite))
        return false;
    // Counted from the source's first sample: a source starting at -10000 ps and a start at -2500
    // ps give 7500 / 1000 = 7. The upper limit keeps offset plus length within the source, whose
    // length is read from its own header because header_ now holds the output's.
    sourceOffset_ = static_cast<int32_t>(
        std::clamp<int64_t>((startPs - RoundToInt64(srcStart * 1e12)) / P, 0,
                            std::max<int64_t>(source->Header().RecordLength - length, 0)));
    source->Unlock(kLockShared);
    return true;
}
