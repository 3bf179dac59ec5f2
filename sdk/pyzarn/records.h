#pragma once
// Records of the parameters the module reads and sets beyond the shared ones.

#include <cstddef>
#include <cstdint>

namespace pyzarn {

// Parameter id of the FFT firmware configuration.
inline constexpr int32_t kParamFftConfig = 15;
// Other parameter ids of QxGet (selector 0) and QxSet.
inline constexpr int32_t kParamExtendedBoardOptions = 9;   // 64-bit
inline constexpr int32_t kParamTimeStampFrequency = 10;    // 64-bit
inline constexpr int32_t kParamMulRecAverageCount = 17;    // u32
inline constexpr int32_t kParamOneSampleResolution = 20;   // no record
inline constexpr int32_t kParamTriggeredInfo = 200;        // TriggeredInfoRecord
inline constexpr int32_t kParamSegmentTailBytes = 201;     // u32
inline constexpr int32_t kParamStreamSegmentSamples = 202; // 64-bit
inline constexpr int32_t kParamStreamTotalBytes = 203;     // 64-bit
inline constexpr int32_t kParamIdentifyLed = 204;          // no record
inline constexpr int32_t kParamStreamingCaptureMode = 205; // i32 / u32
inline constexpr int32_t kParamDataPackingMode = 206;      // i32 / u32
inline constexpr int32_t kParamDataFormatInfo = 207;       // DataFormatRecord

#pragma pack(push, 1)
struct FftConfigRecord {
    uint32_t Size; // 32
    uint16_t FftSize;
    uint16_t Padding6;
    int32_t Enable;
    int32_t Average;
    int32_t RealOnly;
    int32_t Windowing;
    int32_t IFft;
    int32_t FftMr;
};

struct DataFormatRecord {
    uint32_t Size; // 28
    uint32_t Signed;
    uint32_t Packed;
    uint32_t SampleBits;
    uint32_t SampleSizeBits;
    int32_t SampleOffset;
    int32_t SampleResolution;
};

// The trigger source of each segment of the last capture; the buffer holds one i16 each.
struct TriggeredInfoRecord {
    uint32_t Size; // 24 in the 64-bit layout
    uint32_t StartSegment;
    uint32_t Count;
    uint32_t BufferBytes;
    int16_t* Buffer;
};
#pragma pack(pop)

static_assert(sizeof(FftConfigRecord) == 32);
static_assert(offsetof(FftConfigRecord, FftSize) == 4);
static_assert(offsetof(FftConfigRecord, Enable) == 8);
static_assert(offsetof(FftConfigRecord, FftMr) == 28);
static_assert(sizeof(DataFormatRecord) == 28);
static_assert(offsetof(DataFormatRecord, SampleOffset) == 20);
static_assert(offsetof(DataFormatRecord, SampleResolution) == 24);
static_assert(sizeof(TriggeredInfoRecord) == 24);
static_assert(offsetof(TriggeredInfoRecord, BufferBytes) == 12);
static_assert(offsetof(TriggeredInfoRecord, Buffer) == 16);

} // namespace pyzarn
