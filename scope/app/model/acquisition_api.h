#pragma once
// The acquisition API as the model calls it: bound once by ordinal from libQxSsm.so, or, in
// tests, through another ordinal lookup (which also binds the capability library).

#include "standins/qxssm/qxssm.h"

#include <cstdint>

struct VTApiTable {
    QxGetSystemInfoFn* getSystemInfo = nullptr; // ordinal 11
    QxGetSystemCapsFn* getSystemCaps = nullptr; // ordinal 12
    QxGetFn* get = nullptr;                     // ordinal 1
    QxSetFn* set = nullptr;                     // ordinal 2
};

const VTApiTable& VTApi();
// Binds both the model and the capability library to `lookup` (null: back to the library).
void VTBindApi(void* (*lookup)(int32_t ordinal));

// Status of a missing API entry.
inline constexpr int32_t kVTApiMissing = -45;
