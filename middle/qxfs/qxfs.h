#pragma once
// The signal-file header library: conversion between the 512-byte SIG file header and the
// 72-byte channel description, and extraction of one channel of one segment from a raw
// multi-record buffer. Exported from libQxFs.so by name, as plain C functions; every call
// answers an i32 status (1 success, negative error) and never throws.

#include <cstddef>
#include <cstdint>

// ---- Records of signal files and raw buffers --------------------------------------------
// These records belong to the driver layer's interface as a whole; they are kept here, in one
// block, until they move to the shared header.

inline constexpr uint32_t QX_SIG_FILE_INFO_SIZE = 72;
inline constexpr size_t QX_SIG_HEADER_SIZE = 512;
inline constexpr size_t QX_SIG_COMMENT_SIZE = 256; // comment buffer, terminator included
inline constexpr size_t QX_SIG_NAME_SIZE = 9;      // name buffer, terminator included
inline constexpr size_t QX_RAW_BUFFER_HEADER_SIZE = 136;

// Time of day of a capture.
struct QXSIGTIMESTAMP {
    uint16_t Hour;
    uint16_t Minute;
    uint16_t Second;
    uint16_t Point1Second; // hundredths
};

// The description of one saved channel; the caller allocates it and sets size to 72.
struct QXSIGFILEINFO {
    uint32_t size;
    uint32_t reserved;
    int64_t SampleRate;   // samples per second
    int64_t RecordStart;  // first saved sample relative to the trigger (negative: before it)
    int64_t RecordLength; // samples in one record
    uint32_t RecordCount;
    uint32_t SampleBits;
    uint32_t SampleSize;  // bytes per sample
    int32_t SampleOffset; // sample code of 0 V
    int32_t SampleRes;    // sample codes per half range (signed)
    uint32_t Channel;     // 1-based
    uint32_t InputRange;  // full scale, mV
    int32_t DcOffset;     // mV
    QXSIGTIMESTAMP TimeStamp;
};
static_assert(sizeof(QXSIGFILEINFO) == 72);
static_assert(offsetof(QXSIGFILEINFO, SampleRate) == 8);
static_assert(offsetof(QXSIGFILEINFO, RecordCount) == 32);
static_assert(offsetof(QXSIGFILEINFO, Channel) == 52);
static_assert(offsetof(QXSIGFILEINFO, DcOffset) == 60);
static_assert(offsetof(QXSIGFILEINFO, TimeStamp) == 64);

#pragma pack(push, 1)
// The 512-byte header at the start of a SIG file: a text part that a viewer can show, then
// little-endian binary fields at odd offsets. The library reads and writes it byte by byte; the
// struct only names the offsets for callers.
struct QXSIGHEADER {
    char VersionText[14];
    char Eol1[2];
    char Name[9];
    char Eol2[2];
    char Comment[256];
    char Eol3[2];
    uint16_t EndOfText;
    int16_t SampleRateIndex;
    int16_t Word289;
    int32_t PostTriggerDepth;
    int16_t TriggerCondition;
    int16_t TriggerSource;
    int16_t TriggerLevel;
    int32_t TotalSamples;
    int16_t RangeCode;
    int16_t Coupling;
    int32_t Word309;
    int32_t StartAddress;
    int32_t TriggerAddress;
    int32_t EndAddress;
    uint16_t DosTime;
    uint16_t DosDate;
    int16_t Word329;
    int16_t Word331;
    int16_t RangeMultiplierCode;
    int16_t Word335;
    int16_t BoardTypeCode;
    int16_t SampleSizeMinusOne;
    int16_t MultipleRecord;
    int16_t Word343;
    int16_t SampleOffset16;
    int16_t SampleRes16;
    int16_t SampleBits;
    uint32_t TimeStamp;
    int16_t ImpedanceCodeA;
    int16_t ImpedanceCodeB;
    float ClockPeriodNs;
    float SampleRateHz;
    uint8_t Zeros367[14];
    int32_t RecordLength32;
    int32_t SampleOffset32;
    int32_t SampleRes32;
    int32_t RecordCount32;
    int16_t DcOffsetCode;
    float UnitFactor;
    char UnitText[5];
    uint8_t Unused408[104];
};

// The header of a raw multi-record buffer as the board libraries' raw transfer produces it.
struct QXRAWBUFFERHEADER {
    uint32_t Word0;
    uint32_t Version; // 13 to 17
    uint32_t MemoryFlags;
    uint16_t ChannelIncrement;
    uint16_t Word14;
    uint32_t FirstSegment;
    uint32_t LastSegment;
    uint32_t BoardCount;
    uint32_t ChannelsPerBoard;
    uint32_t ChannelMode; // 1: one channel per board; else two, interleaved in pairs
    uint32_t SampleSize;
    uint8_t Bytes40[8];
    uint32_t TriggerDivider;
    uint16_t FooterSamples;
    uint8_t ExtendedAddress;
    uint8_t Byte55;
    uint16_t TimeStampBoard; // 1-based
    uint16_t Word58;
    uint32_t TriggerOffset;
    uint32_t ExtraHeaderWords;
    uint32_t Word68;
    int64_t Depth;
    int64_t SegmentSize;
    int64_t TriggerDelay;
    int64_t TriggerHoldoff;
    int64_t MemoryDepth;
    int64_t MemorySegmentSize;
    uint8_t Bytes120[8];
    int64_t BufferSegmentSamples; // slots per board and segment, footer included
};
#pragma pack(pop)
static_assert(sizeof(QXSIGHEADER) == QX_SIG_HEADER_SIZE);
static_assert(offsetof(QXSIGHEADER, EndOfText) == 285);
static_assert(offsetof(QXSIGHEADER, TotalSamples) == 301);
static_assert(offsetof(QXSIGHEADER, DosDate) == 327);
static_assert(offsetof(QXSIGHEADER, TimeStamp) == 351);
static_assert(offsetof(QXSIGHEADER, ClockPeriodNs) == 359);
static_assert(offsetof(QXSIGHEADER, RecordLength32) == 381);
static_assert(offsetof(QXSIGHEADER, DcOffsetCode) == 397);
static_assert(offsetof(QXSIGHEADER, UnitText) == 403);
static_assert(sizeof(QXRAWBUFFERHEADER) == QX_RAW_BUFFER_HEADER_SIZE);
static_assert(offsetof(QXRAWBUFFERHEADER, TriggerDivider) == 48);
static_assert(offsetof(QXRAWBUFFERHEADER, TimeStampBoard) == 56);
static_assert(offsetof(QXRAWBUFFERHEADER, Depth) == 72);
static_assert(offsetof(QXRAWBUFFERHEADER, BufferSegmentSamples) == 128);
// ---- End of the records ----------------------------------------------------------------

extern "C" {

// Writes the 512-byte header from the description. comment and name may be null.
// 1, -48 header or record not accessible, -11 size field not 72.
int32_t ConvertToSigHeader(void* header, const QXSIGFILEINFO* info, const char* comment,
                           const char* name);

// Reads the description from a header, upgrading an older header in place to the current
// version. comment (256 bytes) and name (9 bytes) receive the texts when not null.
// 1, -48, -11, -411 not a signal-file header.
int32_t ConvertFromSigHeader(void* header, QXSIGFILEINFO* info, char* comment, char* name);

// Copies `length` samples of `channel` in `segment`, from `start` relative to the trigger,
// into `output` (which must hold actualLength * SampleSize bytes), and gives the segment's time
// stamp. 1; -45 unknown buffer version; -23 channel not in the buffer; -53 segment not in the
// buffer; -17 start at or beyond the end of the record; -48 the buffer does not match its
// header. actualStart and actualLength are written before the buffer size is checked.
int32_t RetrieveChannelFromRawBuffer(const void* buffer, int64_t bufferSize, uint32_t segment,
                                     uint16_t channel, int64_t start, int64_t length, void* output,
                                     int64_t* timeStamp, int64_t* actualStart,
                                     int64_t* actualLength);
}
