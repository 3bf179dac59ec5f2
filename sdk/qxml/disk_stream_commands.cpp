// Disk streaming through the expert call: initialisation with its checks, then the plain
// calls of one function id each.

#include "sdk/common/sdk_common.h"
#include "sdk/qxml/commands.h"
#include "sdk/qxml/numeric_values.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qxml {

namespace {

using namespace zarn::sdk;

// Input 1 is the command number, so the handle the error text calls the first parameter is input
// 2. A double outside 0 to 2^32 - 1 passes this shape check but becomes handle 0 in call.handle().
uint32_t streamHandle(const Call& call) {
    if (!isRealScalarDouble(call.input(2)))
        raise("This functions requires a system handle as the first parameter");
    return call.handle();
}

// The driver's return value goes out as output 1. Nothing is read back from the record, so a
// function with further results or settings needs its own body, as initDiskStream and
// getDiskStreamStatus have.
void expertCall(Call& call, uint32_t function) {
    const uint32_t handle = streamHandle(call);
    QXDISKSTREAMRECORD record = diskStreamRecord(function);
    call.setStatus(QxExpertCall(handle, &record));
}

uint32_t atLeastOne(uint32_t v) {
    return v == 0 ? 1 : v;
}

// The channels that carry a group's data in the committed mode; true when the geometry
// could be read and every number is one of them, or when it could not be read.
bool channelsValid(uint32_t handle, const std::vector<double>& numbers) {
    // A failed acquisition read is not lost by answering true here: initDiskStream reads the same
    // configuration again and reports that status.
    QXSYSTEMINFO info;
    QXACQUISITIONCONFIG acq;
    if (readSystemInfo(handle, info) < 0 || readAcquisition(handle, QX_CONFIG_COMMITTED, acq) < 0)
        return true;
    const uint32_t step =
        channelStep({info.ChannelCount, info.BoardCount, info.TriggerMachineCount}, acq.Mode);
    for (double number : numbers) {
        // Fractions are cut and NaN becomes 0, so 3.7 is tested as channel 3 and NaN is refused by
        // the lower bound.
        const int64_t channel = saturate<int64_t>(number);
        // Valid numbers start at 1 and go up by step. With a step of 2, channels 1, 3 and 5 pass
        // while 2 is refused.
        if (channel < 1 || channel > info.ChannelCount || (channel - 1) % step != 0)
            return false;
    }
    return true;
}

} // namespace

// Works in a fixed order: defaults, then overrides from inputs 3 to 5, then limits from the
// committed acquisition, then the driver call. The limits therefore also apply to defaults the
// caller left alone.
void initDiskStream(Call& call) {
    const uint32_t handle = streamHandle(call);
    QXDISKSTREAMRECORD record = diskStreamRecord(kDiskStreamInitialize);
    record.Timeout = -1;
    record.TransferStart = 0;
    record.TransferLength = 8192;
    record.RecordStart = 1;
    record.RecordCount = 1;
    record.AcqCount = 1;
    record.TimeStamp = 1;
    record.WaitValue = 500;
    record.ChannelCount = 1;
    record.Channels[0] = 1;
    std::strcpy(record.Folder, "Signal Files");

    const mxArray* folder = call.input(3);
    if (folder != nullptr && mxIsChar(folder)) {
        // The extra element leaves room for the terminator that mxGetString writes.
        std::vector<char> text(mxGetNumberOfElements(folder) + 1);
        mxGetString(folder, text.data(), static_cast<mwSize>(text.size()));
        // At most size - 1 bytes are copied, so the zeroed last byte keeps a cut folder name
        // terminated.
        std::memset(record.Folder, 0, sizeof record.Folder);
        std::strncpy(record.Folder, text.data(), sizeof record.Folder - 1);
    }

    const mxArray* channels = call.input(4);
    if (channels != nullptr && mxIsNumeric(channels)) {
        // A 1 x 0 array passes and leaves the default channel 1 in place, while a 0 x 0 array has
        // no row and raises the error.
        if (mxGetNumberOfDimensions(channels) != 2 || mxGetM(channels) != 1)
            raise("Parameter 2 must be a 1 x n array of channel numbers");
        // The record holds 16 channel numbers; further ones are not sent.
        const std::vector<double> numbers = numericValues(channels, kDiskStreamMaxChannels);
        if (!channelsValid(handle, numbers)) {
            // The driver is not called on this path and output 2 is not set.
            call.setStatus(qxdrv::kErrInvalidChannel);
            return;
        }
        if (!numbers.empty()) {
            std::fill(std::begin(record.Channels), std::end(record.Channels), 0);
            for (size_t i = 0; i < numbers.size(); ++i)
                record.Channels[i] = saturate<uint16_t>(numbers[i]);
            record.ChannelCount = static_cast<uint32_t>(numbers.size());
        }
    }

    // A field that is missing, empty or not numeric keeps the value already in the record.
    if (const mxArray* s = call.input(5)) {
        if (!mxIsStruct(s))
            raise("Fourth parameter must be a structure");
        if (auto v = numericField(s, 0, "Timeout"))
            record.Timeout = saturate<int32_t>(*v);
        if (auto v = numericField(s, 0, "TransferStart"))
            record.TransferStart = saturate<int64_t>(*v);
        if (auto v = numericField(s, 0, "TransferLength"))
            record.TransferLength = saturate<int64_t>(*v);
        // Counts and positions start at 1. A RecordStart of -3 saturates to 0 and is then raised
        // to 1.
        if (auto v = numericField(s, 0, "RecordStart"))
            record.RecordStart = atLeastOne(saturate<uint32_t>(*v));
        if (auto v = numericField(s, 0, "RecordCount"))
            record.RecordCount = atLeastOne(saturate<uint32_t>(*v));
        if (auto v = numericField(s, 0, "AcqCount"))
            record.AcqCount = atLeastOne(saturate<uint32_t>(*v));
        // This replaces the count taken from the channel list, held between 1 and
        // kDiskStreamMaxChannels.
        if (auto v = numericField(s, 0, "ChannelCount"))
            record.ChannelCount =
                std::min(atLeastOne(saturate<uint32_t>(*v)), kDiskStreamMaxChannels);
        if (auto v = numericField(s, 0, "TimeStamp"))
            record.TimeStamp = *v != 0 ? 1 : 0;
    }

    QXACQUISITIONCONFIG acq;
    const int32_t status = readAcquisition(handle, QX_CONFIG_COMMITTED, acq);
    if (status < 0) {
        call.setStatus(status);
        return;
    }
    // With a trigger delay of 0, a depth of 8192 and a segment size of 10240, the lowest accepted
    // start is 8192 - 10240 = -2048.
    const int64_t end = acq.TriggerDelay + acq.Depth;
    if (record.TransferStart < end - acq.SegmentSize) {
        // raise takes only a fixed text, so the numbers are printed first and the error call then
        // ends the command.
        mexPrintf("\nError: Start position (%lld) is outside the bounds of valid data (%lld to "
                  "%lld)",
                  static_cast<long long>(record.TransferStart),
                  static_cast<long long>(end - acq.SegmentSize), static_cast<long long>(end));
        raise("\n");
    }
    // A segment size of 4096 allows at most 4097, so the default length of 8192 is refused there
    // and the caller must pass a TransferLength.
    if (record.TransferLength > acq.SegmentSize + 1) {
        mexPrintf("\nError: Transfer length (%lld) is greater than the maximum valid length "
                  "(%lld)",
                  static_cast<long long>(record.TransferLength),
                  static_cast<long long>(acq.SegmentSize + 1));
        raise("\n");
    }
    if (record.RecordCount > acq.SegmentCount) {
        mexPrintf("\nError: Record count (%d) is greater than the maximum valid record count "
                  "(%d)",
                  static_cast<int>(record.RecordCount), static_cast<int>(acq.SegmentCount));
        raise("\n");
    }
    call.setStatus(QxExpertCall(handle, &record));
    // Result has to be read after the driver call, which gets the record by address. It is set
    // whatever the status, and setOutput drops it when not asked for.
    call.setOutput(2, mxCreateDoubleScalar(record.Result));
}

void startDiskStream(Call& call) {
    expertCall(call, kDiskStreamStart);
}
void getDiskStreamAcqCount(Call& call) {
    expertCall(call, kDiskStreamAcqCount);
}
void getDiskStreamWriteCount(Call& call) {
    expertCall(call, kDiskStreamWriteCount);
}
void stopDiskStream(Call& call) {
    expertCall(call, kDiskStreamStop);
}
void getDiskStreamError(Call& call) {
    expertCall(call, kDiskStreamError);
}
void closeDiskStream(Call& call) {
    expertCall(call, kDiskStreamClose);
}

void getDiskStreamStatus(Call& call) {
    const uint32_t handle = streamHandle(call);
    QXDISKSTREAMRECORD record = diskStreamRecord(kDiskStreamStatus);
    // The wait value is optional: anything but a real scalar leaves what diskStreamRecord set, and
    // a negative number becomes 0.
    if (isRealScalar(call.input(3)))
        record.WaitValue = saturate<uint32_t>(mxGetScalar(call.input(3)));
    call.setStatus(QxExpertCall(handle, &record));
}

} // namespace qxml
