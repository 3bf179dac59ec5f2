// Multi-segment transfers: samples of several segments (and boards) at once, their time
// stamps, and the cutting of such a buffer into a channel x segment x sample array.

#include "sdk/common/sdk_common.h"
#include "sdk/qxml/commands.h"
#include "sdk/qxml/memory_fit.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>

namespace qxml {

namespace {

using namespace qxdrv;

constexpr uint32_t kTransferAllChannelsOfBoard = 64;
constexpr uint32_t kTransferTimeStampsEx = 128;
// Distance between time-stamp records in the buffer; the tick count is read from the first 8 bytes
// of each.
constexpr int64_t kTimeStampRecordBytes = 32;

// The class of the samples array; its element size is the bytes the transfer writes per
// sample, so the array and the buffer size sent agree.
struct SampleClass {
    mxClassID id;
    int64_t bytes;
};

// A sample size of 1 gives uint8 and 4 gives int32; every other value, 2 included, is treated as
// int16.
SampleClass classOfSampleSize(uint32_t sampleSize) {
    if (sampleSize == 1)
        return {mxUINT8_CLASS, 1};
    if (sampleSize == 4)
        return {mxINT32_CLASS, 4};
    return {mxINT16_CLASS, 2};
}

} // namespace

// Sizes one array from the committed configuration, then lets the driver write the samples
// straight into it: in one call for a single channel, or in one call per board when Channel is 0.
// The system must have a committed configuration before this runs, because sample size and mode
// are taken from there.
void transferEx(Call& call) {
    call.requireExactly(3);
    const mxArray* s = call.input(3);
    if (s == nullptr || !mxIsStruct(s))
        raise("Second parameter is not a structure");
    if (mxGetNumberOfElements(s) != 1)
        raise("Second parameter cannot be an array of structures");
    // A field without a value reads as 0. For Channel that means all channels and for Start the
    // offset 0, while StartSegment, SegmentCount and Length are then refused by the check below.
    const uint16_t channel = saturate<uint16_t>(numericField(s, 0, "Channel").value_or(0));
    const uint32_t startSegment =
        saturate<uint32_t>(numericField(s, 0, "StartSegment").value_or(0));
    const uint32_t segmentCount =
        saturate<uint32_t>(numericField(s, 0, "SegmentCount").value_or(0));
    const int64_t start = saturate<int64_t>(numericField(s, 0, "Start").value_or(0));
    const int64_t length = saturate<int64_t>(numericField(s, 0, "Length").value_or(0));
    if (startSegment == 0 || segmentCount == 0 || length <= 0)
        raise("StartSegment, SegmentCount and Length must be greater then 0");

    const uint32_t handle = call.handle();
    QXACQUISITIONCONFIG acq;
    QXSYSTEMINFO info;
    int32_t status = zarn::sdk::readAcquisition(handle, QX_CONFIG_COMMITTED, acq);
    if (status >= 0)
        status = zarn::sdk::readSystemInfo(handle, info);
    if (status < 0) {
        call.setStatus(status);
        return;
    }
    // One channel, or every channel the boards use in the committed mode.
    const uint32_t channelsPerBoard = acq.Mode & 0xF;
    // With 2 boards and a mode whose low four bits are 2, Channel 0 gives 4 channels; any other
    // Channel gives 1.
    const uint32_t channelCount = channel != 0 ? 1 : info.BoardCount * channelsPerBoard;
    // The flag is sent only when a board delivers more than one channel; a board with a single
    // channel is read with mode 0.
    const uint32_t mode = channel == 0 && channelsPerBoard > 1 ? kTransferAllChannelsOfBoard : 0;
    const SampleClass sampleClass = classOfSampleSize(acq.SampleSize);

    int64_t records = 0, samples = 0, bytes = 0;
    // The products are built step by step in 64 bits, so that an oversized request ends with the
    // out-of-memory status instead of a wrapped, too small buffer.
    if (__builtin_mul_overflow(int64_t{channelCount}, int64_t{segmentCount}, &records) ||
        __builtin_mul_overflow(records, length, &samples) ||
        !fitsInMemory(samples, sampleClass.bytes, bytes)) {
        call.setStatus(kErrOutOfMemory);
        return;
    }
    // One row, channels one after another. extractEx checks the length of its input strictly only
    // for this one-row shape.
    mxArray* data = mxCreateNumericMatrix(1, static_cast<mwSize>(samples), sampleClass.id, mxREAL);
    auto* buffer = static_cast<uint8_t*>(mxGetData(data));

    QXTRANSFERREQUESTEX request{};
    request.Mode = mode;
    request.StartSegment = startSegment;
    request.SegmentCount = segmentCount;
    request.Start = start;
    request.Length = length;
    QXTRANSFERRESULTEX result{};
    if (channel != 0) {
        request.Channel = channel;
        request.Buffer = buffer;
        request.BufferBytes = bytes;
        status = QxTransferEx(handle, &request, &result);
    } else {
        // Each board fills its own share of the array, in board order.
        const int64_t share = info.BoardCount != 0 ? bytes / info.BoardCount : 0;
        // Channel numbers run on across boards: with 8 channels on 2 boards, board 0 is asked from
        // channel 1 and board 1 from channel 5. The share above divides without remainder, as
        // channelCount is a multiple of BoardCount here.
        const uint32_t boardChannels =
            info.BoardCount != 0 ? info.ChannelCount / info.BoardCount : 0;
        status = kSuccess;
        // The first failing board ends the loop and its status is the one reported. On success,
        // result holds what the last board returned.
        for (uint32_t board = 0; board < info.BoardCount && status >= 0; ++board) {
            request.Channel = static_cast<uint16_t>(board * boardChannels + 1);
            request.Buffer = buffer + board * share;
            request.BufferBytes = share;
            status = QxTransferEx(handle, &request, &result);
        }
    }
    call.setStatus(status);
    call.setOutput(2, data);
    // ChannelCount and DataFormat are two of the fields extractEx reads from its structure; the
    // caller adds SegmentCount and Length. They are set only after a successful transfer.
    StructOut out(1, {"ChannelCount", "DataFormat"});
    if (status >= 0) {
        out.set(0, "ChannelCount", channelCount);
        out.set(0, "DataFormat", result.DataFormat);
    }
    call.setOutput(3, out.release());
}

// Reads the raw records into a temporary byte buffer and turns the tick count of each into a
// double, scaled by the frequency the driver reports.
void transferTimeStampsEx(Call& call) {
    call.requireExactly(4);
    const uint32_t handle = call.handle();
    const uint32_t startSegment = saturate<uint32_t>(firstValue(call.input(3)));
    const uint32_t count = saturate<uint32_t>(firstValue(call.input(4)));
    int64_t bytes = 0;
    std::vector<uint8_t> records;
    // Minus 1 marks both ways of failing, a size that does not fit and a refused allocation.
    // Catching the exception here gives the caller a status, where mexFunction would raise an
    // error.
    if (fitsInMemory(count, kTimeStampRecordBytes, bytes)) {
        try {
            records.resize(static_cast<size_t>(bytes));
        } catch (const std::bad_alloc&) {
            bytes = -1;
        }
    } else {
        bytes = -1;
    }
    if (bytes < 0) {
        call.setStatus(kErrOutOfMemory);
        return;
    }
    QXTRANSFERREQUESTEX request{};
    request.Channel = 1;
    request.Mode = kTransferTimeStampsEx;
    request.StartSegment = startSegment;
    request.SegmentCount = count;
    request.Start = 0;
    request.Length = kTimeStampRecordBytes;
    request.Buffer = records.data();
    request.BufferBytes = static_cast<int64_t>(records.size());
    QXTRANSFERRESULTEX result{};
    int32_t status = QxTransferEx(handle, &request, &result);
    // Created before the status is known, so output 2 has one element per requested segment in any
    // case. The elements stay 0 if a driver call fails or the frequency is 0.
    mxArray* stamps = mxCreateDoubleMatrix(1, count, mxREAL);
    if (status >= 0) {
        int64_t frequency = 0;
        status = QxGet(handle, QX_GET_DRIVER_PARAM, 10, &frequency);
        if (status >= 0 && frequency != 0) {
            double* out = mxGetPr(stamps);
            for (uint32_t i = 0; i < count; ++i) {
                int64_t ticks = 0;
                std::memcpy(&ticks, records.data() + i * kTimeStampRecordBytes, sizeof ticks);
                // 5000 ticks at a frequency of 10,000,000 give 500, which is microseconds if the
                // frequency is in ticks per second.
                out[i] = static_cast<double>(ticks) * 1e6 / static_cast<double>(frequency);
            }
        }
    }
    call.setStatus(status);
    call.setOutput(2, stamps);
}

// Rearranges a flat sample buffer into a three-dimensional array of the same class, without
// calling the driver.
void extractEx(Call& call) {
    call.requireExactly(4);
    // Input 2 is the handle, unused here: the data come from an earlier transfer.
    const mxArray* data = call.input(3);
    const mxArray* s = call.input(4);
    if (s == nullptr || !mxIsStruct(s))
        raise("Third parameter is not a structure");
    const uint32_t channels = saturate<uint32_t>(numericField(s, 0, "ChannelCount").value_or(0));
    const uint32_t segments = saturate<uint32_t>(numericField(s, 0, "SegmentCount").value_or(0));
    const uint32_t format = saturate<uint32_t>(numericField(s, 0, "DataFormat").value_or(0));
    // Held in 64 bits so that length * channels below is computed in 64 bits as well.
    const uint64_t length = saturate<uint32_t>(numericField(s, 0, "Length").value_or(0));
    if (channels == 0)
        raise("QxMl_ExtractEx: Channel count cannot be 0");
    if (segments == 0)
        raise("QxMl_ExtractEx: Segment count cannot be 0");
    if (format == 0)
        raise("QxMl_ExtractEx: Data format count cannot be 0");
    if (length == 0)
        raise("QxMl_ExtractEx: Length cannot be 0");
    if (!(mxIsNumeric(data) || mxIsLogical(data)) || mxIsComplex(data))
        raise("QxMl_ExtractEx: Incoming buffer is too small");
    // Each factor is below 2^32, so the product of two fits; a third may not.
    uint64_t needed = 0;
    // The capped value is above INT64_MAX, so the size test further down turns it into the
    // out-of-memory status.
    if (__builtin_mul_overflow(length * channels, uint64_t{segments}, &needed))
        needed = UINT64_MAX;
    const uint64_t given = mxGetNumberOfElements(data);
    // Only a one-row input is refused for being short. If 100 elements are needed, a 1 x 90 input
    // raises the error, while a 90 x 1 input passes and the last 10 samples stay 0.
    if (mxGetNumberOfDimensions(data) == 2 && mxGetM(data) == 1 && given < needed)
        raise("QxMl_ExtractEx: Incoming buffer is too small");

    int64_t bytes = 0;
    // The comparison with INT64_MAX has to come first, as the cast would otherwise turn a large
    // count negative.
    if (needed > INT64_MAX || !fitsInMemory(static_cast<int64_t>(needed),
                                            static_cast<int64_t>(mxGetElementSize(data)), bytes)) {
        call.setStatus(kErrOutOfMemory);
        call.setOutput(2, mxCreateDoubleMatrix(0, 0, mxREAL));
        return;
    }
    const mwSize dims[3] = {channels, segments, static_cast<mwSize>(length)};
    mxArray* out = mxCreateNumericArray(3, dims, mxGetClassID(data), mxREAL);
    // The input holds each channel's segments one after another, samples in order; what the
    // input lacks stays 0.
    const size_t element = mxGetElementSize(data);
    const auto* from = static_cast<const uint8_t*>(mxGetData(data));
    auto* to = static_cast<uint8_t*>(mxGetData(out));
    for (uint64_t c = 0; c < channels; ++c)
        for (uint64_t g = 0; g < segments; ++g)
            for (uint64_t k = 0; k < length; ++k) {
                const uint64_t source = (c * segments + g) * length + k;
                if (source >= given)
                    continue;
                // The first dimension varies fastest in storage, hence the channel has stride 1.
                // With 2 channels, 3 segments and 4 samples, channel 1, segment 0, sample 2 moves
                // from element 14 to element 13, counted from 0.
                const uint64_t target = c + channels * (g + segments * k);
                // Copying whole elements as bytes serves every class without a conversion.
                std::memcpy(to + target * element, from + source * element, element);
            }
    call.setOutput(2, out);
}

} // namespace qxml
