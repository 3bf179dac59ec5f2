#pragma once
// Numbers of the driver interface other than status codes: parameter ids, actions,
// capability categories, acquisition-mode bits and the forms of the system handles.

#include <cstdint>

namespace qxdrv {

// Parameter ids of QxDrvGetParams / QxDrvSetParams / QxDrvValidateParams.
inline constexpr uint32_t kParamBoardsInfo = 1;
inline constexpr uint32_t kParamSystemConfig = 3;
inline constexpr uint32_t kParamChannelConfig = 4;
inline constexpr uint32_t kParamTriggerConfig = 5;
inline constexpr uint32_t kParamAcquisitionConfig = 6;
inline constexpr uint32_t kParamVersionInfo = 40;
inline constexpr uint32_t kParamFirmwareInfo = 48;

// Actions of QxDrvDo.
inline constexpr uint32_t kActionCommit = 1;
inline constexpr uint32_t kActionStart = 2;
inline constexpr uint32_t kActionForce = 3;
inline constexpr uint32_t kActionAbort = 4;
inline constexpr uint32_t kActionCalibrate = 5;
inline constexpr uint32_t kActionReset = 6;
inline constexpr uint32_t kActionCommitCoerce = 7;
inline constexpr uint32_t kActionResetTimeStamps = 8;
inline constexpr uint32_t kActionResetHistogram = 9;
inline constexpr uint32_t kActionHardReset = 12;

// Acquisition status of QxDrvGetAcquisitionStatus.
inline constexpr uint32_t kAcqStatusReady = 0;
inline constexpr uint32_t kAcqStatusWaitingForTrigger = 1;
inline constexpr uint32_t kAcqStatusTriggered = 2;

// Event types of QxDrvRegisterEventHandle.
inline constexpr uint32_t kEventTrigger = 0;
inline constexpr uint32_t kEventEndOfAcquisition = 1;

// Capability ids (QxCapsId): category in the high 16 bits, index in the low 16 bits.
inline constexpr uint32_t QX_CAPS_SAMPLE_RATES = 0x10000;
inline constexpr uint32_t QX_CAPS_INPUT_RANGES = 0x20000;
inline constexpr uint32_t QX_CAPS_IMPEDANCES = 0x30000;
inline constexpr uint32_t QX_CAPS_COUPLINGS = 0x40000;
inline constexpr uint32_t QX_CAPS_ACQ_MODES = 0x50000;
inline constexpr uint32_t QX_CAPS_CHANNEL_FLAGS = 0x60000;
inline constexpr uint32_t kCapsCategoryMask = 0xFFFF0000;

// Flags of input-range and impedance capability entries.
inline constexpr uint32_t kRangeAt1MOhm = 1;
inline constexpr uint32_t kRangeAt50Ohm = 2;
inline constexpr uint32_t kRangeExtTrigger = 4;
inline constexpr uint32_t kRangeDirectAdc = 8;

// Acquisition Mode bits.
inline constexpr uint32_t kModeSingle = 1;
inline constexpr uint32_t kModeDual = 2;
inline constexpr uint32_t kModeQuad = 4;
inline constexpr uint32_t kModeOctal = 8;
inline constexpr uint32_t kModeHistogram = 0x20;
inline constexpr uint32_t kModeReferenceClock = 0x400;
inline constexpr uint32_t kModeSoftwareAveraging = 0x1000;
inline constexpr uint32_t kModeExpert1 = 0x40000000;
inline constexpr uint32_t kModeExpert2 = 0x80000000;

// Coupling bits.
inline constexpr uint32_t kCouplingDc = 1;
inline constexpr uint32_t kCouplingAc = 2;
inline constexpr uint32_t kCouplingDifferential = 4;
inline constexpr uint32_t kCouplingDirectAdc = 8;

// Lookup handles as the resource manager assigns them: (position + 11) | 0x20000,
// | 0x40000 for an emulated system, | 0xA0000 (bit 0x80000) for a remote one.
inline constexpr uint32_t kLookupHandleBase = 11;
inline constexpr uint32_t kLookupHandleLocal = 0x20000;
inline constexpr uint32_t kLookupHandleEmulated = 0x40000;
inline constexpr uint32_t kLookupHandleRemote = 0xA0000;
inline constexpr uint32_t kLookupHandleRemoteBit = 0x80000;

inline constexpr bool isRemoteLookupHandle(uint32_t handle) {
    return (handle & kLookupHandleRemoteBit) != 0;
}

} // namespace qxdrv
