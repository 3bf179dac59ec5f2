#pragma once
// What tells the seven board drivers apart: their link name, code generation, board-table
// size, board-state block layout and dispatch form. Each driver passes its own to StartDriver.

#include "platform/ksim/wdf.h"

namespace qxk {

enum class Generation { A, B };
// The board families whose handlers differ beyond the generation.
enum class Family { Fendra, Mirrow, Quintal, Ulmo, FendraMax };

inline constexpr ULONG kNoField = 0xFFFFFFFFu;

struct DriverTraits {
    const char* linkBaseName; // "QxBrenthWDF": boards are linked as \DosDevices\QxBrenthWDF00
    Generation generation;
    ULONG boardSlots;    // board table size and highest board index + 1
    bool mergedDispatch; // one handler in place of a board stage and a common stage
    ULONG blockSize;     // board-state block
    ULONG blockVersion;  // 0: the block's header is only its size
    // Offsets of the fields in the board-state block the driver writes; kNoField: none.
    ULONG deviceIdOffset;
    ULONG pcieFlagOffset;
    ULONG inUseOffset;
    ULONG initialisedOffset;
    ULONG recordCountOffset = kNoField; // where the driver keeps the board's record count
    Family family = Family::Fendra;
    bool boardEventOnRecordCount = false; // the board-wide event follows the record count
};

NTSTATUS StartDriver(const DriverTraits& traits, PDRIVER_OBJECT driverObject,
                     PUNICODE_STRING registryPath);

} // namespace qxk

// Every driver module defines its entry as a call of StartDriver with its own traits.
#define QXK_DRIVER_ENTRY(traits)                                                                   \
    extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(                        \
        PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {                               \
        return qxk::StartDriver(traits, driverObject, registryPath);                               \
    }
