// Transfers of captured data: record ranges into 32-bit samples, several records in a row,
// chunked reductions of long records, time stamps and the valid window of the records.
#include "platform/system/clock.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/direct_control.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Copies the bytes because p need not be aligned for T. T decides whether the sign is extended in
// the widening.
template <typename T> inline int64_t read(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return int64_t(v);
}

// Sums of D consecutive samples; D known at compile time lets the compiler unroll and
// vectorise the common factors.
template <typename T, uint32_t D>
int64_t sumGroups(const T* s, int64_t groups, int64_t offsetTimesD, int32_t* out) {
    for (int64_t g = 0; g < groups; ++g) {
        int32_t sum = 0; // at most 16 values of 16 bits
        for (uint32_t k = 0; k < D; ++k)
            sum += int32_t(s[g * D + k]);
        out[g] = static_cast<int32_t>(int64_t(sum) - offsetTimesD);
    }
    // Returns the number of samples used up, which is where convertAs goes on.
    return groups * D;
}

// n samples of type T less the offset into 32-bit values, reduced by decimation d (the sum of
// d consecutive values; a short last group scaled to d terms).
template <typename T>
void convertAs(const uint8_t* source, int64_t n, int32_t offset, uint32_t d, int32_t* out) {
    const T* s = reinterpret_cast<const T*>(source);
    // Narrowed to the sample type, so that the offset is taken in the same range as the samples it
    // is subtracted from.
    const int64_t off = int64_t(static_cast<T>(offset));
    if (d < 2) {
        const int32_t off32 = static_cast<int32_t>(off);
        for (int64_t i = 0; i < n; ++i)
            out[i] = static_cast<int32_t>(s[i]) - off32;
        return;
    }
    int64_t i = 0, o = 0;
    const int64_t groups = n / d;
    // 8- and 16-bit samples summed in 32 bits cannot overflow for these factors.
    if constexpr (sizeof(T) <= 2) {
        switch (d) {
        case 2:
            i = sumGroups<T, 2>(s, groups, off * 2, out);
            break;
        case 4:
            i = sumGroups<T, 4>(s, groups, off * 4, out);
            break;
        case 8:
            i = sumGroups<T, 8>(s, groups, off * 8, out);
            break;
        case 16:
            i = sumGroups<T, 16>(s, groups, off * 16, out);
            break;
        default:
            break;
        }
        // With n = 10 and d = 4, two groups use 8 samples, so i = 8, o = 2, and two samples remain
        // for the short group. For a factor without a case i is still 0 and the general loop does
        // all the groups.
        o = i / d;
    }
    for (; i + d <= n; i += d) {
        int64_t sum = 0;
        for (uint32_t k = 0; k < d; ++k)
            sum += int64_t(s[i + k]);
        out[o++] = static_cast<int32_t>(sum - off * d);
    }
    // Two samples 7 and 9 left over at d = 4 with offset 0 give 16 * 4 / 2 = 32, on the same scale
    // as a full group. Multiplying before dividing keeps the precision. The output therefore needs
    // n / d values rounded up.
    if (i < n) {
        const int64_t j = n - i;
        int64_t sum = 0;
        for (int64_t k = 0; k < j; ++k)
            sum += int64_t(s[i + k]) - off;
        out[o] = static_cast<int32_t>(sum * d / j);
    }
}

} // namespace

// n counts samples before the reduction. Any sample size other than 1 or 2 is read as signed
// 32-bit, whatever isUnsigned says.
int32_t IDirectVelotraceControl::convert(const uint8_t* source, int64_t n, int32_t* destination,
                                         bool isUnsigned) {
    committed_->Lock();
    const int32_t offset = committed_->Acquisition().SampleOffset;
    committed_->Unlock();
    const uint32_t d = committed_->Decimation();
    const uint32_t size = sampleSize_;
    // The limit is in bytes and applies without decimation: at 2 bytes a sample, 1,073,741,823
    // samples still pass.
    if (d < 2 && uint64_t(n) * size > 0x7FFFFFFFu) {
        ui_.PostMessageBox("Capture size cannot exceed " + std::to_string(n) + " samples");
        return VT_E_FAIL;
    }
    if (size == 1) {
        if (isUnsigned)
            convertAs<uint8_t>(source, n, offset, d, destination);
        else
            convertAs<int8_t>(source, n, offset, d, destination);
    } else if (size == 2) {
        if (isUnsigned)
            convertAs<uint16_t>(source, n, offset, d, destination);
        else
            convertAs<int16_t>(source, n, offset, d, destination);
    } else {
        convertAs<int32_t>(source, n, offset, d, destination);
    }
    return VT_S_OK;
}

// For samples the result is the byte offset of start within the buffer, or a negative value on
// failure; for time stamps it is the driver's status. Callers must test the sign before using it
// as an offset.
int32_t IDirectVelotraceControl::TransferBlock(uint32_t segment, uint32_t channel, int64_t start,
                                               int64_t length, void* buffer, bool timeStamps) {
    QXTRANSFERREQUEST request{};
    QXTRANSFERRESULT result{};
    if (timeStamps) {
        request.Channel = 1;
        request.Mode = 2;
        request.Segment = segment;
        request.StartAddress = 1;
    } else {
        request.Channel = static_cast<uint16_t>(channel);
        request.Mode = 0;
        request.Segment = segment;
        request.StartAddress = start;
    }
    request.Length = length;
    request.Buffer = buffer;
    request.Event = nullptr;
    const int32_t status =
        withDriverAccess([&] { return VTAcq().Transfer(handle_, &request, &result); });
    if (timeStamps || status < 0)
        return status;
    // The board may begin before the address asked for. With start -100, an actual start of -104
    // and 2-byte samples, the wanted data begins 8 bytes in. A negative offset would mean that the
    // first samples asked for are absent.
    const int64_t offset = (start - result.ActualStart) * int64_t(sampleSize_);
    if (offset < 0 || offset > std::numeric_limits<int32_t>::max())
        return VT_E_FAIL;
    return static_cast<int32_t>(offset);
}

int32_t IDirectVelotraceControl::GetData(uint32_t channel, int64_t start, int64_t length,
                                         uint32_t segment, int32_t* destination) {
    // An empty request succeeds before the channel or its buffer is looked at.
    if (length == 0)
        return VT_S_OK;
    if (channel < 1 || channel > buffers_.size() || length < 0)
        return VT_E_FAIL;
    TransferBuffer& b = buffers_[channel - 1];
    if (b.data == nullptr)
        return VT_E_FAIL;
    // The request and its tail must fit the channel's buffer.
    if (uint64_t(length + tail_) * sampleSize_ > b.bytes)
        return VT_E_FAIL;
    const int32_t offset = TransferBlock(segment, channel, start, length + tail_, b.data, false);
    // The earlier check covered the size of the request. This one covers the shift found by the
    // transfer: the wanted samples must still end inside the buffer.
    if (offset < 0 || uint64_t(offset) + uint64_t(length) * sampleSize_ > b.bytes)
        return VT_E_FAIL;
    committed_->Lock();
    // A positive sample offset selects the unsigned reading of 8- and 16-bit samples.
    const bool isUnsigned = committed_->Acquisition().SampleOffset > 0;
    committed_->Unlock();
    return convert(static_cast<const uint8_t*>(b.data) + offset, length, destination, isUnsigned);
}

// start and length count reduced values, and each record fills length places of the destination.
// An inactive channel returns success and leaves the destination as it was, so the caller cannot
// take VT_S_OK as proof of new data.
int32_t IDirectVelotraceControl::ReadRecords(uint32_t firstRecord, uint32_t channel,
                                             int32_t* destination, int64_t start, int64_t length,
                                             uint32_t count) {
    committed_->Lock();
    const uint32_t mode = committed_->Acquisition().Mode & 0xF;
    committed_->Unlock();
    if (!IsActiveChannel(channel, mode))
        return VT_S_OK;
    const uint32_t d = committed_->Decimation();
    int32_t result = VT_S_OK;
    for (uint32_t r = firstRecord; r < firstRecord + count; ++r) {
        // Looked at between records. After an abort the records already converted stay in the
        // destination although the call fails.
        if (request_.load() & kVTRequestAbort)
            return VT_E_FAIL;
        // Back to raw samples: with d = 4, start -100 and length 500 read 2000 samples from -400.
        result = GetData(channel, start * d, length * d, r, destination);
        if (result < 0)
            return result;
        destination += length;
    }
    return result;
}

// Fits a request into the valid window, which runs from -pre up to but not including valid - pre.
// Returns 0 when nothing changed, 1 when a value was adjusted and VT_E_FAIL when nothing can be
// read.
int32_t IDirectVelotraceControl::ClampRequest(int64_t& length, int64_t& start, int32_t& firstRecord,
                                              int32_t& recordCount) const {
    const int64_t valid = validLength_.load();
    const int64_t pre = triggerOffset_.load();
    const int64_t d = committed_->Decimation();
    const int32_t segments = int32_t(committed_->Acquisition().SegmentCount);
    const int64_t inLength = length, inStart = start;
    const int32_t inFirst = firstRecord, inCount = recordCount;
    // s and end are the starts of the first and last group of d. With d = 1, pre = 100 and valid =
    // 1000, a request of 2000 from -200 gives s = -100, end = 899 and l = 1000.
    int64_t s = std::min(std::max(start, -pre), valid - d - pre);
    const int64_t end = std::min(s + length - d, valid - d - pre);
    int64_t l = end - s + d;
    if (valid <= 0 || l <= 0 || segments < 1) {
        start = length = 0;
        firstRecord = 0;
        recordCount = 1;
        return VT_E_FAIL;
    }
    const int32_t first = std::clamp(firstRecord, 1, segments);
    // Records count from 1. With 10 segments, a request for 5 records from 8 ends at 10 and
    // becomes 3 records; at least one is returned.
    const int64_t last = std::min<int64_t>(int64_t(firstRecord) + recordCount - 1, segments);
    firstRecord = first;
    recordCount = int32_t(std::max<int64_t>(last - first + 1, 1));
    // The results are in reduced values, as ReadRecords expects, while the input is compared with
    // raw limits. With d = 2, start 100 and length 200 come back as 50 and 100, which counts as a
    // change.
    start = s / d;
    length = l / d;
    return (length != inLength || start != inStart || firstRecord != inFirst ||
            recordCount != inCount)
               ? 1
               : 0;
}

// Finds the window that the records have in common by asking the board for the range of each one.
// No buffer is given; the actual start and length in the result are what is used. A single deep
// record is left to QueryRecordWindow.
void IDirectVelotraceControl::UpdateTriggerOffsets() {
    committed_->Lock();
    const QXACQUISITIONCONFIG acq = committed_->Acquisition();
    committed_->Unlock();
    if (acq.SegmentCount <= 1 && deep_)
        return;
    int64_t pre = acq.SegmentSize - acq.Depth;
    int64_t end = acq.Depth;
    for (uint32_t r = 1; r <= acq.SegmentCount; ++r) {
        QXTRANSFERREQUEST request{};
        QXTRANSFERRESULT result{};
        request.Channel = 1;
        request.Segment = r;
        request.StartAddress = acq.Depth - acq.SegmentSize;
        request.Length = acq.SegmentSize + tail_;
        const int32_t status =
            withDriverAccess([&] { return VTAcq().Transfer(handle_, &request, &result); });
        if (status < 0) {
            showApiError(status);
            continuous_ = false;
            break;
        }
        // Keeps the shortest stretch before the trigger and the earliest end. With a segment size
        // of 1000 and a depth of 800, a record of 990 samples from -196 turns 200 and 800 into 196
        // and 794, so the valid length is 990.
        pre = std::min(pre, -result.ActualStart);
        end = std::min(end, result.ActualStart + result.ActualLength);
    }
    triggerOffset_ = pre;
    validLength_ = pre + end;
}

// The counterpart of UpdateTriggerOffsets for a single deep record: it takes the range of the
// given channel as it is, with no minimum over records. In other cases the stored window stays.
void IDirectVelotraceControl::QueryRecordWindow(uint32_t channel, uint32_t segment) {
    committed_->Lock();
    const QXACQUISITIONCONFIG acq = committed_->Acquisition();
    committed_->Unlock();
    if (!(acq.SegmentCount <= 1 && deep_))
        return;
    QXTRANSFERREQUEST request{};
    QXTRANSFERRESULT result{};
    request.Channel = static_cast<uint16_t>(channel);
    request.Segment = segment;
    request.StartAddress = acq.Depth - acq.SegmentSize;
    request.Length = acq.SegmentSize + tail_;
    const int32_t status =
        withDriverAccess([&] { return VTAcq().Transfer(handle_, &request, &result); });
    if (status < 0) {
        showApiError(status);
        continuous_ = false;
        return;
    }
    triggerOffset_ = -result.ActualStart;
    validLength_ = result.ActualLength;
}

// Narrows the range to what all segments of the channel hold, with end one past the last sample.
// It starts from the widest limits, so the first record sets both. On a driver error start and end
// are left half narrowed and must not be used.
int32_t IDirectVelotraceControl::GetCommonWindow(uint32_t channel, int64_t& start, int64_t& end) {
    start = std::numeric_limits<int64_t>::min();
    end = std::numeric_limits<int64_t>::max();
    const uint32_t segments = committed_->Acquisition().SegmentCount;
    const int64_t pre = triggerOffset_.load();
    for (uint32_t r = 1; r <= segments; ++r) {
        QXTRANSFERREQUEST request{};
        QXTRANSFERRESULT result{};
        request.Channel = static_cast<uint16_t>(channel);
        request.Segment = r;
        request.StartAddress = -pre;
        request.Length = validLength_.load() + tail_;
        const int32_t status =
            withDriverAccess([&] { return VTAcq().Transfer(handle_, &request, &result); });
        if (status < 0)
            return status;
        start = std::max(start, result.ActualStart);
        end = std::min(end, result.ActualStart + result.ActualLength);
    }
    // The board may begin before the address asked for, so the start is held to the common trigger
    // offset.
    start = std::max(start, -pre);
    return 1;
}

// With time stamps off this succeeds without writing. A failed transfer switches them off, so
// later calls take that path and do not ask the board again. The destination needs room for one
// stamp per segment.
int32_t IDirectVelotraceControl::TransferTimestamps(uint32_t count, int64_t* destination) {
    if (!timeStamps_.load())
        return VT_S_OK;
    if (count != committed_->Acquisition().SegmentCount)
        return VT_E_FAIL;
    if (TransferBlock(1, 1, 1, count, destination, true) < 0) {
        timeStamps_ = false;
        return VT_E_FAIL;
    }
    return VT_S_OK;
}

// Reduces a long record chunk by chunk, so the channel buffer need not hold all of it. Method 0
// writes the minimum and then the maximum of each group, other methods its first sample. The
// destination thus needs two values or one per group, a short last group included.
int32_t IDirectVelotraceControl::ReadDeep(uint32_t channel, int32_t* destination, uint32_t segment,
                                          uint32_t groupSize, int32_t method) {
    committed_->Lock();
    const uint32_t mode = committed_->Acquisition().Mode & 0xF;
    const int32_t offset = committed_->Acquisition().SampleOffset;
    committed_->Unlock();
    if (!IsActiveChannel(channel, mode))
        return VT_S_OK;
    TransferBuffer& b = buffers_[channel - 1];
    const uint32_t size = sampleSize_ == 0 ? 1 : sampleSize_;
    if (b.data == nullptr || groupSize == 0)
        return VT_E_FAIL;
    const uint32_t chunkBytes = std::min(b.bytes, settings_.DeepReadChunkBytes);
    if (chunkBytes <= 1024)
        return VT_E_FAIL;
    // Rounded down to whole groups so that no group is split between two transfers. With 65,536
    // bytes, 2-byte samples and groups of 100, (65,536 - 1024) / 2 / 100 = 322 groups, or 32,200
    // samples.
    const int64_t chunk = int64_t((chunkBytes - 1024) / size / groupSize) * groupSize;
    // A chunk of no samples would never finish; the chunk and its tail must fit the buffer.
    if (chunk <= 0 || uint64_t(chunk + tail_) * size > b.bytes)
        return VT_E_FAIL;
    const int64_t valid = validLength_.load();
    const int64_t pre = triggerOffset_.load();
    const int64_t chunks = (valid + chunk - 1) / chunk;
    const uint32_t t0 = zarn::sys::tickCount();
    bool shown = false;
    int32_t result = VT_S_OK;
    int64_t done = 0;
    for (int64_t i = 0; i < chunks && done < valid; ++i) {
        if (i > 0) {
            const uint64_t elapsed = uint32_t(zarn::sys::tickCount() - t0);
            // After the first chunk this estimates the time left: 300 ms with 9 chunks to go gives
            // 2700 ms to compare with AbortDelayMs. Once shown, the progress stays up, and its
            // callback sets off the abort that the loop looks for.
            if (!shown && uint64_t(chunks - i) * elapsed > settings_.AbortDelayMs)
                shown = true;
            if (shown)
                ui_.ShowProgress(uint32_t(done * 100 / valid), [this] { RequestAbort(); });
        }
        if (request_.load() & kVTRequestAbort) {
            result = VT_E_FAIL;
            break;
        }
        const int64_t n = std::min(chunk, valid - done);
        // Addresses are relative to the trigger, so the first chunk begins at -pre.
        const int32_t at = TransferBlock(segment, channel, -pre + done, n + tail_, b.data, false);
        if (at < 0 || uint64_t(at) + uint64_t(n) * size > b.bytes) {
            result = VT_E_FAIL;
            break;
        }
        const uint8_t* src = static_cast<const uint8_t*>(b.data) + at;
        done += n;
        for (int64_t g = 0; g < n; g += groupSize) {
            if (request_.load() & kVTRequestAbort) {
                result = VT_E_FAIL;
                break;
            }
            // Shorter than groupSize in the last group of the record alone, since the chunks
            // before it hold whole groups.
            const int64_t m = std::min<int64_t>(groupSize, n - g);
            auto sample = [&](int64_t k) -> int64_t {
                const uint8_t* p = src + (g + k) * size;
                return size == 1   ? read<uint8_t>(p)
                       : size == 4 ? read<int32_t>(p)
                                   : read<int16_t>(p);
            };
            if (method == 0) {
                int64_t lo = sample(0), hi = lo;
                for (int64_t k = 1; k < m; ++k) {
                    const int64_t v = sample(k);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                *destination++ = int32_t(lo - offset);
                *destination++ = int32_t(hi - offset);
            } else {
                *destination++ = int32_t(sample(0) - offset);
            }
        }
        // The abort inside the group loop leaves just that loop; this ends the chunk loop too, so
        // that the progress is hidden before the return.
        if (result < 0)
            break;
    }
    ui_.HideProgress();
    return result;
}
