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

// Where the samples of one channel of one segment lie in a checked buffer.
struct ChannelSamples {
    const uint8_t* memory = nullptr; // the board segment's circular memory
    uint64_t memSlots = 0;           // its size in slots
    uint64_t sampleSize = 0;
    uint64_t source = 0;      // the slot of the first sample
    uint64_t count = 0;       // samples to copy
    bool interleaved = false; // two channels interleaved in pairs, else one channel per board
    bool oddStart = false;    // the first sample is the second of its pair
};

// Checks the buffer against its header and finds the samples of the request. Sets the window in
// `result` as soon as it is known, and the time stamp on success.
int32_t locateChannel(const uint8_t* buffer, int64_t bufferSize, const RawRequest& request,
                      RawResult& result, ChannelSamples& samples);

// Copies the samples found by locateChannel into `output`, which holds samples.count of them.
void copyChannel(const ChannelSamples& samples, uint8_t* output);

// Checks the buffer against its header and copies the samples into `output`, which must hold
// actualLength samples. Reads nothing outside [buffer, buffer + bufferSize).
int32_t retrieveChannel(const uint8_t* buffer, int64_t bufferSize, const RawRequest& request,
                        uint8_t* output, RawResult& result);

} // namespace qxfs
