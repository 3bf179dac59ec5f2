/*
 * Turns the samples of one or two source stages into records of output codes. Consume does the
 * work under this stage's exclusive lock and shared locks on the sources: SetupOutput derives the
 * header, the order of the sources and the window, CheckLayout then fixes the length and obtains
 * the memory, and the routine chosen by SetOperation fills it. The three steps pass their results
 * on through header_, length1_, window_ and shift_, so their order matters. Sample values are
 * converted to microvolts for the arithmetic and back to codes of the output range, except in
 * Convolution, which multiplies raw codes. AfterConsume sets the time range for codes above 4 and
 * marks the result published.
 */
#include "scope/app/model/math_stage.h"

#include "scope/app/util/int_scale.h"
#include "scope/app/util/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using zarn::sync::kInfinite;

namespace {

// Bound for convolution sums: holding them to plus or minus this value keeps the narrowing to
// int32_t from wrapping into the other sign.
constexpr int64_t kHeld = 2147483647;

// 64-bit products as the arithmetic defines them: they wrap without a test.
int64_t mul(int64_t a, int64_t b) {
    // Signed overflow is undefined in C++, so the product is formed unsigned, where it wraps
    // modulo 2^64, and then cast back.
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t divide(int64_t a, int64_t b) {
    // A zero divisor gives 0 instead of trapping, so a zero sample period or resolution yields
    // zeros.
    if (b == 0)
        return 0;
    // The lowest int64_t divided by -1 does not fit and would trap on common processors; the
    // unsigned negation wraps instead.
    if (b == -1)
        return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
    return a / b;
}

// A raw code as a value of the source: (s x R x 500) / res - O x R x 500 / 1000.
struct Converter {
    // With the range in millivolts, halfRange and offset are in microvolts. For R = 2000, O = 100
    // and a resolution of 32768, halfRange is 1000000 and offset 100000, so code 16384 becomes
    // 500000 - 100000 = 400000.
    Converter(const VTBufferHeader& h, bool withInvert) {
        halfRange = int64_t{h.InputRangeMv} * 500;
        offset = int64_t{h.DcOffsetMv} * int64_t{h.InputRangeMv} * 500 / 1000;
        if (withInvert && h.Invert)
            halfRange = -halfRange;
        resolution = h.Resolution;
    }
    // The resolution keeps the sign it has in the header, so a negative one turns the sign of the
    // sample's part of the value.
    int64_t operator()(int32_t s) const { return ScaleInt64(s, halfRange, resolution, offset); }
    int64_t halfRange, offset;
    int32_t resolution;
};

} // namespace

VTMathBuffer::VTMathBuffer(int32_t code, IDirectVelotraceBuffer* source1,
                           IDirectVelotraceBuffer* source2)
    : VTPCBuffer("VTMathBuffer_InsideUniqueMutex") {
    // The order of the calls decides which stage is source 1; SetupOutput may exchange the two
    // later for codes above 4.
    AddProducer(source1);
    if (source2 != nullptr)
        AddProducer(source2);
    SetOperation(code);
    header_.Scale = 1.0;
    header_.RecordCount = 1;
    header_.InputFlags = 1;
    header_.MultiSampleCount = 1;
    header_.Data = nullptr;
    header_.PreTrigger = 0;
    header_.SampleBits = 16;
    header_.SampleSize = 4;
    header_.RecordLength = 0;
    header_.SampleOffset = 0;
    header_.DcOffsetMv = 0;
    header_.InputRangeMv = 2000;
    header_.TriggerConfig = 0x5000000;
    // The first result is made here, before the consumer starts. Consume takes the same shared
    // locks again, so they have to nest. When a source cannot be locked, the stage keeps the empty
    // header set above, with no data and a record length of 0.
    if (source1 != nullptr && source1->Lock(kLockShared, kInfinite)) {
        if (source2 == nullptr || source2->Lock(kLockShared, kInfinite)) {
            Consume();
            if (source2 != nullptr)
                source2->Unlock(kLockShared);
        }
        source1->Unlock(kLockShared);
    }
    // Comes last because from here on the consumer may use the operation, the header and the
    // producers.
    StartConsumer();
}

VTMathBuffer::~VTMathBuffer() {
    // Must run in this destructor and not be left to the base: once this body ends, the members
    // and overrides of this class are gone.
    EndConsumer();
}

int64_t VTMathBuffer::GetFixedLength(int32_t code) {
    // 1024 is the same limit that SetupOutput puts on window_ for codes 7 and 8, so the two must
    // change together. The other codes get 2^32 - 1, in effect no limit.
    return code == 7 || code == 8 ? 1024 : 4294967295LL;
}

bool VTMathBuffer::SetOperation(int32_t code) {
    // Indexed by code - 1. The first four entries are the same routine, which tells the operations
    // apart by code_.
    static constexpr Routine routines[] = {&VTMathBuffer::Combine,     &VTMathBuffer::Combine,
                                           &VTMathBuffer::Combine,     &VTMathBuffer::Combine,
                                           &VTMathBuffer::Derivative,  &VTMathBuffer::Integral,
                                           &VTMathBuffer::Correlation, &VTMathBuffer::Convolution};
    // The range is tested before the lock is taken, so a bad code returns false with nothing
    // changed. The lock keeps Consume from seeing a new code_ with the old routine_.
    if (code < 1 || code > 8 || !Lock(kLockExclusive, kInfinite))
        return false;
    code_ = code;
    routine_ = routines[code - 1];
    if (code == 7 || code == 8)
        header_.InputRangeMv = 2000;
    SetStale();
    Unlock(kLockExclusive);
    return true;
}

int32_t VTMathBuffer::Operation() {
    return code_;
}

IDirectVelotraceBuffer* VTMathBuffer::First() {
    return GetSourceStage();
}

IDirectVelotraceBuffer* VTMathBuffer::Last() {
    // The guard covers only the look into the list. With a single producer the result is the stage
    // First returns, which is how SetupOutput recognises an operation on one source.
    std::lock_guard guard(producersLock_);
    return producers_.empty() ? nullptr : producers_.back();
}

int32_t VTMathBuffer::ToCode(int64_t v) const {
    // The inverse of Converter without an offset: half the output range in microvolts corresponds
    // to header_.Resolution. It depends on the range and resolution that SetupOutput has set for
    // the current operation.
    return RescaleInt64(header_.Resolution, v, int64_t{header_.InputRangeMv} * 500, 0, 0);
}

bool VTMathBuffer::Consume() {
    if (!Lock(kLockExclusive, kInfinite))
        return false;
    // Both pointers are kept for the whole call because SetupOutput may exchange the producers.
    // The unlocks below must go to the stages locked here, whatever First and Last return by then.
    IDirectVelotraceBuffer* s1 = First();
    IDirectVelotraceBuffer* s2 = Last();
    VTBufferHeader a{};
    if (s1 == nullptr || !s1->LockAndReadHeader(&a, kLockShared, kInfinite)) {
        Unlock(kLockExclusive);
        return false;
    }
    // Only the locks taken are given back.
    const bool second = s2->Lock(kLockShared, kInfinite);
    if (second) {
        // CheckLayout needs the window, length and record count set here, and the routine needs
        // the memory CheckLayout obtains. When CheckLayout returns false there is no buffer to
        // write to, so the routine is skipped.
        SetupOutput();
        if (CheckLayout() && routine_ != nullptr)
            (this->*routine_)();
        s2->Unlock(kLockShared);
    }
    s1->Unlock(kLockShared);
    Unlock(kLockExclusive);
    return true;
}

bool VTMathBuffer::AfterConsume() {
    // Codes 1 to 4 got their times from the overlap in CheckLayout. For the others the start is
    // the pretrigger part before time zero: 100 samples of 10000 ps give -1e-6 s, and a record of
    // 1000 samples then finishes at 9e-6 s.
    if (code_ > 4 && object_) {
        const double start = -static_cast<double>(header_.PreTrigger) *
                             static_cast<double>(header_.SamplePeriodPs) * 1e-12;
        object_->put_Start(start);
        object_->put_Finish(start + static_cast<double>(header_.SamplePeriodPs) *
                                        static_cast<double>(header_.RecordLength) * 1e-12);
    }
    MarkPublished();
    return true;
}

bool VTMathBuffer::SetupOutput() {
    IDirectVelotraceBuffer* s1 = First();
    IDirectVelotraceBuffer* s2 = Last();
    // Also false when the same stage stands in both places; the second header is then a copy of
    // the first and is not locked separately.
    const bool two = s2 != s1;
    VTBufferHeader A{}, B{};
    if (s1 == nullptr || !s1->LockAndReadHeader(&A, kLockShared, kInfinite))
        return false;
    bool lockedB = false;
    if (two) {
        if (!s2->LockAndReadHeader(&B, kLockShared, kInfinite)) {
            s1->Unlock(kLockShared);
            return false;
        }
        lockedB = true;
    } else {
        B = A;
    }
    int64_t L1 = A.RecordLength, L2 = B.RecordLength;
    int32_t N1 = A.RecordCount, N2 = B.RecordCount;
    // With one source, the first half of its first record stands in as the second source.
    if (!two && code_ > 4) {
        L2 = L1 / 2;
        N2 = 1;
    }
    int32_t records = 1;
    if (code_ > 4) {
        // More records decide first, then the longer record. Source 1 is the one scanned record by
        // record, and source 2 only supplies the window.
        if (N2 > N1 || (N2 == N1 && L2 > L1)) {
            // The longer source becomes source 1.
            {
                std::lock_guard guard(producersLock_);
                // Both lists are rotated together so that each consumed key stays at the index of
                // its producer.
                std::rotate(producers_.begin(), producers_.begin() + 1, producers_.end());
                std::rotate(consumedKeys_.begin(), consumedKeys_.begin() + 1, consumedKeys_.end());
            }
            std::swap(A, B);
            std::swap(L1, L2);
            std::swap(N1, N2);
        }
        // The window covers at most half of source 1 and never more than source 2 holds: lengths
        // 1000 and 800 give min(500, 800) = 500.
        window_ = std::min(L1 / 2, L2);
        if (code_ == 7 || code_ == 8)
            window_ = std::min<int64_t>(window_, 1024);
        length1_ = L1;
        records = N1;
    } else {
        // Records are combined pairwise, so the source with fewer records sets the count.
        records = std::min(N1, N2);
    }
    header_ = A;
    header_.Invert = 0;
    header_.DcOffsetMv = 0;
    header_.PreTrigger = 0;
    // The copy of A's header brought A's sample pointer along. It is cleared so that the output
    // never points into the source; CheckLayout puts in the stage's own memory.
    header_.Data = nullptr;
    header_.RecordCount = records;
    header_.InputRangeMv = 2000;
    header_.SampleBits = 16;
    header_.SampleSize = 4;
    header_.Resolution = 0x8000;
    // The same offset as in Converter, but in millivolts: O = 100 with R = 2000 gives 100. M1 and
    // M2 are then the largest magnitudes each source can reach, here 1000 + 100 = 1100.
    const int32_t t1 = static_cast<int32_t>(int64_t{A.DcOffsetMv} * A.InputRangeMv / 2000);
    const int32_t t2 = static_cast<int32_t>(int64_t{B.DcOffsetMv} * B.InputRangeMv / 2000);
    const int64_t M1 = A.InputRangeMv / 2 + std::abs(t1);
    const int64_t M2 = B.InputRangeMv / 2 + std::abs(t2);
    switch (code_) {
    case 1:
    case 2:
        // Wide enough for both extremes at once: two 2000 mV sources without offset give 2 x (1000
        // + 1000) = 4000 mV. The scale is the mean of the source scales weighted by M1 and M2, so
        // scales 1 and 2 give 1.5 here.
        header_.InputRangeMv = static_cast<uint32_t>(2 * (M1 + M2));
        header_.Scale = header_.InputRangeMv != 0
                            ? 2.0 * (M1 * A.Scale + M2 * B.Scale) / header_.InputRangeMv
                            : 1.0;
        header_.SampleBits = std::min(A.SampleBits, B.SampleBits);
        // The coarser of the two resolutions, made positive because a source may carry a negative
        // one.
        header_.Resolution = std::min(std::abs(A.Resolution), std::abs(B.Resolution));
        break;
    case 3:
    case 4:
        // At least 1 mV, so that the conversion back to codes has a divisor.
        header_.InputRangeMv = static_cast<uint32_t>(std::max<int64_t>(2 * M1 * M2 / 1000, 1));
        header_.Scale = 2.0 * (M1 * A.Scale * M2 * B.Scale / 1000.0) / header_.InputRangeMv;
        break;
    case 5:
    case 6:
        header_.SampleBits = 32;
        header_.Resolution = 0x10000;
        break;
    case 7:
        // In the routines window position k meets record sample j + k - shift_, so position shift_
        // falls on sample j itself. A negative pretrigger counts as 0, and one beyond the window
        // as window_.
        shift_ = std::clamp<int64_t>(B.PreTrigger, 0, window_);
        break;
    case 8:
        header_.SampleBits = A.SampleBits;
        header_.InputRangeMv = A.InputRangeMv;
        header_.Resolution = A.Resolution;
        shift_ = std::clamp<int64_t>(B.PreTrigger, 0, window_);
        break;
    default:
        break;
    }
    if (object_) {
        // The limits are half the range in volts, so 2000 mV gives -1 to 1.
        object_->put_Min(-(header_.InputRangeMv / 2000.0));
        object_->put_Max(header_.InputRangeMv / 2000.0);
        object_->put_ImpedCoupling(header_.InputFlags);
        object_->put_DateTime(header_.TriggerDateTime);
        object_->put_TrigConfig(header_.TriggerConfig);
        object_->put_Records(header_.RecordCount);
        object_->put_Scale(1.0);
        object_->put_Resolution(header_.Resolution);
        object_->put_SampleBits(header_.SampleBits);
        object_->put_Scale(header_.Scale);
        object_->put_MultiSampleCount(header_.MultiSampleCount);
    }
    if (lockedB)
        s2->Unlock(kLockShared);
    s1->Unlock(kLockShared);
    return true;
}

bool VTMathBuffer::CheckLayout() {
    IDirectVelotraceBuffer* s1 = First();
    IDirectVelotraceBuffer* s2 = Last();
    // Every way out without output leaves a record length of 0, so that the header describes no
    // samples, and a false result that makes Consume skip the routine.
    auto noOutput = [&] {
        header_.RecordLength = 0;
        header_.RecordCount = 1;
        return false;
    };
    VTBufferHeader A{}, B{};
    if (s1 == nullptr || !s1->LockAndReadHeader(&A, kLockShared, kInfinite))
        return noOutput();
    // Only the copied header is needed. The sources stay locked all the same, since Consume holds
    // its own shared locks around this call.
    s1->Unlock(kLockShared);
    if (!s2->LockAndReadHeader(&B, kLockShared, kInfinite))
        return noOutput();
    s2->Unlock(kLockShared);
    if (A.Data == nullptr || B.Data == nullptr || !object_)
        return noOutput();
    int64_t length = 0;
    if (code_ <= 4) {
        double start1 = 0, finish1 = 0, start2 = 0, finish2 = 0;
        LONGLONG size1 = 0, size2 = 0;
        IZarnBuffer* o1 = s1->BufferObject();
        IZarnBuffer* o2 = s2->BufferObject();
        if (o1 == nullptr || o2 == nullptr)
            return noOutput();
        o1->get_Start(&start1);
        o1->get_Finish(&finish1);
        o1->get_Size(&size1);
        o2->get_Start(&start2);
        o2->get_Finish(&finish2);
        o2->get_Size(&size2);
        // Both sizes are divisors just below.
        if (size1 == 0 || size2 == 0)
            return noOutput();
        // The period comes from the time range and the size: 1e-5 s over 1000 samples is 10000 ps.
        const int64_t p1 = RoundToInt64((finish1 - start1) * 1e12) / size1;
        const int64_t p2 = RoundToInt64((finish2 - start2) * 1e12) / size2;
        // The output covers the overlap at the coarser period. Sources from -1e-6 to 9e-6 s at
        // 10000 ps and from 0 to 2e-5 s at 20000 ps give 0 to 9e-6 s at 20000 ps, hence 450
        // samples. Sources that do not overlap give no output.
        const double start = std::max(start1, start2);
        const double finish = std::min(finish1, finish2);
        const int64_t period = std::max(p1, p2);
        if (finish <= start || period <= 0)
            return noOutput();
        header_.SamplePeriodPs = period;
        object_->put_Start(start);
        object_->put_Finish(finish);
        const double step = static_cast<double>(period) * 1e-12;
        length = static_cast<int64_t>((finish - start) / step + 0.5);
        // The number of periods before time zero: a start of -1e-6 s at 20000 ps gives 50. A start
        // after zero makes it negative.
        header_.PreTrigger = static_cast<int64_t>(-(start / step));
    } else if (code_ == 5) {
        // Each slope reads six samples from its own index on, so a record of 1000 gives 994
        // results and the last one reads samples 993 to 998. Three samples come off the pretrigger
        // because the fit lies around the middle of its six points.
        length = std::max<int64_t>(length1_ - 6, 0);
        header_.PreTrigger = A.PreTrigger - 3;
    } else {
        length = length1_;
        header_.PreTrigger = A.PreTrigger;
    }
    header_.RecordLength = length;
    LONG_PTR base = 0;
    // The size is set before the address is asked for, because the address must belong to a buffer
    // of the new size. The record count was already given to the object in SetupOutput, and the
    // routines write RecordCount x RecordLength values from here.
    if (FAILED(object_->put_Size(length)) || FAILED(object_->get_BaseData(&base)) || base == 0) {
        header_.Data = nullptr;
        return noOutput();
    }
    header_.Data = reinterpret_cast<int32_t*>(base);
    return true;
}

// ---- Operation routines

bool VTMathBuffer::Combine() {
    KindLock kind(kindMutex_);
    IDirectVelotraceBuffer* s1 = First();
    IDirectVelotraceBuffer* s2 = Last();
    if (!s1->Lock(kLockShared, kInfinite))
        return false;
    if (!s2->Lock(kLockShared, kInfinite)) {
        s1->Unlock(kLockShared);
        return false;
    }
    // These are references into the sources, not copies, so they may be used only while the shared
    // locks are held.
    const VTBufferHeader& A = s1->Header();
    const VTBufferHeader& B = s2->Header();
    const Converter u1of(A, false), u2of(B, false);
    const int64_t L1 = A.RecordLength, L2 = B.RecordLength;
    const int64_t period = header_.SamplePeriodPs;
    const int32_t resOut = header_.Resolution;
    double startSeconds = 0;
    object_->get_Start(&startSeconds);
    // Time runs in whole picoseconds so that repeated steps add no rounding error.
    const int64_t t0 = RoundToInt64(startSeconds * 1e12);
    int32_t* out = header_.Data;
    for (int32_t r = 0; r < header_.RecordCount; ++r) {
        // Each record starts again at the same time, since times are relative to the record.
        int64_t t = t0;
        for (int64_t i = 0; i < header_.RecordLength; ++i, t += period) {
            // Each source turns the common time into its own index, so different rates and starts
            // still line up: a step of 20000 ps moves two samples in a 10000 ps source and one in
            // a 20000 ps source. Each source also has its own record stride.
            const int64_t u1 = u1of(A.Data[r * L1 + s1->TimeToSampleIndex(t)]);
            const int64_t u2 = u2of(B.Data[r * L2 + s2->TimeToSampleIndex(t)]);
            int32_t v = 0;
            switch (code_) {
            case 1:
                v = ToCode(add(u1, u2));
                break;
            case 2:
                v = ToCode(add(u1, -u2));
                break;
            case 3:
                // Microvolts times microvolts must be divided by a million to be microvolts again,
                // and the divisor also turns the sign: 500000 x 500000 gives -250000.
                v = ToCode(mul(u1, u2) / -1000000);
                break;
            default:
                if (u2 == 0)
                    v = u1 > 0 ? resOut : (u1 < 0 ? -resOut : 0);
                else
                    v = ToCode(divide(mul(u1, -1000000), u2));
                break;
            }
            *out++ = v;
        }
    }
    s2->Unlock(kLockShared);
    s1->Unlock(kLockShared);
    return true;
}

bool VTMathBuffer::Derivative() {
    KindLock kind(kindMutex_);
    IDirectVelotraceBuffer* s1 = First();
    if (!s1->Lock(kLockShared, kInfinite))
        return false;
    const VTBufferHeader& A = s1->Header();
    const Converter uof(A, true);
    if (object_) {
        object_->put_Min(-(header_.InputRangeMv / 2000.0));
        object_->put_Max(header_.InputRangeMv / 2000.0);
        object_->put_Scale(1.0);
    }
    const int64_t period = A.SamplePeriodPs;
    int32_t* out = header_.Data;
    for (int32_t r = 0; r < header_.RecordCount; ++r) {
        const int32_t* record = A.Data + r * A.RecordLength;
        for (int64_t i = 0; i < header_.RecordLength; ++i) {
            int64_t su = 0, sxu = 0;
            for (int64_t x = 0; x < 6; ++x) {
                const int64_t u = uof(record[i + x]);
                su = add(su, u);
                sxu = add(sxu, mul(x, u));
            }
            // Least-squares slope over x = 0 to 5, where the sum of x is 15 and of x squared 55,
            // so the divisor is 6 x 55 - 15 x 15 = 105. For u = 10x, su is 150 and sxu 550, giving
            // (3300 - 2250) / 105 = 10 per sample. The next line turns this into microvolts per
            // microsecond: 10 at 10000 ps becomes 1000.
            const int64_t slope = add(mul(6, sxu), -mul(15, su)) / 105;
            *out++ = ToCode(divide(mul(slope, 1000000), period));
        }
    }
    s1->Unlock(kLockShared);
    return true;
}

bool VTMathBuffer::Integral() {
    KindLock kind(kindMutex_);
    if (object_) {
        object_->put_Min(-(header_.InputRangeMv / 2000.0));
        object_->put_Max(header_.InputRangeMv / 2000.0);
        object_->put_Scale(1.0);
    }
    IDirectVelotraceBuffer* s1 = First();
    if (!s1->Lock(kLockShared, kInfinite))
        return false;
    const VTBufferHeader& A = s1->Header();
    const Converter uof(A, true);
    const int64_t period = A.SamplePeriodPs;
    int32_t* out = header_.Data;
    for (int32_t r = 0; r < header_.RecordCount; ++r) {
        const int32_t* record = A.Data + r * A.RecordLength;
        // The sum starts afresh for each record, so no record carries the area of the one before.
        int64_t sum = 0;
        for (int64_t i = 0; i < header_.RecordLength; ++i) {
            // The sum is in microvolts times microseconds. Each term is cut to a whole number
            // before it is added: 250 at 10000 ps adds 2, not 2.5.
            sum = add(sum, mul(uof(record[i]), period) / 1000000);
            *out++ = ToCode(sum);
        }
    }
    s1->Unlock(kLockShared);
    return true;
}

bool VTMathBuffer::Correlation() {
    KindLock kind(kindMutex_);
    header_.InputRangeMv = 2000;
    if (object_) {
        object_->put_Min(-1.0);
        object_->put_Max(1.0);
        object_->put_Scale(1.0);
    }
    const int64_t W = window_;
    // Without samples or a window there is nothing to compare, and W is a divisor below.
    if (length1_ == 0 || W == 0)
        return false;
    IDirectVelotraceBuffer* s1 = First();
    IDirectVelotraceBuffer* s2 = Last();
    if (!s1->Lock(kLockShared, kInfinite))
        return false;
    if (!s2->Lock(kLockShared, kInfinite)) {
        s1->Unlock(kLockShared);
        return false;
    }
    const VTBufferHeader& A = s1->Header();
    const VTBufferHeader& B = s2->Header();
    const Converter xof(A, true), yof(B, true);
    std::vector<int64_t> y(static_cast<size_t>(W));
    int64_t sy = 0, syy = 0;
    // The window is the start of the second source's first record and serves for every record of
    // source 1, so its sums are formed once.
    for (int64_t k = 0; k < W; ++k) {
        y[static_cast<size_t>(k)] = yof(B.Data[k]);
        sy = add(sy, y[static_cast<size_t>(k)]);
        syy = add(syy, mul(y[static_cast<size_t>(k)], y[static_cast<size_t>(k)]));
    }
    const double w = static_cast<double>(W);
    // Mean of the squares minus the square of the mean. The products with w are formed in double
    // because they can be up to 1024 times larger than the integer sums.
    const double varY = (w * static_cast<double>(syy) - static_cast<double>(sy) * sy) / (w * w);
    const int64_t full = int64_t{header_.InputRangeMv} * 500;
    int32_t* out = header_.Data;
    for (int32_t r = 0; r < header_.RecordCount; ++r) {
        const int32_t* record = A.Data + r * A.RecordLength;
        for (int64_t j = 0; j < length1_; ++j) {
            int64_t sx = 0, sxx = 0, sxy = 0;
            for (int64_t k = 0; k < W; ++k) {
                const int64_t p = j + k - shift_;
                // Positions outside the record count as zeros: they add nothing to the sums, while
                // the divisor stays W. This keeps the output as long as the record.
                if (p < 0 || p >= A.RecordLength)
                    continue;
                const int64_t x = xof(record[p]);
                sx = add(sx, x);
                sxx = add(sxx, mul(x, x));
                sxy = add(sxy, mul(x, y[static_cast<size_t>(k)]));
            }
            const double varX =
                (w * static_cast<double>(sxx) - static_cast<double>(sx) * sx) / (w * w);
            int64_t c = 0;
            // A flat window has no variance and cannot be a divisor. Two flat windows count as
            // fully equal, a flat one against a varying one as unrelated. Otherwise c is the
            // coefficient times full, so 1000000 stands for a correlation of 1.
            if (varX * varY == 0) {
                c = varX == varY ? full : 0;
            } else {
                const double cov =
                    (w * static_cast<double>(sxy) - static_cast<double>(sx) * sy) / (w * w);
                c = static_cast<int64_t>(cov * static_cast<double>(full) / std::sqrt(varX * varY));
            }
            *out++ = ToCode(-c);
        }
    }
    s2->Unlock(kLockShared);
    s1->Unlock(kLockShared);
    return true;
}

bool VTMathBuffer::Convolution() {
    KindLock kind(kindMutex_);
    const int64_t W = window_;
    if (length1_ == 0 || W == 0)
        return false;
    IDirectVelotraceBuffer* s1 = First();
    IDirectVelotraceBuffer* s2 = Last();
    if (!s1->Lock(kLockShared, kInfinite))
        return false;
    if (!s2->Lock(kLockShared, kInfinite)) {
        s1->Unlock(kLockShared);
        return false;
    }
    const VTBufferHeader& A = s1->Header();
    const VTBufferHeader& B = s2->Header();
    // Two inverted sources cancel out, so the sign turns only when exactly one of them is
    // inverted.
    const bool negate = (A.Invert != 0) != (B.Invert != 0);
    int32_t* out = header_.Data;
    for (int32_t r = 0; r < header_.RecordCount; ++r) {
        const int32_t* record = A.Data + r * A.RecordLength;
        for (int64_t j = 0; j < length1_; ++j) {
            int64_t sum = 0;
            for (int64_t k = 0; k < W; ++k) {
                const int64_t p = j + k - shift_;
                if (p < 0 || p >= A.RecordLength)
                    continue;
                // The window is read backwards, which is what separates a convolution from the
                // plain sliding product in Correlation.
                sum = add(sum, mul(B.Data[W - 1 - k], record[p]));
            }
            // Dividing by the window source's resolution leaves the sum in codes of source 1,
            // whose range and resolution the output carries: code 16384 at resolution 32768
            // against code 1000 contributes 500.
            sum = divide(sum, B.Resolution);
            if (negate)
                sum = -sum;
            *out++ = static_cast<int32_t>(std::clamp<int64_t>(sum, -kHeld, kHeld));
        }
    }
    if (object_) {
        object_->put_Min(-(header_.InputRangeMv / 2000.0));
        object_->put_Max(header_.InputRangeMv / 2000.0);
        object_->put_Scale(1.0);
    }
    s2->Unlock(kLockShared);
    s1->Unlock(kLockShared);
    return true;
}
