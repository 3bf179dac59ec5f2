#pragma once
// QXSYSTEMSTATE: one acquisition system as the resource manager sees it, 1288 bytes. The
// record is handed to callers in memory (hence the packed layout with its offsets fixed)
// and travels on the wire through the explicit writer and reader below.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zarn::qxrm {

inline constexpr uint8_t kStateFree = 0;
inline constexpr uint8_t kStateLocked = 1;
inline constexpr uint8_t kStateRemoteInUse = 4;

} // namespace zarn::qxrm

#pragma pack(push, 1)
struct QXSYSTEMSTATE {
    uint32_t Size; // 1288
    char BoardName[32];
    uint32_t BoardType;
    uint32_t BoardCount;
    uint32_t ChannelCount;
    int64_t MaxMemory;
    uint32_t SampleBits;
    uint32_t LookupHandle;
    char SerialNumber[16][32]; // the first BoardCount entries, at most 16
    uint8_t State;             // 0 free, 1 locked by a process, 4 remote system used elsewhere
    uint8_t Reserved1[3];
    uint32_t LockHours; // the lock age fields are 0 unless State is 1
    uint32_t LockMinutes;
    uint32_t LockSeconds;
    uint32_t LockMilliseconds;
    uint32_t OwnerProcessId; // 0 when none
    char OwnerText[256];     // owner's executable, or the remote host and user
    uint8_t VersionInfo[44]; // QXVERSIONINFO, all zero when unavailable
    uint8_t Reserved2[4];
    uint8_t FirmwareInfo[160]; // record of parameter 48 as read at enumeration
    uint32_t BaseBoardVersion; // of board 1
    uint32_t AddonBoardVersion;
    uint8_t BoardParam77[16][10]; // per board: u16 board index (from 1), 8 bytes of the library
    char RemoteAddress[32];       // "%d.%d.%d.%d" for a remote system, else empty
    uint8_t CapsSupported;        // 1 when the system answered the support test of 0x150000
    uint8_t Reserved3[3];
    uint32_t Param81;
    uint32_t Param82;
    uint32_t Param83;
    uint32_t FirmwareImageCount;
    uint8_t ImageSignatureValid[3];
    uint8_t Reserved4;
};
#pragma pack(pop)

static_assert(sizeof(QXSYSTEMSTATE) == 1288);
static_assert(offsetof(QXSYSTEMSTATE, BoardName) == 4);
static_assert(offsetof(QXSYSTEMSTATE, BoardType) == 36);
static_assert(offsetof(QXSYSTEMSTATE, BoardCount) == 40);
static_assert(offsetof(QXSYSTEMSTATE, ChannelCount) == 44);
static_assert(offsetof(QXSYSTEMSTATE, MaxMemory) == 48);
static_assert(offsetof(QXSYSTEMSTATE, SampleBits) == 56);
static_assert(offsetof(QXSYSTEMSTATE, LookupHandle) == 60);
static_assert(offsetof(QXSYSTEMSTATE, SerialNumber) == 64);
static_assert(offsetof(QXSYSTEMSTATE, State) == 576);
static_assert(offsetof(QXSYSTEMSTATE, LockHours) == 580);
static_assert(offsetof(QXSYSTEMSTATE, LockMinutes) == 584);
static_assert(offsetof(QXSYSTEMSTATE, LockSeconds) == 588);
static_assert(offsetof(QXSYSTEMSTATE, LockMilliseconds) == 592);
static_assert(offsetof(QXSYSTEMSTATE, OwnerProcessId) == 596);
static_assert(offsetof(QXSYSTEMSTATE, OwnerText) == 600);
static_assert(offsetof(QXSYSTEMSTATE, VersionInfo) == 856);
static_assert(offsetof(QXSYSTEMSTATE, FirmwareInfo) == 904);
static_assert(offsetof(QXSYSTEMSTATE, BaseBoardVersion) == 1064);
static_assert(offsetof(QXSYSTEMSTATE, AddonBoardVersion) == 1068);
static_assert(offsetof(QXSYSTEMSTATE, BoardParam77) == 1072);
static_assert(offsetof(QXSYSTEMSTATE, RemoteAddress) == 1232);
static_assert(offsetof(QXSYSTEMSTATE, CapsSupported) == 1264);
static_assert(offsetof(QXSYSTEMSTATE, Param81) == 1268);
static_assert(offsetof(QXSYSTEMSTATE, Param82) == 1272);
static_assert(offsetof(QXSYSTEMSTATE, Param83) == 1276);
static_assert(offsetof(QXSYSTEMSTATE, FirmwareImageCount) == 1280);
static_assert(offsetof(QXSYSTEMSTATE, ImageSignatureValid) == 1284);

namespace zarn::qxrm {

std::array<uint8_t, 1288> encodeSystemState(const QXSYSTEMSTATE& state);
QXSYSTEMSTATE decodeSystemState(std::span<const uint8_t, 1288> bytes);

} // namespace zarn::qxrm
