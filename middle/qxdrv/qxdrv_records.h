#pragma once
// The records that cross the driver interface, the dispatcher, the resource manager and the
// acquisition API unchanged. They are binary formats between separately built libraries:
// every offset, width and padding is part of the format (little-endian, 64-bit layouts).
// Every record starts with its size in bytes, preset by the caller.

#include <cstddef>
#include <cstdint>

// An event handle as the caller's process knows it. In this suite it is the address of a
// zarn::sync::Event owned by the caller; the driver interface only passes it on.
using QXHANDLE = void*;

#pragma pack(push, 1)

// ---- System, board and version information ----

struct QXSYSTEMINFO {
    uint32_t Size; // 88
    uint32_t Reserved4;
    int64_t MaxMemory; // samples, all channels together
    uint32_t SampleBits;
    int32_t SampleResolution; // signed code span of half the input range
    uint32_t SampleSize;      // bytes per sample
    int32_t SampleOffset;     // sample code of 0 V
    uint32_t BoardType;
    char BoardName[32];
    uint32_t AddonOptions;
    uint32_t BaseBoardOptions;
    uint32_t TriggerMachineCount;
    uint32_t ChannelCount;
    uint32_t BoardCount;
};

struct QXBOARDINFO {
    uint32_t Size;       // 76
    uint32_t BoardIndex; // from 1
    uint32_t BoardType;
    char SerialNumber[32];
    uint32_t BaseBoardVersion;         // major in bits 8 and up, minor in bits 0-7
    uint32_t BaseBoardFirmwareVersion; // bits 16-23, 8-11 and 0-3
    uint32_t AddonBoardVersion;
    uint32_t AddonBoardFirmwareVersion; // bits 16-23, 8-15 and 0-3
    uint32_t AddonFwOptions;
    uint32_t BaseBoardFwOptions;
    uint32_t AddonHwOptions;
    uint32_t BaseBoardHwOptions;
};

// Followed directly by BoardCount QXBOARDINFO records; see qxBoardsInfoSize/qxBoardsInfoEntry.
struct QXBOARDSINFO {
    uint32_t BoardCount;
};

// Parameter id 40.
struct QXVERSIONINFO {
    uint32_t Size;          // 44
    uint32_t BaseBoardCpld; // major in bits 4-7, minor in bits 0-3
    uint32_t VersionWord8;
    uint32_t VersionWord12;
    uint32_t BaseBoardFpga; // bits 22-30, 9-13 and 0-8
    uint32_t AddonFpga;     // coded as BaseBoardFpga
    uint32_t VersionWord24;
    uint32_t VersionWord28;
    uint32_t AddonAnalogCpld;  // version and date word
    uint32_t AddonTriggerCpld; // version and date word
    uint32_t AddonConfigCpld;  // version and date word
};

// Parameter id 48. Version words split as (v >> 27, (v >> 18) & 0x1FF, (v >> 10) & 0xFF,
// v & 0x3FF).
struct QX_FFT_FIRMWARE_INFO {
    uint32_t Size; // 160
    uint32_t AddonOptions;
    uint32_t BaseBoardOptions;
    uint32_t Reserved12;
    uint32_t Expert1Options;
    uint32_t Expert2Options;
    uint32_t Reserved24[13];
    uint32_t BaseBoardFirmwareVersion; // primary image
    uint32_t Expert1FirmwareVersion;
    uint32_t Expert2FirmwareVersion;
    uint32_t Reserved88[5];
    uint32_t AddonFirmwareVersion;
    uint32_t Reserved112[12];
};

// ---- Configuration ----

// Parameter id 6.
struct QXACQUISITIONCONFIG {
    uint32_t Size; // 112
    uint32_t Reserved4;
    int64_t SampleRate;
    uint32_t ExternalClock;
    uint32_t ExtClockSampleSkip;
    uint32_t Mode;
    uint32_t SampleBits;
    int32_t SampleResolution;
    uint32_t SampleSize;
    uint32_t SegmentCount; // low 32 bits
    uint32_t Padding44;
    int64_t Depth;
    int64_t SegmentSize;
    int64_t TriggerTimeout; // units of 100 ns; negative waits for ever
    uint32_t AcquisitionFlag;
    uint32_t Padding76;
    int64_t TriggerDelay;
    int64_t TriggerHoldoff;
    int32_t SampleOffset;
    uint32_t TimeStampConfig;
    int32_t SegmentCountHigh; // high 32 bits where a caller uses a 64-bit count
    uint32_t Reserved108;
};

// Parameter id 4.
struct QXCHANNELCONFIG {
    uint32_t Size;         // 32
    uint32_t ChannelIndex; // from 1
    uint32_t Coupling;     // 1 DC, 2 AC, 4 differential, 8 direct ADC input
    uint32_t InputRange;   // full-scale span in mV
    uint32_t Impedance;    // ohms
    uint32_t Filter;
    int32_t DcOffset; // mV
    uint32_t Reserved28;
};

// Parameter id 5.
struct QXTRIGGERCONFIG {
    uint32_t Size;         // 48
    uint32_t TriggerIndex; // from 1
    uint32_t Condition;    // 0 falling, 1 rising
    int32_t Level;         // percent of half the source's input range
    int32_t Source;        // 0 disabled, -1 external input, n > 0 channel n
    uint32_t ExtCoupling;
    uint32_t ExtRange;
    uint32_t ExtImpedance;
    uint32_t Reserved32[3];
    uint32_t Relation;
};

// A u32 count followed directly by that many channel or trigger records.
struct QXCHANNELTABLE {
    uint32_t Count;
};
struct QXTRIGGERTABLE {
    uint32_t Count;
};

// Parameter id 3: the whole configuration at once; all three pointers are required.
struct QXSYSTEMCONFIG {
    uint32_t Size; // 32
    uint32_t Padding4;
    QXACQUISITIONCONFIG* AcqConfig;
    QXCHANNELTABLE* Channels;
    QXTRIGGERTABLE* Triggers;
};

// ---- Capability answers ----

struct QXSAMPLERATEENTRY {
    int64_t SampleRate;
    char Text[32];
};

struct QXCAPSVALUEENTRY {
    uint32_t Value; // mV, ohms or a coupling bit
    char Text[32];
    uint32_t Flags;
};

// ---- Transfers ----

// Passed by value.
struct QXTRANSFERREQUEST {
    uint16_t Channel; // from 1
    uint16_t Padding2;
    uint32_t Mode;    // 0 or 0x80000000 samples, 2 time stamps
    uint32_t Segment; // from 1
    uint32_t Padding12;
    int64_t StartAddress; // relative to the trigger
    int64_t Length;
    void* Buffer; // null asks only for the clipped start and length
    QXHANDLE Event;
};

struct QXTRANSFERRESULT {
    int64_t ActualStart;
    int64_t ActualLength;
    uint32_t TickFrequencyLow; // time-stamp transfers: low 32 bits of the tick frequency in Hz
    uint32_t Reserved20;
};

struct QXTRANSFERREQUESTEX {
    uint16_t Channel;
    uint16_t Padding2;
    uint32_t Mode; // 0 or 0x80000000 samples, 64 all channels of a board, 128 time stamps
    uint32_t StartSegment;
    uint32_t SegmentCount;
    int64_t Start;
    int64_t Length;
    void* Buffer;
    int64_t BufferBytes;
    int64_t Reserved48; // 0
};

// Callers read only the data format; a callee writes nothing beyond it.
struct QXTRANSFERRESULTEX {
    uint32_t DataFormat;
};

// ---- Board-type queries of the dispatcher ----

struct QXOPTIONTEXT {
    uint32_t Size; // 44
    uint8_t Kind;  // which option word
    uint8_t Bit;   // which bit of it
    uint8_t Reserved6[6];
    char Text[32];
};

// One row of the board-family table. Text fields are zero-terminated and zero-padded.
struct QXBOARDFAMILYENTRY {
    uint32_t BoardType;
    uint32_t FirstImageId;
    uint32_t SecondImageId;
    uint32_t FamilyFlags;
    char BoardLibrary[24];
    char FamilyCodeName[24];
    char ProductName[24];
    char FirmwareLibrary[24]; // base name without extension
};

#pragma pack(pop)

// Table records: the count word followed by the records.
inline constexpr size_t qxBoardsInfoSize(uint32_t boardCount) {
    return sizeof(QXBOARDSINFO) + size_t{boardCount} * sizeof(QXBOARDINFO);
}
inline QXBOARDINFO* qxBoardsInfoEntry(QXBOARDSINFO* info, uint32_t index) {
    return reinterpret_cast<QXBOARDINFO*>(reinterpret_cast<unsigned char*>(info) +
                                          sizeof(QXBOARDSINFO) + index * sizeof(QXBOARDINFO));
}
inline constexpr size_t qxChannelTableSize(uint32_t count) {
    return sizeof(QXCHANNELTABLE) + size_t{count} * sizeof(QXCHANNELCONFIG);
}
inline QXCHANNELCONFIG* qxChannelTableEntry(QXCHANNELTABLE* table, uint32_t index) {
    return reinterpret_cast<QXCHANNELCONFIG*>(reinterpret_cast<unsigned char*>(table) +
                                              sizeof(QXCHANNELTABLE) +
                                              index * sizeof(QXCHANNELCONFIG));
}
inline constexpr size_t qxTriggerTableSize(uint32_t count) {
    return sizeof(QXTRIGGERTABLE) + size_t{count} * sizeof(QXTRIGGERCONFIG);
}
inline QXTRIGGERCONFIG* qxTriggerTableEntry(QXTRIGGERTABLE* table, uint32_t index) {
    return reinterpret_cast<QXTRIGGERCONFIG*>(reinterpret_cast<unsigned char*>(table) +
                                              sizeof(QXTRIGGERTABLE) +
                                              index * sizeof(QXTRIGGERCONFIG));
}

// ---- Layout checks ----

static_assert(sizeof(void*) == 8, "the records take their 64-bit layouts");

static_assert(sizeof(QXSYSTEMINFO) == 88);
static_assert(offsetof(QXSYSTEMINFO, MaxMemory) == 8);
static_assert(offsetof(QXSYSTEMINFO, SampleBits) == 16);
static_assert(offsetof(QXSYSTEMINFO, SampleResolution) == 20);
static_assert(offsetof(QXSYSTEMINFO, SampleSize) == 24);
static_assert(offsetof(QXSYSTEMINFO, SampleOffset) == 28);
static_assert(offsetof(QXSYSTEMINFO, BoardType) == 32);
static_assert(offsetof(QXSYSTEMINFO, BoardName) == 36);
static_assert(offsetof(QXSYSTEMINFO, AddonOptions) == 68);
static_assert(offsetof(QXSYSTEMINFO, BaseBoardOptions) == 72);
static_assert(offsetof(QXSYSTEMINFO, TriggerMachineCount) == 76);
static_assert(offsetof(QXSYSTEMINFO, ChannelCount) == 80);
static_assert(offsetof(QXSYSTEMINFO, BoardCount) == 84);

static_assert(sizeof(QXBOARDINFO) == 76);
static_assert(offsetof(QXBOARDINFO, BoardIndex) == 4);
static_assert(offsetof(QXBOARDINFO, BoardType) == 8);
static_assert(offsetof(QXBOARDINFO, SerialNumber) == 12);
static_assert(offsetof(QXBOARDINFO, BaseBoardVersion) == 44);
static_assert(offsetof(QXBOARDINFO, BaseBoardFirmwareVersion) == 48);
static_assert(offsetof(QXBOARDINFO, AddonBoardVersion) == 52);
static_assert(offsetof(QXBOARDINFO, AddonBoardFirmwareVersion) == 56);
static_assert(offsetof(QXBOARDINFO, AddonFwOptions) == 60);
static_assert(offsetof(QXBOARDINFO, BaseBoardFwOptions) == 64);
static_assert(offsetof(QXBOARDINFO, AddonHwOptions) == 68);
static_assert(offsetof(QXBOARDINFO, BaseBoardHwOptions) == 72);
static_assert(sizeof(QXBOARDSINFO) == 4);
static_assert(qxBoardsInfoSize(2) == 4 + 2 * 76);

static_assert(sizeof(QXVERSIONINFO) == 44);
static_assert(offsetof(QXVERSIONINFO, BaseBoardCpld) == 4);
static_assert(offsetof(QXVERSIONINFO, BaseBoardFpga) == 16);
static_assert(offsetof(QXVERSIONINFO, AddonFpga) == 20);
static_assert(offsetof(QXVERSIONINFO, AddonAnalogCpld) == 32);
static_assert(offsetof(QXVERSIONINFO, AddonTriggerCpld) == 36);
static_assert(offsetof(QXVERSIONINFO, AddonConfigCpld) == 40);

static_assert(sizeof(QX_FFT_FIRMWARE_INFO) == 160);
static_assert(offsetof(QX_FFT_FIRMWARE_INFO, AddonOptions) == 4);
static_assert(offsetof(QX_FFT_FIRMWARE_INFO, BaseBoardOptions) == 8);
static_assert(offsetof(QX_FFT_FIRMWARE_INFO, Expert1Options) == 16);
static_assert(offsetof(QX_FFT_FIRMWARE_INFO, Expert2Options) == 20);
static_assert(offsetof(QX_FFT_FIRMWARE_INFO, BaseBoardFirmwareVersion) == 76);
static_assert(offsetof(QX_FFT_FIRMWARE_INFO, Expert1FirmwareVersion) == 80);
static_assert(offsetof(QX_FFT_FIRMWARE_INFO, Expert2FirmwareVersion) == 84);
static_assert(offsetof(QX_FFT_FIRMWARE_INFO, AddonFirmwareVersion) == 108);

static_assert(sizeof(QXACQUISITIONCONFIG) == 112);
static_assert(offsetof(QXACQUISITIONCONFIG, SampleRate) == 8);
static_assert(offsetof(QXACQUISITIONCONFIG, ExternalClock) == 16);
static_assert(offsetof(QXACQUISITIONCONFIG, ExtClockSampleSkip) == 20);
static_assert(offsetof(QXACQUISITIONCONFIG, Mode) == 24);
static_assert(offsetof(QXACQUISITIONCONFIG, SampleBits) == 28);
static_assert(offsetof(QXACQUISITIONCONFIG, SampleResolution) == 32);
static_assert(offsetof(QXACQUISITIONCONFIG, SampleSize) == 36);
static_assert(offsetof(QXACQUISITIONCONFIG, SegmentCount) == 40);
static_assert(offsetof(QXACQUISITIONCONFIG, Depth) == 48);
static_assert(offsetof(QXACQUISITIONCONFIG, SegmentSize) == 56);
static_assert(offsetof(QXACQUISITIONCONFIG, TriggerTimeout) == 64);
static_assert(offsetof(QXACQUISITIONCONFIG, AcquisitionFlag) == 72);
static_assert(offsetof(QXACQUISITIONCONFIG, TriggerDelay) == 80);
static_assert(offsetof(QXACQUISITIONCONFIG, TriggerHoldoff) == 88);
static_assert(offsetof(QXACQUISITIONCONFIG, SampleOffset) == 96);
static_assert(offsetof(QXACQUISITIONCONFIG, TimeStampConfig) == 100);
static_assert(offsetof(QXACQUISITIONCONFIG, SegmentCountHigh) == 104);
static_assert(offsetof(QXACQUISITIONCONFIG, Reserved108) == 108);

static_assert(sizeof(QXCHANNELCONFIG) == 32);
static_assert(offsetof(QXCHANNELCONFIG, ChannelIndex) == 4);
static_assert(offsetof(QXCHANNELCONFIG, Coupling) == 8);
static_assert(offsetof(QXCHANNELCONFIG, InputRange) == 12);
static_assert(offsetof(QXCHANNELCONFIG, Impedance) == 16);
static_assert(offsetof(QXCHANNELCONFIG, Filter) == 20);
static_assert(offsetof(QXCHANNELCONFIG, DcOffset) == 24);

static_assert(sizeof(QXTRIGGERCONFIG) == 48);
static_assert(offsetof(QXTRIGGERCONFIG, TriggerIndex) == 4);
static_assert(offsetof(QXTRIGGERCONFIG, Condition) == 8);
static_assert(offsetof(QXTRIGGERCONFIG, Level) == 12);
static_assert(offsetof(QXTRIGGERCONFIG, Source) == 16);
static_assert(offsetof(QXTRIGGERCONFIG, ExtCoupling) == 20);
static_assert(offsetof(QXTRIGGERCONFIG, ExtRange) == 24);
static_assert(offsetof(QXTRIGGERCONFIG, ExtImpedance) == 28);
static_assert(offsetof(QXTRIGGERCONFIG, Reserved32) == 32);
static_assert(offsetof(QXTRIGGERCONFIG, Relation) == 44);
static_assert(qxChannelTableSize(3) == 4 + 3 * 32);
static_assert(qxTriggerTableSize(3) == 4 + 3 * 48);

static_assert(sizeof(QXSYSTEMCONFIG) == 32);
static_assert(offsetof(QXSYSTEMCONFIG, AcqConfig) == 8);
static_assert(offsetof(QXSYSTEMCONFIG, Channels) == 16);
static_assert(offsetof(QXSYSTEMCONFIG, Triggers) == 24);

static_assert(sizeof(QXSAMPLERATEENTRY) == 40);
static_assert(offsetof(QXSAMPLERATEENTRY, Text) == 8);
static_assert(sizeof(QXCAPSVALUEENTRY) == 40);
static_assert(offsetof(QXCAPSVALUEENTRY, Text) == 4);
static_assert(offsetof(QXCAPSVALUEENTRY, Flags) == 36);

static_assert(sizeof(QXTRANSFERREQUEST) == 48);
static_assert(offsetof(QXTRANSFERREQUEST, Mode) == 4);
static_assert(offsetof(QXTRANSFERREQUEST, Segment) == 8);
static_assert(offsetof(QXTRANSFERREQUEST, StartAddress) == 16);
static_assert(offsetof(QXTRANSFERREQUEST, Length) == 24);
static_assert(offsetof(QXTRANSFERREQUEST, Buffer) == 32);
static_assert(offsetof(QXTRANSFERREQUEST, Event) == 40);
static_assert(sizeof(QXTRANSFERRESULT) == 24);
static_assert(offsetof(QXTRANSFERRESULT, ActualLength) == 8);
static_assert(offsetof(QXTRANSFERRESULT, TickFrequencyLow) == 16);

static_assert(sizeof(QXTRANSFERREQUESTEX) == 56);
static_assert(offsetof(QXTRANSFERREQUESTEX, Mode) == 4);
static_assert(offsetof(QXTRANSFERREQUESTEX, StartSegment) == 8);
static_assert(offsetof(QXTRANSFERREQUESTEX, SegmentCount) == 12);
static_assert(offsetof(QXTRANSFERREQUESTEX, Start) == 16);
static_assert(offsetof(QXTRANSFERREQUESTEX, Length) == 24);
static_assert(offsetof(QXTRANSFERREQUESTEX, Buffer) == 32);
static_assert(offsetof(QXTRANSFERREQUESTEX, BufferBytes) == 40);
static_assert(offsetof(QXTRANSFERREQUESTEX, Reserved48) == 48);

static_assert(sizeof(QXOPTIONTEXT) == 44);
static_assert(offsetof(QXOPTIONTEXT, Kind) == 4);
static_assert(offsetof(QXOPTIONTEXT, Bit) == 5);
static_assert(offsetof(QXOPTIONTEXT, Text) == 12);

static_assert(sizeof(QXBOARDFAMILYENTRY) == 112);
static_assert(offsetof(QXBOARDFAMILYENTRY, FirstImageId) == 4);
static_assert(offsetof(QXBOARDFAMILYENTRY, SecondImageId) == 8);
static_assert(offsetof(QXBOARDFAMILYENTRY, FamilyFlags) == 12);
static_assert(offsetof(QXBOARDFAMILYENTRY, BoardLibrary) == 16);
static_assert(offsetof(QXBOARDFAMILYENTRY, FamilyCodeName) == 40);
static_assert(offsetof(QXBOARDFAMILYENTRY, ProductName) == 64);
static_assert(offsetof(QXBOARDFAMILYENTRY, FirmwareLibrary) == 88);
