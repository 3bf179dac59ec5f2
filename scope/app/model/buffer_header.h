#pragma once
// The header of a buffer stage: what the samples it currently offers look like. Natural
// alignment of every field; the first field holds the record's own size, and readers refuse
// a header whose size field differs.

#include <cstddef>
#include <cstdint>

struct VTBufferHeader {
    uint32_t Size;
    int32_t SampleBits;
    int32_t SampleOffset;
    int32_t SampleSize;
    int64_t SamplePeriodPs;
    uint32_t InputRangeMv;
    double Scale;
    int32_t* Data;
    int64_t PreTrigger;
    int32_t RecordCount;
    int64_t RecordLength;
    uint32_t TriggerDateTime;
    uint32_t InputFlags;
    uint32_t TriggerConfig;
    int16_t MultiSampleCount;
    int32_t TimeStampsOn;
    int64_t* TimeStamps;
    int32_t Invert;
    int32_t DcOffsetMv;
    int32_t Resolution;
};

// With pointers of 8 bytes the record is 120 bytes long (112 where pointers take 4).
inline constexpr uint32_t kVTBufferHeaderSize = sizeof(VTBufferHeader);
static_assert(offsetof(VTBufferHeader, SamplePeriodPs) == 16);
static_assert(offsetof(VTBufferHeader, Scale) == 32 && offsetof(VTBufferHeader, Data) == 40);
static_assert(offsetof(VTBufferHeader, RecordLength) == 64);
static_assert(offsetof(VTBufferHeader, MultiSampleCount) == 84);
static_assert(offsetof(VTBufferHeader, TimeStamps) == 96);
static_assert(offsetof(VTBufferHeader, Resolution) == 112 && sizeof(VTBufferHeader) == 120);
