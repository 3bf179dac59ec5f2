#pragma once
// The waveform-parameter file: a 332-byte header, then G x P 56-byte entries, one group of P
// checked measurements for every record (or, for a single record, every time-stamp event).
// Little-endian, texts in the ANSI code page (Latin-1 here), NUL-terminated in their fields.

#include <cstddef>
#include <cstdint>
#include <string>

namespace stdzarn {

struct WfpTime { // UTC, laid out as the Windows SYSTEMTIME record
    uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};

struct WfpHeader {
    int32_t headerSize; // 332
    int32_t zero;
    int32_t one;
    char bufferName[32];
    char fileName[256]; // the name given to the save, before its extension is changed
    WfpTime written;
    int32_t records;
    int32_t parameters;
    int32_t measurementsPerRecord;
    int32_t reserved;
};
static_assert(offsetof(WfpHeader, bufferName) == 12);
static_assert(offsetof(WfpHeader, fileName) == 44);
static_assert(offsetof(WfpHeader, written) == 300);
static_assert(offsetof(WfpHeader, records) == 316);
static_assert(sizeof(WfpHeader) == 332);

enum WfpValueType : int32_t {
    wfpNone = 0,
    wfpUInt32 = 1,
    wfpFloat = 2,
    wfpDouble = 4,
    wfpInt32 = 8
};

struct WfpEntry {
    int32_t valueType;
    int32_t zero;
    uint8_t value[8]; // a double, or a 32-bit value in the first four bytes
    char name[32];
    char unit[8];
};
static_assert(offsetof(WfpEntry, value) == 8);
static_assert(offsetof(WfpEntry, name) == 16);
static_assert(offsetof(WfpEntry, unit) == 48);
static_assert(sizeof(WfpEntry) == 56);

// The parameter file's name for a save name: kept when it ends in ".wfp", a final ".sig"
// becomes ".wfp", anything else gets ".wfp" appended. Only the first occurrence of each
// extension counts, and case matters.
std::string wfpFileName(std::string name);

// Copies `text` into a field of `size` bytes: at most size - 1 characters and a NUL.
void putWfpText(char* field, size_t size, const std::string& text);

} // namespace stdzarn
