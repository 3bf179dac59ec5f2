// Samples, time stamps and advanced multiple-record data.

#include "platform/system/memory_probe.h"
#include "sdk/common/sdk_common.h"
#include "sdk/qxlv/QxLv.h"
#include "sdk/qxlv/lv_support.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

using namespace qxlv;

namespace {

// Moves captured samples and time stamps from the driver into arrays of the caller, and takes
// apart raw multiple-record data without needing a system handle. The typed exports are thin
// fronts for two templates, one for a single segment and one for many segments and all channels.
// Before the driver or parser writes into a caller's array, the byte count is worked out and the
// memory probed. Tick counts are turned into microseconds with a frequency from the driver or, in
// the parser, from the caller. Advanced data takes three steps: ask for the size, fetch the raw
// bytes, then parse them.
constexpr uint32_t kTransferTimeStamps = 2;
// Modes of the extended transfer, a numbering separate from kTransferTimeStamps, which belongs to
// the plain one.
constexpr uint32_t kTransferExAllChannels = 64;
constexpr uint32_t kTransferExTimeStamps = 128;
// Bytes per segment in an extended time stamp transfer; QxLv_TransferTmbEx reads just the first
// eight of them.
constexpr int64_t kTimeStampRecordBytes = 32;
constexpr int32_t kParamTickFrequency = 10;
constexpr uint32_t kExpertAdvancedMultipleRecord = 9;
// Additional samples of room in the parser's temporary buffer, for records whose data begins
// before the requested start.
constexpr int64_t kParseMargin = 64;
// Byte position of the 32-bit sample size within the raw buffer's header.
constexpr size_t kRawSampleSizeOffset = 36;

#pragma pack(push, 1)
// The argument block of the expert call, used in both directions. Packing removes any padding and
// the assertions pin the layout: four 32-bit words, then an 8-byte pointer and two 64-bit values,
// 16 + 24 = 40 bytes. A build with 4-byte pointers stops at the assertions.
struct AdvMulRecCall {
    uint32_t Size; // 40
    uint32_t Function;
    uint32_t FirstRecord;
    uint32_t LastRecord;
    void* Buffer;
    int64_t BufferSize;
    int64_t Answer; // the size needed, or the size delivered
};
#pragma pack(pop)
static_assert(sizeof(AdvMulRecCall) == 40);
static_assert(offsetof(AdvMulRecCall, Buffer) == 16);
static_assert(offsetof(AdvMulRecCall, Answer) == 32);

// The system's information: the table's copy, else the API's answer.
int32_t systemInfo(uint32_t h, QXSYSTEMINFO& info) {
    // A system found in the table is answered without a driver call.
    if (const auto known = SystemTable::instance().find(h)) {
        info = *known;
        return kOk;
    }
    return zarn::sdk::readSystemInfo(h, info);
}

// Returns 1.0 when the frequency cannot be read, so that a caller who divides before looking at
// the status still has a usable divisor. The status tells the two cases apart.
double tickFrequency(uint32_t h, int32_t& status) {
    int64_t ticks = 0;
    status = QxGet(h, QX_GET_DRIVER_PARAM, kParamTickFrequency, &ticks);
    return status < 0 ? 1.0 : static_cast<double>(ticks);
}

// Reads one segment of one channel. The element type only shapes the pointer; the size check goes
// by what the driver will write.
template <typename Sample>
int32_t transfer(uint32_t h, uint16_t channel, uint32_t mode, uint32_t segment, double start,
                 double length, Sample* buffer, double* actualStart, double* actualLength) {
    if (const int32_t checked = checkOutputs({out(actualStart), out(actualLength)}); checked < 0)
        return checked;
    QXSYSTEMINFO info{};
    if (const int32_t described = systemInfo(h, info); described < 0)
        return described;
    const int64_t samples = toInt64(length);
    // Time stamps take 8 bytes each whatever the sample size of the board is.
    const int64_t sampleBytes = mode == kTransferTimeStamps ? 8 : info.SampleSize;
    const int64_t needed = bytesFor({samples, sampleBytes});
    // For 1000 samples of 2 bytes, 2000 bytes must be writable, even when the caller came through
    // the 8-bit export. A length of zero needs no buffer and skips the probe.
    if (needed > 0 && !zarn::sys::isWritable(buffer, static_cast<size_t>(needed)))
        return kNotWritable;
    QXTRANSFERREQUEST request{};
    request.Channel = channel;
    request.Mode = mode;
    request.Segment = segment;
    request.StartAddress = toInt64(start);
    request.Length = samples;
    request.Buffer = buffer;
    QXTRANSFERRESULT result{};
    const int32_t status = QxTransfer(h, &request, &result);
    // The actual start and length are written only after success; after a failure the caller's
    // variables keep their contents.
    if (status >= 0) {
        *actualStart = static_cast<double>(result.ActualStart);
        *actualLength = static_cast<double>(result.ActualLength);
    }
    return status;
}

// Reads a run of segments. Channel 0 stands for all channels and is split into one request per
// board, while any other channel number is a single request over the whole array.
template <typename Sample>
int32_t transferEx(uint32_t h, uint16_t channel, uint32_t startSegment, uint32_t segmentCount,
                   double start, double length, Sample* buffer, double bufferLength,
                   uint32_t* dataFormat, uint32_t* channelCount) {
    if (const int32_t checked = checkOutputs({out(dataFormat), out(channelCount)}); checked < 0)
        return checked;
    QXSYSTEMINFO info{};
    if (const int32_t described = zarn::sdk::readSystemInfo(h, info); described < 0)
        return described;
    QXACQUISITIONCONFIG acq{};
    if (const int32_t read = zarn::sdk::readAcquisition(h, QX_CONFIG_PENDING, acq); read < 0)
        return read;

    // The low four bits of the mode serve as the number of active channels per board. A mode of 2
    // on two boards gives 2 * 2 = 4 channels.
    const uint32_t perBoard = acq.Mode & 0xF;
    uint32_t mode = 0;
    uint32_t channels = 1;
    if (channel == 0) {
        // Besides rejecting a system without boards, this protects the divisions by the board
        // count further down.
        if (info.BoardCount == 0)
            return kNotApplicable;
        mode = perBoard > 1 ? kTransferExAllChannels : 0;
        channels = info.BoardCount * perBoard;
    }
    *channelCount = channels;

    // The caller's array holds bufferLength elements; the driver writes SampleSize bytes per
    // sample, so no request may claim more bytes than the array has.
    const int64_t elementBytes =
        std::min<int64_t>(static_cast<int64_t>(sizeof(Sample)), info.SampleSize);
    // The smaller of element size and sample size is counted per element. An int32_t array for
    // 2-byte samples is credited with 2 bytes per element, a uint8_t array with 1. The channel
    // count has already been handed out, so a caller refused below can use it to size his array.
    const int64_t bufferBytes = bytesFor({toInt64(bufferLength), elementBytes});
    const int64_t samples = toInt64(length);
    const int64_t needed = bytesFor({info.SampleSize, samples, segmentCount, channels});
    // Four channels, 10 segments and 1000 samples of 2 bytes need 80000 bytes, so an int16_t array
    // must have at least 40000 elements.
    if (bufferBytes < needed)
        return kNotWritable;
    // The whole credited size is probed, not just the needed part, because the driver is told it
    // may use all of it.
    if (bufferBytes > 0 && !zarn::sys::isWritable(buffer, static_cast<size_t>(bufferBytes)))
        return kNotWritable;

    // These fields are the same for every board; the loop below alters only channel, buffer and
    // buffer size between requests.
    QXTRANSFERREQUESTEX request{};
    request.Mode = mode;
    request.StartSegment = startSegment;
    request.SegmentCount = segmentCount;
    request.Start = toInt64(start);
    request.Length = samples;
    if (channel != 0) {
        request.Channel = channel;
        request.Buffer = buffer;
        request.BufferBytes = bufferBytes;
        QXTRANSFERRESULTEX result{};
        const int32_t status = QxTransferEx(h, &request, &result);
        if (status >= 0)
            *dataFormat = result.DataFormat;
        return status;
    }
    // One request per board, each into its own share of the array.
    const int64_t share = bufferBytes / info.BoardCount;
    int32_t status = kOk;
    // Boards are served in order and the first failure ends the call, with the shares of earlier
    // boards already filled. The data format reported is that of the last board that succeeded.
    for (uint32_t board = 0; board < info.BoardCount; ++board) {
        // The first channel of each board, counted from 1: four channels on two boards give
        // channels 1 and 3.
        request.Channel = static_cast<uint16_t>(board * (info.ChannelCount / info.BoardCount) + 1);
        // The offset is in bytes, hence the cast. With 80000 bytes and two boards, the second
        // board's data begins at byte 40000.
        request.Buffer = reinterpret_cast<uint8_t*>(buffer) + board * share;
        request.BufferBytes = share;
        QXTRANSFERRESULTEX result{};
        status = QxTransferEx(h, &request, &result);
        if (status < 0)
            return status;
        *dataFormat = result.DataFormat;
    }
    return status;
}

// Serves both the size question and the data fetch; a null buffer with size 0 asks for the size.
// The block's Answer field is the result in either case.
int32_t advancedMultipleRecord(uint32_t h, uint32_t first, uint32_t count, void* buffer,
                               int64_t bufferSize, double* size) {
    AdvMulRecCall call{};
    call.Size = sizeof call;
    call.Function = kExpertAdvancedMultipleRecord;
    call.FirstRecord = first;
    // The driver takes an inclusive range: first 10 and count 5 end at record 14.
    call.LastRecord = first + count - 1;
    call.Buffer = buffer;
    call.BufferSize = bufferSize;
    // The call writes its answer into the same block it was given, so the block has to stay alive
    // and be read only afterwards.
    const int32_t status = QxExpertCall(h, &call);
    *size = status < 0 ? 0.0 : static_cast<double>(call.Answer);
    return status;
}

} // namespace

extern "C" {

// The three plain exports differ only in the buffer type they pass on.
int32_t QxLv_Transfer8(uint32_t h, uint16_t channel, uint32_t mode, uint32_t segment, double start,
                       double length, uint8_t* buffer, double* actualStart, double* actualLength) {
    return transfer(h, channel, mode, segment, start, length, buffer, actualStart, actualLength);
}

int32_t QxLv_Transfer16(uint32_t h, uint16_t channel, uint32_t mode, uint32_t segment, double start,
                        double length, int16_t* buffer, double* actualStart, double* actualLength) {
    return transfer(h, channel, mode, segment, start, length, buffer, actualStart, actualLength);
}

int32_t QxLv_Transfer32(uint32_t h, uint16_t channel, uint32_t mode, uint32_t segment, double start,
                        double length, int32_t* buffer, double* actualStart, double* actualLength) {
    return transfer(h, channel, mode, segment, start, length, buffer, actualStart, actualLength);
}

// In the extended exports the element type does matter: bufferLength counts elements, and their
// width enters the byte limit.
int32_t QxLv_Transfer8Ex(uint32_t h, uint16_t channel, uint32_t startSegment, uint32_t segmentCount,
                         double start, double length, uint8_t* buffer, double bufferLength,
                         uint32_t* dataFormat, uint32_t* channelCount) {
    return transferEx(h, channel, startSegment, segmentCount, start, length, buffer, bufferLength,
                      dataFormat, channelCount);
}

int32_t QxLv_Transfer16Ex(uint32_t h, uint16_t channel, uint32_t startSegment,
                          uint32_t segmentCount, double start, double length, int16_t* buffer,
                          double bufferLength, uint32_t* dataFormat, uint32_t* channelCount) {
    return transferEx(h, channel, startSegment, segmentCount, start, length, buffer, bufferLength,
                      dataFormat, channelCount);
}

int32_t QxLv_Transfer32Ex(uint32_t h, uint16_t channel, uint32_t startSegment,
                          uint32_t segmentCount, double start, double length, int32_t* buffer,
                          double bufferLength, uint32_t* dataFormat, uint32_t* channelCount) {
    return transferEx(h, channel, startSegment, segmentCount, start, length, buffer, bufferLength,
                      dataFormat, channelCount);
}

// The caller's array of doubles first receives raw 64-bit ticks and is then converted in place,
// which works because both types take 8 bytes.
int32_t QxLv_TransferTmb(uint32_t h, uint32_t segment, double count, double* values,
                         double* tickFrequencyOut) {
    // A negative count becomes zero, so the probe is skipped and the loop below does not run.
    const int64_t n = std::max<int64_t>(toInt64(count), 0);
    if (const int32_t checked = checkOutputs({out(tickFrequencyOut)}); checked < 0)
        return checked;
    if (n > 0 && !zarn::sys::isWritable(values, static_cast<size_t>(bytesFor({n, 8}))))
        return kNotWritable;
    QXTRANSFERREQUEST request{};
    request.Channel = 1;
    request.Mode = kTransferTimeStamps;
    request.Segment = segment;
    request.StartAddress = 1;
    request.Length = n;
    request.Buffer = values;
    QXTRANSFERRESULT result{};
    const int32_t transferred = QxTransfer(h, &request, &result);
    if (transferred < 0)
        return transferred;
    int32_t status = kOk;
    // If the frequency is missing, the conversion goes on with 1.0 and the negative status is
    // returned; the values are then not microseconds.
    const double frequency = tickFrequency(h, status);
    *tickFrequencyOut = frequency;
    // Each value holds a tick count after the transfer; it becomes microseconds in place.
    for (int64_t i = 0; i < n; ++i) {
        int64_t ticks = 0;
        // Copying the bytes reads the integer out of storage typed as double without breaking the
        // aliasing rules. At 10 MHz, 25 ticks become 25 * 0.1 = 2.5 microseconds.
        std::memcpy(&ticks, &values[i], sizeof ticks);
        values[i] = static_cast<double>(ticks) * (1e6 / frequency);
    }
    return status;
}

// Goes through a temporary buffer, as the driver delivers 32-byte records where the caller wants
// one double per segment. The caller's array is written only after both driver calls have
// succeeded.
int32_t QxLv_TransferTmbEx(uint32_t h, uint32_t startSegment, uint32_t count, double* values) {
    if (count > 0 && !zarn::sys::isWritable(values, size_t{count} * sizeof(double)))
        return kNotWritable;
    const int64_t bytes = int64_t{count} * kTimeStampRecordBytes;
    // The buffer starts zeroed, so a record the driver does not fill yields a stamp of 0.
    // Allocation failure comes back as a null pointer instead of an exception leaving a C
    // interface.
    std::unique_ptr<uint8_t[]> records(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]());
    if (!records)
        return qxdrv::kErrOutOfMemory;
    QXTRANSFERREQUESTEX request{};
    request.Channel = 1;
    request.Mode = kTransferExTimeStamps;
    request.StartSegment = startSegment;
    request.SegmentCount = count;
    request.Start = 0;
    request.Length = kTimeStampRecordBytes;
    request.Buffer = records.get();
    request.BufferBytes = bytes;
    QXTRANSFERRESULTEX result{};
    int32_t status = QxTransferEx(h, &request, &result);
    if (status < 0)
        return status;
    const double frequency = tickFrequency(h, status);
    if (status < 0)
        return status;
    for (uint32_t i = 0; i < count; ++i) {
        int64_t ticks = 0;
        // The ticks are the first 8 bytes of each record; for segment index 2 they begin at byte
        // 64.
        std::memcpy(&ticks, records.get() + i * kTimeStampRecordBytes, sizeof ticks);
        values[i] = static_cast<double>(ticks) * 1e6 / frequency;
    }
    return status;
}

int32_t QxLv_GetAdvMulRecBufferSize(uint32_t h, uint32_t firstRecord, uint32_t recordCount,
                                    double* size) {
    // Only a system found in the table can be refused by board type, with 13 to 17 accepted. A
    // handle the table does not know goes on to the driver, which then decides.
    if (const auto info = SystemTable::instance().find(h);
        info && (info->BoardType < 13 || info->BoardType > 17))
        return kNotApplicable;
    if (const int32_t checked = checkOutputs({out(size)}); checked < 0)
        return checked;
    return advancedMultipleRecord(h, firstRecord, recordCount, nullptr, 0, size);
}

int32_t QxLv_GetAdvMulRecData(uint32_t h, uint32_t firstRecord, uint32_t recordCount, void* buffer,
                              double* size) {
    if (const int32_t checked = checkOutputs({out(size)}); checked < 0)
        return checked;
    // The size works both ways: on entry it holds the bytes the buffer has, on return the bytes
    // delivered, or 0 after a failure. It must be set again before each call.
    const int64_t bytes = toInt64(*size);
    if (bytes > 0 && !zarn::sys::isWritable(buffer, static_cast<size_t>(bytes)))
        return kNotWritable;
    return advancedMultipleRecord(h, firstRecord, recordCount, buffer, bytes, size);
}

// Extracts one channel of consecutive records into equal slots of the output, each as long as the
// requested length. The reported actual start and length are those of the last record parsed.
int32_t QxLv_ParseAdvMulRecData(const void* raw, double rawSize, uint16_t channel,
                                uint32_t firstRecord, uint32_t recordCount, double start,
                                double length, void* outBuffer, double* actualStartOut,
                                double* actualLengthOut, double* timeStamps, double tickFrequency) {
    const int64_t rawBytes = toInt64(rawSize);
    // The length must cover the header before the sample size is picked out of it.
    if (rawBytes < static_cast<int64_t>(QX_RAW_BUFFER_HEADER_SIZE) ||
        !zarn::sys::isReadable(raw, static_cast<size_t>(rawBytes)))
        return kBadRawBuffer;
    uint32_t sampleSize = 0;
    std::memcpy(&sampleSize, static_cast<const uint8_t*>(raw) + kRawSampleSizeOffset,
                sizeof sampleSize);
    // The size comes from the data itself and drives every later byte count, so other values are
    // refused before it is used.
    if (sampleSize != 1 && sampleSize != 2 && sampleSize != 4)
        return kBadRawBuffer;
    const int64_t wanted = toInt64(length);
    const int64_t outBytes = bytesFor({wanted, sampleSize, recordCount});
    if (outBytes > 0 && !zarn::sys::isWritable(outBuffer, static_cast<size_t>(outBytes)))
        return kBadRawBuffer;
    if (const int32_t checked = checkOutputs({out(actualStartOut), out(actualLengthOut)});
        checked < 0)
        return checked;
    // A tick frequency of zero or less means no time stamps are wanted; the array is then never
    // touched and may be null.
    if (tickFrequency > 0 && recordCount > 0 &&
        !zarn::sys::isWritable(timeStamps, size_t{recordCount} * sizeof(double)))
        return kNotWritable;

    // A length of 1000 gives 1064 slots. A negative length still gives 64, so the allocation stays
    // valid.
    const int64_t slots = std::max<int64_t>(wanted, 0) + kParseMargin;
    const int64_t tempBytes = bytesFor({slots, sampleSize});
    // Allocated once and reused for each record.
    std::unique_ptr<uint8_t[]> temp(new (std::nothrow) uint8_t[static_cast<size_t>(tempBytes)]());
    if (!temp)
        return qxdrv::kErrMissingPointer;

    // Carried from record to record: once a record begins later than asked, the later start also
    // applies to the records after it.
    int64_t from = toInt64(start);
    int32_t status = kOk;
    auto* outBytesStart = static_cast<uint8_t*>(outBuffer);
    for (uint32_t i = 0; i < recordCount; ++i) {
        int64_t stamp = 0, actualStart = 0, actualLength = 0;
        status = QxParseAdvMulRecData(raw, rawBytes, firstRecord + i, channel, from, slots,
                                      temp.get(), &stamp, &actualStart, &actualLength);
        // Records already copied stay in the output, and the failing status is returned.
        if (status < 0)
            break;
        if (tickFrequency > 0)
            timeStamps[i] = static_cast<double>(stamp) * 1e6 / tickFrequency;
        actualLength = std::min(actualLength, wanted);
        // With a start of 0 and a record beginning at 16, `from` becomes 16 and the next record is
        // requested from there. It also keeps the skip below from going negative.
        if (actualStart > from)
            from = actualStart;
        *actualStartOut = static_cast<double>(actualStart);
        *actualLengthOut = static_cast<double>(actualLength);
        // The samples from `from` on; never more than the record's slot of the output or
        // what the temporary buffer holds.
        const int64_t skip = from - actualStart;
        // For `from` 100 and a record of 500 samples beginning at 96, the skip is 4 and 96 - 100 +
        // 500 = 496 samples are copied.
        int64_t copied = actualStart - from + actualLength;
        copied = std::min({copied, wanted, slots - skip});
        // The count is zero or negative when the record ends before `from` or the requested length
        // is not positive. Slots are spaced by the requested length, so with 1000 samples of 2
        // bytes record index 3 begins at byte 6000, and a short record leaves the rest of its slot
        // as it was.
        if (copied > 0 && skip >= 0)
            std::memcpy(outBytesStart + static_cast<size_t>(int64_t{i} * wanted * sampleSize),
                        temp.get() + skip * sampleSize, static_cast<size_t>(copied * sampleSize));
    }
    return status;
}

} // extern "C"
