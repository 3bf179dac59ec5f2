#pragma once
// The acquisition API as this library uses it: six operations bound once by ordinal, and the
// small reads every rule is made of. A missing library or entry makes every call fail.

#include "standins/qxssm/qxssm.h"

#include <cstdint>

namespace qxzarnex {

struct ApiTable {
    QxGetSystemFn* getSystem = nullptr;         // ordinal 10
    QxFreeSystemFn* freeSystem = nullptr;       // ordinal 9
    QxGetSystemInfoFn* getSystemInfo = nullptr; // ordinal 11
    QxGetSystemCapsFn* getSystemCaps = nullptr; // ordinal 12
    QxGetFn* get = nullptr;                     // ordinal 1
    QxSetFn* set = nullptr;                     // ordinal 2
};

using EntryByOrdinal = void* (*)(int32_t ordinal);

// The bound table; binds libQxSsm.so on first use.
const ApiTable& api();
void bindApi(EntryByOrdinal lookup);

// The system information (size preset, zero-filled otherwise).
int32_t readInfo(uint32_t system, QXSYSTEMINFO& info);
// A capability without buffer: only its status counts.
bool capsSupported(uint32_t system, uint32_t capsId);
// A fixed-size capability answer; false when the query fails.
bool capsWord(uint32_t system, uint32_t capsId, uint32_t& word);
bool capsInt64(uint32_t system, uint32_t capsId, int64_t& value);
// A capability list into `bytes` of `buffer`; answers the status and in `written` the bytes
// the API reports, never more than `bytes`.
int32_t capsInto(uint32_t system, uint32_t capsId, void* buffer, uint32_t bytes, uint32_t& written);
int32_t capsSize(uint32_t system, uint32_t capsId, uint32_t& bytes);

int32_t getRecord(uint32_t system, int32_t selector, int32_t id, void* record);
int32_t setRecord(uint32_t system, int32_t id, void* record);

} // namespace qxzarnex
