#pragma once
// Extraction of one channel of one segment from a raw multi-record buffer.

#include <cstdint>

namespace qxfs {

struct RawRequest {
    uint32_t segment;
    uint16_t channel;
    int64_t start;
    int64_t length;
};

struct RawResult {
    bool windowKnown = false; // actualStart and actualLength are set
    int64_t actualStart = 0;
    int64_t actualLength = 0;
    int64_t timeStamp = 0;
};

// Checks the buffer against its header and copies the samples into `output`, which must hold
// actualLength samples. Reads nothing outside [buffer, buffer + bufferSize).
int32_t retrieveChannel(const uint8_t* buffer, int64_t bufferSize, const RawRequest& request,
                        uint8_t* output, RawResult& result);

} // namespace qxfs
