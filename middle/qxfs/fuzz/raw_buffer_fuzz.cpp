// Extracts a channel from any bytes taken as a raw multi-record buffer. The first 24 bytes of
// the input choose the request; the rest is the buffer, whose size field is made to match it
// half of the time so that the copy paths are reached.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxfs/byte_order.h"
#include "middle/qxfs/raw_buffer.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kRequestBytes = 24;
    if (size < kRequestBytes)
        return 0;
    qxfs::RawRequest request{};
    request.segment = qxfs::getU32(data);
    request.channel = qxfs::getU16(data + 4);
    request.start = static_cast<int64_t>(static_cast<int32_t>(qxfs::getU32(data + 8)));
    request.length = qxfs::getU16(data + 12);
    const bool exactSize = (data[14] & 1) != 0;
    // A copy of exactly the buffer's bytes, so that any read past them is caught.
    std::vector<uint8_t> buffer(data + kRequestBytes, data + size);
    const int64_t bufferSize = exactSize ? static_cast<int64_t>(buffer.size())
                                         : static_cast<int64_t>(qxfs::getU32(data + 16));
    if (bufferSize > static_cast<int64_t>(buffer.size()))
        return 0; // the caller's size is at most what the buffer holds
    qxfs::RawResult result;
    // The output is sized from the window the call reports, as a caller would.
    const int32_t status =
        qxfs::retrieveChannel(buffer.data(), bufferSize, request, nullptr, result);
    if (status != qxdrv::kErrBadPointer || !result.windowKnown || result.actualLength == 0)
        return 0;
    const uint32_t sampleSize = buffer.size() >= 40 ? qxfs::getU32(buffer.data() + 36) : 0;
    const uint64_t outBytes = static_cast<uint64_t>(result.actualLength) * sampleSize;
    if (sampleSize == 0 || outBytes / sampleSize != static_cast<uint64_t>(result.actualLength) ||
        outBytes > (uint64_t{1} << 20))
        return 0;
    std::vector<uint8_t> out(outBytes);
    qxfs::RawResult copied;
    qxfs::retrieveChannel(buffer.data(), bufferSize, request, out.data(), copied);
    return 0;
}
