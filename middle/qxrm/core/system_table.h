#pragma once
// QxRm_Shared_Memory: the resource manager's table of acquisition systems, a 16-byte header
// and 16 system records, kept in a named section so every build on the host shares it.

#include "middle/qxdrv/qxdrv_records.h"

#include <cstddef>
#include <cstdint>

namespace zarn::qxrm {

inline constexpr size_t kMaxSystems = 16;
inline constexpr size_t kMaxBoardsPerSystem = 16;
inline constexpr size_t kMaxFirmwareImages = 3;
inline constexpr size_t kOwnerPathBytes = 260;

#pragma pack(push, 1)

struct QXRMSYSTEMRECORD {
    uint16_t Index; // position in the dispatcher's count order, from 1
    uint8_t Reserved2[2];
    int32_t DriverHandle; // for a remote system its IPv4 address, first byte highest
    uint32_t LookupHandle;
    uint8_t State; // 0 free, 1 locked by a process, 4 remote system used by another host
    uint8_t Reserved13[3];
    uint32_t OwnerProcessId;
    char OwnerPath[kOwnerPathBytes];
    QXSYSTEMINFO SystemInfo;
    uint32_t LockTick; // ms tick when the lock was granted
    uint32_t BaseBoardVersion;
    uint32_t AddonBoardVersion;
    char SerialNumber[kMaxBoardsPerSystem][32];
    QXVERSIONINFO VersionInfo;
    uint8_t FirmwareInfo[160]; // record of parameter 48
    uint8_t BoardParam77[kMaxBoardsPerSystem][10];
    uint8_t CapsSupported;
    uint8_t Reserved1257[3];
    uint32_t Param81;
    uint32_t Param82;
    uint32_t Param83;
    uint32_t FirmwareImageCount;
    uint8_t ImageSignatureValid[kMaxFirmwareImages];
    uint8_t Reserved1279;
};

struct QxRmSharedMemory {
    uint16_t Mode; // of the latest "Init" (0) or "ReSet", as received
    uint8_t Reserved2[2];
    uint32_t ModeFlag;   // 1 when the latest enumeration ran with a mode of 1 or more
    int32_t SystemCount; // as the dispatcher reported it at the latest enumeration
    int32_t LockedCount; // locks granted and not yet dropped, never below 0
    QXRMSYSTEMRECORD Records[kMaxSystems];
};

#pragma pack(pop)

static_assert(sizeof(QXRMSYSTEMRECORD) == 1280);
static_assert(offsetof(QXRMSYSTEMRECORD, DriverHandle) == 4);
static_assert(offsetof(QXRMSYSTEMRECORD, LookupHandle) == 8);
static_assert(offsetof(QXRMSYSTEMRECORD, State) == 12);
static_assert(offsetof(QXRMSYSTEMRECORD, OwnerProcessId) == 16);
static_assert(offsetof(QXRMSYSTEMRECORD, OwnerPath) == 20);
static_assert(offsetof(QXRMSYSTEMRECORD, SystemInfo) == 280);
static_assert(offsetof(QXRMSYSTEMRECORD, LockTick) == 368);
static_assert(offsetof(QXRMSYSTEMRECORD, BaseBoardVersion) == 372);
static_assert(offsetof(QXRMSYSTEMRECORD, AddonBoardVersion) == 376);
static_assert(offsetof(QXRMSYSTEMRECORD, SerialNumber) == 380);
static_assert(offsetof(QXRMSYSTEMRECORD, VersionInfo) == 892);
static_assert(offsetof(QXRMSYSTEMRECORD, FirmwareInfo) == 936);
static_assert(offsetof(QXRMSYSTEMRECORD, BoardParam77) == 1096);
static_assert(offsetof(QXRMSYSTEMRECORD, CapsSupported) == 1256);
static_assert(offsetof(QXRMSYSTEMRECORD, Param81) == 1260);
static_assert(offsetof(QXRMSYSTEMRECORD, Param82) == 1264);
static_assert(offsetof(QXRMSYSTEMRECORD, Param83) == 1268);
static_assert(offsetof(QXRMSYSTEMRECORD, FirmwareImageCount) == 1272);
static_assert(offsetof(QXRMSYSTEMRECORD, ImageSignatureValid) == 1276);
static_assert(sizeof(QxRmSharedMemory) == 20496);
static_assert(offsetof(QxRmSharedMemory, ModeFlag) == 4);
static_assert(offsetof(QxRmSharedMemory, SystemCount) == 8);
static_assert(offsetof(QxRmSharedMemory, LockedCount) == 12);
static_assert(offsetof(QxRmSharedMemory, Records) == 16);

// Lookup handle of the system at `position` (from 0) with driver handle `driverHandle`.
uint32_t lookupHandleFor(size_t position, int32_t driverHandle);

} // namespace zarn::qxrm
