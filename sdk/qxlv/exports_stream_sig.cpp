// Disk streaming and signal-file headers.

#include "sdk/common/sdk_common.h"
#include "sdk/qxlv/QxLv.h"
#include "sdk/qxlv/lv_support.h"

#include <algorithm>
#include <cstring>

using namespace qxlv;

namespace {

// Builds a fresh record for the function code, sets its wait value and returns the status of
// QxExpertCall unchanged. The start, stop, status, close, count and error exports all go through
// here, and those that pass no wait send 0. Only initialization fills in more of the record, so it
// makes its own call.
int32_t diskStreamCall(uint32_t h, uint32_t function, uint32_t wait = 0) {
    zarn::sdk::QXDISKSTREAMRECORD record = zarn::sdk::diskStreamRecord(function);
    record.WaitValue = wait;
    return QxExpertCall(h, &record);
}

} // namespace

extern "C" {

int32_t QxLv_InitializeDiskStream(uint32_t h, int32_t timeout, double transferStart,
                                  double transferLength, uint32_t recordStart, uint32_t recordCount,
                                  uint32_t acqCount, int32_t timeStamp, uint32_t channelCount,
                                  int32_t* result, const uint16_t* channels, const char* folder) {
    // A null or unwritable result pointer ends the call here with -27 or -26, before the driver
    // has been asked for anything.
    if (const int32_t checked = checkOutputs({out(result)}); checked < 0)
        return checked;
    // Channels beyond the limit are dropped without an error. The capped count, not the caller's,
    // then sizes the readability check, the copy and the record's ChannelCount, so the three must
    // keep using the same value.
    const uint32_t sent = std::min(channelCount, zarn::sdk::kDiskStreamMaxChannels);
    // With no channels to send the array is not looked at and may be null. Otherwise two bytes per
    // channel must be readable: 3 channels need 6 bytes.
    if (sent > 0)
        if (const int32_t readable = checkInput(channels, sent * sizeof(uint16_t)); readable < 0)
            return readable;
    // A null folder is refused, whereas readTextCut below would turn it into an empty text.
    if (folder == nullptr)
        return kNullOutput;
    zarn::sdk::QXDISKSTREAMRECORD record =
        zarn::sdk::diskStreamRecord(zarn::sdk::kDiskStreamInitialize);
    record.Timeout = timeout;
    // The doubles lose their fraction here: 1024.9 becomes 1024, and NaN becomes 0.
    record.TransferStart = toInt64(transferStart);
    record.TransferLength = toInt64(transferLength);
    record.RecordStart = recordStart;
    record.RecordCount = recordCount;
    record.AcqCount = acqCount;
    // Any nonzero flag is stored as exactly 1.
    record.TimeStamp = timeStamp != 0 ? 1 : 0;
    record.ChannelCount = sent;
    std::copy_n(channels, sent, record.Channels);
    // The text is cut one short of the folder size, which leaves a byte for the terminator that
    // writeText adds.
    writeText(record.Folder, sizeof record.Folder,
              readTextCut(folder, zarn::sdk::kDiskStreamFolderSize - 1));
    // The record's Result is copied out whatever the status, so after a failed call the caller
    // still receives both values.
    const int32_t status = QxExpertCall(h, &record);
    *result = static_cast<int32_t>(record.Result);
    return status;
}

int32_t QxLv_StartDiskStream(uint32_t h) {
    return diskStreamCall(h, zarn::sdk::kDiskStreamStart);
}

// The one export that lets the caller choose the wait value; it reaches the driver as given.
int32_t QxLv_GetDiskStreamStatus(uint32_t h, uint32_t wait) {
    return diskStreamCall(h, zarn::sdk::kDiskStreamStatus, wait);
}

int32_t QxLv_StopDiskStream(uint32_t h) {
    return diskStreamCall(h, zarn::sdk::kDiskStreamStop);
}

int32_t QxLv_CloseDiskStream(uint32_t h) {
    return diskStreamCall(h, zarn::sdk::kDiskStreamClose);
}

// There is no output pointer, so what the driver answers reaches the caller only as the return
// value, with negative and other values unaltered.
int32_t QxLv_GetDiskStreamAcqCount(uint32_t h) {
    return diskStreamCall(h, zarn::sdk::kDiskStreamAcqCount);
}

int32_t QxLv_GetDiskStreamWriteCount(uint32_t h) {
    return diskStreamCall(h, zarn::sdk::kDiskStreamWriteCount);
}

int32_t QxLv_GetDiskStreamError(uint32_t h) {
    return diskStreamCall(h, zarn::sdk::kDiskStreamError);
}

int32_t QxLv_ConvertToSigHeader(double sampleRate, double recordStart, double recordLength,
                                int32_t recordCount, int32_t sampleBits, int32_t sampleSize,
                                int32_t sampleOffset, int32_t sampleResolution, int32_t channel,
                                int32_t inputRange, int32_t dcOffset, const uint16_t* timeStamp,
                                const char* comment, const char* name, void* header) {
    // The header is a void pointer, for which out() cannot work out an element size, so the byte
    // count is given directly. The full header size must be writable even if the texts are short.
    if (const int32_t checked = checkOutputs({{header, QXLV_SIG_HEADER_BYTES}}); checked < 0)
        return checked;
    // The time stamp is optional, but when given, all four 16-bit parts (8 bytes) must be
    // readable.
    if (timeStamp != nullptr)
        if (const int32_t readable = checkInput(timeStamp, 4 * sizeof(uint16_t)); readable < 0)
            return readable;
    // Zero-filling matters for a null time stamp: its fields are then never assigned and stay 0.
    QXSIGFILEINFO info{};
    info.size = sizeof info;
    info.SampleRate = toInt64(sampleRate);
    info.RecordStart = toInt64(recordStart);
    info.RecordLength = toInt64(recordLength);
    info.RecordCount = static_cast<uint32_t>(recordCount);
    info.SampleBits = static_cast<uint32_t>(sampleBits);
    info.SampleSize = static_cast<uint32_t>(sampleSize);
    info.SampleOffset = sampleOffset;
    info.SampleRes = sampleResolution;
    info.Channel = static_cast<uint32_t>(channel);
    info.InputRange = static_cast<uint32_t>(inputRange);
    info.DcOffset = dcOffset;
    if (timeStamp != nullptr)
        info.TimeStamp = {timeStamp[0], timeStamp[1], timeStamp[2], timeStamp[3]};
    // The texts go through buffers of the header's own capacities.
    char commentText[QXLV_SIG_COMMENT_CAPACITY] = {};
    char nameText[QXLV_SIG_NAME_CAPACITY] = {};
    // A null or unreadable comment becomes an empty text instead of an error, and a long one is
    // cut to leave room for the terminator. The name is treated the same way.
    writeText(commentText, sizeof commentText, readTextCut(comment, sizeof commentText - 1));
    writeText(nameText, sizeof nameText, readTextCut(name, sizeof nameText - 1));
    return QxConvertToSigHeader(header, &info, commentText, nameText);
}

int32_t QxLv_ConvertFromSigHeader(double* sampleRate, double* recordStart, double* recordLength,
                                  int32_t* recordCount, int32_t* sampleBits, int32_t* sampleSize,
                                  int32_t* sampleOffset, int32_t* sampleResolution,
                                  int32_t* channel, int32_t* inputRange, int32_t* dcOffset,
                                  uint16_t* timeStamp, char* comment, char* name, void* header) {
    // Every output is required here, unlike the optional time stamp of the opposite conversion.
    // Checking them together, before the driver call, means no output is filled when one of them
    // is bad.
    if (const int32_t checked = checkOutputs(
            {out(sampleRate), out(recordStart), out(recordLength), out(recordCount),
             out(sampleBits), out(sampleSize), out(sampleOffset), out(sampleResolution),
             out(channel), out(inputRange), out(dcOffset), out(timeStamp, 4),
             out(comment, QXLV_SIG_COMMENT_CAPACITY), out(name, QXLV_SIG_NAME_CAPACITY)});
        checked < 0)
        return checked;
    QXSIGFILEINFO info{};
    info.size = sizeof info;
    // The driver writes into local buffers, so a failed conversion leaves the caller's comment and
    // name as they were.
    char commentText[QXLV_SIG_COMMENT_CAPACITY] = {};
    char nameText[QXLV_SIG_NAME_CAPACITY] = {};
    const int32_t status = QxConvertFromSigHeader(header, &info, commentText, nameText);
    // All the copying to the caller comes after this test; a negative status therefore changes
    // none of the outputs.
    if (status < 0)
        return status;
    *sampleRate = static_cast<double>(info.SampleRate);
    *recordStart = static_cast<double>(info.RecordStart);
    *recordLength = static_cast<double>(info.RecordLength);
    *recordCount = static_cast<int32_t>(info.RecordCount);
    *sampleBits = static_cast<int32_t>(info.SampleBits);
    *sampleSize = static_cast<int32_t>(info.SampleSize);
    *sampleOffset = info.SampleOffset;
    *sampleResolution = info.SampleRes;
    *channel = static_cast<int32_t>(info.Channel);
    *inputRange = static_cast<int32_t>(info.InputRange);
    *dcOffset = info.DcOffset;
    timeStamp[0] = info.TimeStamp.Hour;
    timeStamp[1] = info.TimeStamp.Minute;
    timeStamp[2] = info.TimeStamp.Second;
    timeStamp[3] = info.TimeStamp.Point1Second;
    // The length search stops at the end of the local buffer, so a text that fills it without a
    // terminator is still bounded, and writeText then cuts it to the capacity less one.
    writeText(comment, QXLV_SIG_COMMENT_CAPACITY,
              std::string_view(commentText, strnlen(commentText, sizeof commentText)));
    writeText(name, QXLV_SIG_NAME_CAPACITY,
              std::string_view(nameText, strnlen(nameText, sizeof nameText)));
    return status;
}

} // extern "C"
