/*
 * Defines the parameter numbers and the byte-exact records used to exchange data with the expert
 * firmware and calibration functions. The records are packed to one byte, so every gap is spelled
 * out as a padding field whose name ends in its byte offset. Where a record has a Size word it
 * comes first, and the comment beside it gives the value that equals the size of the struct. The
 * assertions at the end pin sizes and key offsets, so a layout change stops the build instead of
 * shifting data silently.
 */
#pragma once
// The records of the expert-firmware and calibration calls (offsets in bytes; records
// without a size word are sent as they are).

#include <cstddef>
#include <cstdint>

namespace qxlv {

// These numbers are passed across the interface and are not consecutive, so they must not be
// renumbered or turned into a running enumeration.
inline constexpr int32_t kParamFir = 8;
inline constexpr int32_t kParamFftConfig = 15;
inline constexpr int32_t kParamFftWindow = 16;
inline constexpr int32_t kParamMulRecAveraging = 17;
inline constexpr int32_t kParamTrigOutDelay = 18;
inline constexpr int32_t kParamEepromRead = 20;
inline constexpr int32_t kParamEepromWrite = 21;
inline constexpr int32_t kParamSendDac = 27;
inline constexpr int32_t kParamSelfTest = 31;
inline constexpr int32_t kParamDelayLine = 32;
inline constexpr int32_t kParamCalToEeprom = 36;
inline constexpr int32_t kParamAddonReset = 45;
inline constexpr int32_t kParamReadDac = 60;
inline constexpr int32_t kParamResetAdc = 61;
inline constexpr int32_t kParamAdcAlignment = 62;
inline constexpr int32_t kParamCalibMode = 64;
inline constexpr int32_t kParamCalibDc = 65;
inline constexpr int32_t kParamCalibA2d = 66;
inline constexpr int32_t kParamNiosCommand = 74;
inline constexpr int32_t kParamDdcMode = 205;
inline constexpr int32_t kParamDdcConfig = 400;
inline constexpr int32_t kParamDdcCommand = 401;
inline constexpr int32_t kParamDdcOverflow = 402;

#pragma pack(push, 1)
// Switches are full 32-bit words here, not bool, which would take one byte under this packing and
// move all later fields.
struct FftConfigRecord {
    uint32_t Size; // 32
    uint16_t FftSize;
    uint16_t Padding6;
    uint32_t Enable;
    uint32_t Average;
    uint32_t RealOnly;
    uint32_t Windowing;
    uint32_t Inverse;
    uint32_t MultipleRecord;
};

// The coefficient array has a fixed size: 16 bytes of header plus 20 values of 2 bytes make the 56
// of Size.
struct FirRecord {
    uint32_t Size; // 56
    uint32_t Enable;
    uint32_t Symmetrical;
    uint32_t Factor;
    int16_t Coefficients[20];
};

// Has no Size word. Scale starts at offset 6, right after the 16-bit count, and the two padding
// bytes round 10 bytes up to 12.
struct DdcConfigRecord {
    uint32_t NcoFrequency;
    uint16_t StageCount;
    uint8_t Scale[4];
    uint8_t Padding10[2];
};

struct DdcOverflowRecord {
    uint32_t Flags[4];
};

struct TrigOutDelayRecord {
    uint32_t Size; // 12
    int16_t Delay;
    uint16_t Padding6;
    uint32_t Enabled;
};

struct DacRecord {
    uint32_t Size; // 12
    uint8_t Card;
    uint8_t DacId;
    uint8_t Address;
    uint8_t Padding7;
    uint16_t Value;
    uint16_t Padding10;
};

struct DelayLineRecord {
    int16_t Edge;
    int16_t Delay;
    int16_t Zero;
    int16_t Fine;
};

// Carries both directions: ReadBackWord is the answer and lies between the input words, so the
// same record has to be kept and read after the call.
struct NiosCommandRecord {
    uint32_t Word1;
    uint32_t Word2;
    uint32_t ReadBackWord; // answer
    uint32_t Word3;
    uint16_t HalfWord;
    uint8_t ReadBack;
    uint8_t Padding19;
};

struct CalibModeRecord {
    uint32_t Size; // 12
    uint8_t A;
    uint8_t Padding5;
    uint16_t B;
    uint8_t C;
    uint8_t Padding9[3];
};

// Input fields come first and the signed Answer occupies the last four bytes, at offset 20.
struct CalibDcRecord {
    uint32_t Size; // 24
    uint8_t A;
    uint8_t Padding5[3];
    uint32_t B;
    uint32_t C;
    uint32_t D;
    int32_t Answer;
};

// Two answers follow the inputs, at offsets 16 and 20. The three bytes after C keep them on a
// 4-byte boundary.
struct CalibA2dRecord {
    uint32_t Size; // 24
    uint8_t A;
    uint8_t Padding5[3];
    uint32_t B;
    uint8_t C;
    uint8_t Padding13[3];
    int32_t Answer1;
    int32_t Answer2;
};

struct AdcAlignmentRecord {
    uint32_t Size; // 28
    uint16_t Card;
    uint16_t Padding6;
    int32_t Values[4];
    uint8_t Flags[4];
};

// The record holds a pointer to the data, not the data itself, so the buffer must outlive the
// call. Four words put the pointer at offset 16, and the total of 24 holds only with 8-byte
// pointers; a 32-bit build fails the assertion below.
struct EepromRecord {
    uint32_t Size; // 24
    uint32_t Length;
    uint32_t Offset;
    uint32_t Padding12;
    void* Buffer;
};

// Kept as raw bytes, with no Size word and no named fields.
struct AddonResetRecord {
    uint8_t Bytes[24];
};
#pragma pack(pop)

// The offsets checked are mostly those behind padding or narrow fields, where a wrong type would
// first show. A new field or a changed width needs the matching assertion updated with it.
static_assert(sizeof(FftConfigRecord) == 32 && offsetof(FftConfigRecord, Enable) == 8 &&
              offsetof(FftConfigRecord, Windowing) == 20 &&
              offsetof(FftConfigRecord, MultipleRecord) == 28);
static_assert(sizeof(FirRecord) == 56 && offsetof(FirRecord, Coefficients) == 16);
static_assert(sizeof(DdcConfigRecord) == 12 && offsetof(DdcConfigRecord, Scale) == 6);
static_assert(sizeof(DdcOverflowRecord) == 16);
static_assert(sizeof(TrigOutDelayRecord) == 12 && offsetof(TrigOutDelayRecord, Enabled) == 8);
static_assert(sizeof(DacRecord) == 12 && offsetof(DacRecord, Address) == 6 &&
              offsetof(DacRecord, Value) == 8);
static_assert(sizeof(DelayLineRecord) == 8 && offsetof(DelayLineRecord, Fine) == 6);
static_assert(sizeof(NiosCommandRecord) == 20 && offsetof(NiosCommandRecord, Word3) == 12 &&
              offsetof(NiosCommandRecord, HalfWord) == 16 &&
              offsetof(NiosCommandRecord, ReadBack) == 18);
static_assert(sizeof(CalibModeRecord) == 12 && offsetof(CalibModeRecord, B) == 6 &&
              offsetof(CalibModeRecord, C) == 8);
static_assert(sizeof(CalibDcRecord) == 24 && offsetof(CalibDcRecord, B) == 8 &&
              offsetof(CalibDcRecord, Answer) == 20);
static_assert(sizeof(CalibA2dRecord) == 24 && offsetof(CalibA2dRecord, C) == 12 &&
              offsetof(CalibA2dRecord, Answer1) == 16);
static_assert(sizeof(AdcAlignmentRecord) == 28 && offsetof(AdcAlignmentRecord, Values) == 8 &&
              offsetof(AdcAlignmentRecord, Flags) == 24);
static_assert(sizeof(EepromRecord) == 24 && offsetof(EepromRecord, Buffer) == 16);

} // namespace qxlv
