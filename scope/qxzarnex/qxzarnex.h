#pragma once
// QxZarnEx: what a board type or an acquisition system offers, and the per-mode tables of
// sample rates, input ranges and skip counts. Plain C exports of libQxZarnEx.so.
//
// Functions that take a board type answer from fixed rules. Functions that take a system (the
// acquisition API's u32 lookup handle) read the system information first: the old board
// families answer by the same fixed rules, every other board by the acquisition API's
// capability queries, so a new board needs no change here. Nothing is kept between calls;
// a failed query falls back to a fixed answer. The API (libQxSsm.so) is bound at first use.
//
// The table builders change the system's pending mode (and channel 1's impedance, or the
// external clock) while they work and put the configuration they found back before they
// return, on every path. Entry arrays are the caller's, allocated with ZarnPageAlloc after the
// count pass; a builder releases an array it fails to fill with ZarnPageFree.

#include <cstddef>
#include <cstdint>
#include <vector>

// How the trigger engines of a system are arranged.
enum TYPE_TRIGGER : int32_t {
    TRIGGER_TYPE_SIMPLE = 0,       // one board, no trigger kind, or unknown
    TRIGGER_TYPE_SHARED = 1,       // every trigger machine has an engine of its own
    TRIGGER_TYPE_PER_ENGINE = 100, // fewer engines per board than machines, trigger kind 2
    TRIGGER_TYPE_PER_BOARD = 101,  // the same with one external trigger input per board
};

// One sample rate of a mode: the rate in Hz (-1 for the external-clock row) and its text.
struct _SampleRateEntry {
    int64_t Rate;
    char Text[32];
};
// One input range of channel 1: full scale in mV, its text, and the availability mask (one
// bit per coupling, impedance, range-flag and input combination).
struct _InputRangeEntry {
    uint32_t Range;
    char Text[32];
    uint32_t Mask;
};

struct _SampleRateTable {
    uint32_t Mode;             // in: the acquisition mode to describe
    uint32_t Count;            // out of the count pass, in for the fill pass
    _SampleRateEntry* Entries; // the caller's Count entries
};
struct _InputRangeTable {
    uint32_t Mode;
    uint32_t Count;
    _InputRangeEntry* Entries;
};
struct _SkipCountTable {
    uint32_t Mode;
    uint32_t SkipCount; // out
};

static_assert(sizeof(_SampleRateEntry) == 40 && offsetof(_SampleRateEntry, Text) == 8);
static_assert(sizeof(_InputRangeEntry) == 40 && offsetof(_InputRangeEntry, Text) == 4 &&
              offsetof(_InputRangeEntry, Mask) == 36);
static_assert(sizeof(_SampleRateTable) == 16 && offsetof(_SampleRateTable, Entries) == 8);
static_assert(sizeof(_InputRangeTable) == 16 && offsetof(_InputRangeTable, Entries) == 8);
static_assert(sizeof(_SkipCountTable) == 8);

extern "C" {

// ---- Modes and clocks of a system
int32_t GetAvailableModes(uint32_t system); // mode bits 0..3, or the query's negative status
int32_t IsReferenceClockAvailable(uint32_t system);
int32_t IsFlipClockAvailable(uint32_t system);

// ---- Fixed rules by board type
bool GetDefaultPowerSetting(uint32_t type);
int32_t IsDigital(uint32_t type);
int32_t GetCardTriggerChannelSource(uint32_t type);
int32_t IsTmbPresent(uint32_t type);
bool IsHwSupportTimeout(uint32_t type);
int32_t IsAlwaysSquareMulRec(uint32_t type);

// ---- Trigger resolution and multiple-record limits
int32_t GetTriggerRes(uint32_t type);
int32_t GetTriggerResEx(uint32_t system);
int32_t GetMaxPreMulRec(uint32_t type, uint32_t mode); // 0 for mode 0
int32_t IsPTMSupported(uint32_t system, uint32_t type);
uint32_t GetMaxGroupNum(uint32_t type);
uint32_t GetMaxGroupNumEx(uint32_t system);
int32_t IsMultipleRecordAvailable(uint32_t system, uint32_t type);
uint32_t GetMinDepth(uint32_t type, uint32_t mode, uint32_t channels, int32_t flag);
uint32_t GetMinDepthEx(uint32_t system, uint32_t mode, uint32_t channels, int32_t flag);

// ---- External clock
int64_t GetMinExtRate(uint32_t type);
int64_t GetMinExtRateEx(uint32_t system);
// Clamp *rate into the board's window: 0 when the rate was changed, 1 when it was kept.
int32_t CheckExtRateLimit(uint32_t type, uint32_t modeFlags, int64_t* rate);
int32_t CheckExtRateLimitEx(uint32_t system, int64_t* rate); // also 0 when info fails
void GetSkipLimits(uint32_t type, uint32_t addonOptions, uint32_t mode, uint32_t* minimum,
                   uint32_t* maximum);
bool IsExtClkAvailable(uint32_t type, uint32_t addonOptions);
bool IsExtClkAvailableEx(uint32_t system);

// ---- External trigger and trigger engines
// Bits: 0x1 level, 0x2 slope, 0x4 DC and AC, 0x8 2000 and 10000 mV, 0x10 50 Ohm and high
// impedance, 0x8000 board type 4097.
int32_t GetExtTrigCaps(uint32_t type);
int32_t GetExtTrigCapsEx(uint32_t system);
bool IsHighZAvailable(uint32_t system);
TYPE_TRIGGER GetTriggerType(uint32_t system);
uint32_t GetTriggerEnginesPerChannel(uint32_t system);

// ---- Channel features
bool IsChannelOffsetAvailable(uint32_t system, float* minimum, float* maximum);
int32_t IsChannelFilterAvailable(uint32_t system);
int32_t IsDirectAdcAvailable(uint32_t system);
// The direct-ADC range in mV (0: none); its text (at most 31 characters and a terminator) goes
// to `text` when that is not null.
uint32_t GetDirectAdcRange(uint32_t system, char* text);
bool IsUnipolar(uint32_t system);

// ---- Packed words of the signal-buffer description
uint32_t GetImpedCoupling(uint32_t coupling, uint32_t impedance);
uint32_t GetTrigConfig(uint32_t condition, uint32_t source, uint32_t level, uint32_t low);

// ---- Tables, each element in place. countOnly nonzero: the count pass; zero: the fill pass.
// 1, or a negative status; -22 for an element with Count above 0 but no entry array.
int32_t GetSRTable(uint32_t system, _SampleRateTable* table, uint32_t count, int32_t countOnly);
// As GetSRTable; also -9 when a temporary list cannot be allocated.
int32_t GetRangeTable(uint32_t system, _InputRangeTable* table, uint32_t count, int32_t countOnly);
// 1, or the negative status of reading the system information or the acquisition record.
int32_t GetSkipCountTable(uint32_t system, _SkipCountTable* table, uint32_t count);

// For tests: bind the acquisition API through this ordinal lookup (e.g. the recording fake's
// QxSsmEntryByOrdinal) instead of loading libQxSsm.so; null returns to the library.
void QxZarnExBindApiForTest(void* (*entryByOrdinal)(int32_t ordinal));

} // extern "C"

// The caller-owned vectors of the scope application.
inline int32_t GetSRTable(uint32_t system, std::vector<_SampleRateTable>& table,
                          int32_t countOnly) {
    return GetSRTable(system, table.data(), static_cast<uint32_t>(table.size()), countOnly);
}
inline int32_t GetRangeTable(uint32_t system, std::vector<_InputRangeTable>& table,
                             int32_t countOnly) {
    return GetRangeTable(system, table.data(), static_cast<uint32_t>(table.size()), countOnly);
}
inline int32_t GetSkipCountTable(uint32_t system, std::vector<_SkipCountTable>& table) {
    return GetSkipCountTable(system, table.data(), static_cast<uint32_t>(table.size()));
}
