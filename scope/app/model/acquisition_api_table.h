#pragma once
// The acquisition API as the scope application calls it: one table of operations bound by
// ordinal from libQxSsm.so when the application starts (the library is loaded, never
// linked). Tests bind another ordinal lookup (the recording fake) and may replace single
// entries to script answers.

#include "standins/qxssm/qxssm.h"

#include <cstdint>
#include <string>

struct VTAcquisitionApi {
    QxInitializeFn* Initialize = nullptr;         // 3
    QxGetSystemFn* GetSystem = nullptr;           // 10
    QxFreeSystemFn* FreeSystem = nullptr;         // 9
    QxGetSystemInfoFn* GetSystemInfo = nullptr;   // 11
    QxGetSystemCapsFn* GetSystemCaps = nullptr;   // 12
    QxGetFn* Get = nullptr;                       // 1
    QxSetFn* Set = nullptr;                       // 2
    QxDoFn* Do = nullptr;                         // 4
    QxGetStatusFn* GetStatus = nullptr;           // 5
    QxTransferFn* Transfer = nullptr;             // 7
    QxGetErrorStringFn* GetErrorString = nullptr; // 26

    bool complete() const;
};

// Status a call answers while its entry is not bound.
inline constexpr int32_t kVTApiNotBound = -45;

// The bound table; every entry answers kVTApiNotBound until a bind succeeds.
const VTAcquisitionApi& VTAcq();
// Whether a bind has succeeded (the unbound table is complete too: its entries refuse).
bool VTAcquisitionApiBound();

// Loads libQxSsm.so through the platform's module loader and binds every operation by
// ordinal. False (with the loader's or the missing ordinal's text in *error) leaves the
// table unbound. The module stays loaded for the life of the process.
bool VTLoadAcquisitionApi(std::string* error);

// Binds the table, and the capability library, to another ordinal lookup (tests).
bool VTBindAcquisitionApi(void* (*entryByOrdinal)(int32_t ordinal));

// Replaces the whole table (tests that wrap single operations); the capability library
// keeps its binding.
void VTReplaceAcquisitionApi(const VTAcquisitionApi& table);

// The API's text of a status (260-character buffer), or "Error <status>" when it has none.
std::string VTApiErrorText(int32_t status);
