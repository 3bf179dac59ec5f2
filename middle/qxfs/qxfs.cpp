// The exported entries: pointer checks, the clock, then the conversions on plain bytes.

#include "middle/qxfs/qxfs.h"

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxfs/raw_buffer.h"
#include "middle/qxfs/sig_header.h"
#include "platform/system/clock.h"
#include "platform/system/memory_probe.h"

#include <cstring>

using zarn::sys::isReadable;
using zarn::sys::isWritable;

// Both pointers are probed before any byte is touched, but comment and name go on unprobed. The
// size field is not looked at here; the answer for it comes from writeSigHeader.
extern "C" int32_t ConvertToSigHeader(void* header, const QXSIGFILEINFO* info, const char* comment,
                                      const char* name) {
    if (!isReadable(info, sizeof *info) || !isWritable(header, QX_SIG_HEADER_SIZE))
        return qxdrv::kErrBadPointer;
    QXSIGFILEINFO record;
    // The conversion works from a local copy, so info may be unaligned or overlap the header being
    // written.
    std::memcpy(&record, info, sizeof record);
    return qxfs::writeSigHeader(static_cast<uint8_t*>(header), record, comment, name,
                                zarn::sys::Clock::localNow());
}

extern "C" int32_t ConvertFromSigHeader(void* header, QXSIGFILEINFO* info, char* comment,
                                        char* name) {
    if (!isWritable(info, sizeof *info) || !isReadable(header, QX_SIG_HEADER_SIZE))
        return qxdrv::kErrBadPointer;
    // A null text pointer skips its probe. Otherwise the whole 256 or 9 bytes must be writable,
    // however short the text is.
    if ((comment != nullptr && !isWritable(comment, QX_SIG_COMMENT_SIZE)) ||
        (name != nullptr && !isWritable(name, QX_SIG_NAME_SIZE)))
        return qxdrv::kErrBadPointer;
    // The header is upgraded in a copy; the caller's bytes get the upgrade when they can be
    // written, and a read-only header is still read.
    uint8_t copy[QX_SIG_HEADER_SIZE];
    std::memcpy(copy, header, sizeof copy);
    const int32_t status = qxfs::readSigHeader(copy, *info, comment, name);
    // A failed read leaves the caller's header bytes as they were.
    if (status == qxdrv::kSuccess && isWritable(header, QX_SIG_HEADER_SIZE))
        std::memcpy(header, copy, sizeof copy);
    return status;
}

// Nothing is probed here; retrieveChannel itself refuses a null buffer or output.
extern "C" int32_t RetrieveChannelFromRawBuffer(const void* buffer, int64_t bufferSize,
                                                uint32_t segment, uint16_t channel, int64_t start,
                                                int64_t length, void* output, int64_t* timeStamp,
                                                int64_t* actualStart, int64_t* actualLength) {
    qxfs::RawResult result;
    const int32_t status = qxfs::retrieveChannel(static_cast<const uint8_t*>(buffer), bufferSize,
                                                 {segment, channel, start, length},
                                                 static_cast<uint8_t*>(output), result);
    // The window can be known although the status is an error, so a caller may pass a null output,
    // get -48 and size its buffer from actualLength. The time stamp is handed over on success
    // alone.
    if (result.windowKnown) {
        if (actualStart != nullptr)
            *actualStart = result.actualStart;
        if (actualLength != nullptr)
            *actualLength = result.actualLength;
    }
    if (status == qxdrv::kSuccess && timeStamp != nullptr)
        *timeStamp = result.timeStamp;
    return status;
}
