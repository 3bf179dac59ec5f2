#pragma once
// QxRmDLL: the client library of the resource manager. Every export is one request and one
// reply over its own loopback connection to the service; "pid" arguments are added by the
// library. Exports answer the i32 status codes of the driver layer and never throw.
//
// Limits: a service that cannot be connected to and sent the request within 3000 ms of the
// call answers -20 (QxRmInitialize: -3); so does one whose complete reply does not follow
// within 3 s, or within 10 minutes for the two enumerating exports QxRmInitialize and
// QxRmReInitialize, which may include a firmware update.

#include "middle/qxdrv/qxdrv_records.h"
#include "middle/qxrmproto/system_state.h"

#include <cstdint>

extern "C" {

// Start the socket library (once per process) and ask the service to enumerate the systems.
// -19 when the socket library cannot be started, -3 when the service cannot be reached.
int32_t QxRmInitialize();
int32_t QxRmReInitialize(int16_t mode);

int32_t QxRmGetNumberOfSystems();
int32_t QxRmGetAvailableSystems();
int32_t QxRmRefreshAllSystemHandles();

// Locks the first free system that matches (0 = any) for this process. When the status is
// 0 or more, *handle receives the lookup handle; otherwise *handle is left as it was.
int32_t QxRmGetSystem(uint32_t boardType, uint32_t channelCount, uint32_t sampleBits,
                      uint32_t* handle, int16_t systemIndex);

// The record pointers must not be null (-22, nothing sent).
int32_t QxRmGetSystemInfo(uint32_t handle, QXSYSTEMINFO* info);
int32_t QxRmGetSystemStateByHandle(uint32_t handle, QXSYSTEMSTATE* state);
int32_t QxRmGetSystemStateByIndex(int16_t systemIndex, QXSYSTEMSTATE* state);

int32_t QxRmIsSystemHandleValid(uint32_t handle);
int32_t QxRmLockSystem(uint32_t handle);
int32_t QxRmFreeSystem(uint32_t handle);

} // extern "C"
