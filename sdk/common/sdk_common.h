#pragma once
// Code the language bindings share: record reads as every binding makes them, the
// comparison of the pending configuration with the committed one, and the disk-stream
// record of the expert calls. Everything calls the acquisition API by name.

#include "standins/qxssm/qxssm.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace zarn::sdk {

// ---- Record reads: the buffer is zero-filled, its size set and its index preset.

int32_t readAcquisition(uint32_t handle, int32_t configId, QXACQUISITIONCONFIG& record);
int32_t readChannel(uint32_t handle, int32_t configId, uint32_t channel, QXCHANNELCONFIG& record);
int32_t readTrigger(uint32_t handle, int32_t configId, uint32_t trigger, QXTRIGGERCONFIG& record);
int32_t readSystemInfo(uint32_t handle, QXSYSTEMINFO& info);

// ---- Pending against committed configuration

struct SystemGeometry {
    uint32_t channelCount = 0;
    uint32_t boardCount = 0;
    uint32_t triggerCount = 0;
};

// The distance between the channels compared: each board uses Mode & 0xF channels in a
// mode, and only the first of each group carries the group's settings. A geometry or mode
// that would divide by zero, or a step of 0, compares every channel.
uint32_t channelStep(const SystemGeometry& geometry, uint32_t mode);

struct Comparison {
    int32_t status = 1;   // the first failing read's status, or 1
    bool changed = false; // a difference was found
};

// Acquisition record, then the channels, then the triggers, committed before pending; the
// first difference ends it. The first failing read ends it with its status. `geometry` is
// asked only once the acquisition records are equal; nullopt ends it with -6.
Comparison comparePendingStrict(uint32_t handle,
                                const std::function<std::optional<SystemGeometry>()>& geometry);

// The same records, but any failed read counts as a difference; the geometry comes from
// QxGetSystemInfo (a failed call leaves it zero).
bool pendingDiffersLenient(uint32_t handle);

// ---- The disk-stream record of QxExpertCall

inline constexpr uint32_t kDiskStreamInitialize = 0x6000000A;
inline constexpr uint32_t kDiskStreamStart = 0x6000000B;
inline constexpr uint32_t kDiskStreamStatus = 0x6000000C;
inline constexpr uint32_t kDiskStreamStop = 0x6000000D;
inline constexpr uint32_t kDiskStreamClose = 0x6000000E;
inline constexpr uint32_t kDiskStreamAcqCount = 0x6000000F;
inline constexpr uint32_t kDiskStreamWriteCount = 0x60000010;
inline constexpr uint32_t kDiskStreamError = 0x60000011;

inline constexpr uint32_t kDiskStreamMaxChannels = 16;
inline constexpr size_t kDiskStreamFolderSize = 256; // terminator included

#pragma pack(push, 1)
struct QXDISKSTREAMRECORD {
    uint32_t Size; // 352
    uint32_t FunctionId;
    int32_t Timeout;
    uint32_t Padding12;
    int64_t TransferStart;
    int64_t TransferLength;
    uint32_t RecordStart;
    uint32_t RecordCount;
    uint32_t AcqCount;
    uint32_t Result;
    uint32_t TimeStamp; // 0 or 1
    uint32_t WaitValue;
    uint32_t ChannelCount;
    uint16_t Channels[kDiskStreamMaxChannels];
    char Folder[kDiskStreamFolderSize];
    uint8_t Reserved348[4];
};
#pragma pack(pop)
static_assert(sizeof(QXDISKSTREAMRECORD) == 352);
static_assert(offsetof(QXDISKSTREAMRECORD, TransferStart) == 16);
static_assert(offsetof(QXDISKSTREAMRECORD, RecordStart) == 32);
static_assert(offsetof(QXDISKSTREAMRECORD, Result) == 44);
static_assert(offsetof(QXDISKSTREAMRECORD, WaitValue) == 52);
static_assert(offsetof(QXDISKSTREAMRECORD, ChannelCount) == 56);
static_assert(offsetof(QXDISKSTREAMRECORD, Channels) == 60);
static_assert(offsetof(QXDISKSTREAMRECORD, Folder) == 92);

// A zero-filled record of the function, its size set.
QXDISKSTREAMRECORD diskStreamRecord(uint32_t functionId);

} // namespace zarn::sdk
