#pragma once
// The recording fake of the acquisition API, bound for the capture engine, with two test
// controls on top: a status script per system (what QxGetStatus answers after each start;
// a force moves it on to "triggered" then "ended", an abort to "ended") and a hook called
// before each QxSet, through which a test edits the configuration mid-push.

#include "scope/app/model/acquisition_api_table.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace vtcapture::test {

// Resets the fake and binds the engine and the capability library to it, with the scripted
// operations in place.
void bindScriptedFake();

// After each start the system answers these statuses in turn, then keeps the last one.
// An empty script answers 0 (the fake's own behaviour).
void setStatusScript(uint32_t handle, std::vector<int32_t> statuses);

// Called before every QxSet (id, pass through the call log) on any system.
void setCallHook(std::function<void(uint32_t handle, int32_t id)> hook);

// Counts of scripted calls since the last bind.
int countOf(const char* operation, int64_t firstArg = -1);

// A system of the fake: information with the given counts, locked by this process.
QXSYSTEMINFO systemInfo(uint32_t boardType, uint32_t channels, uint32_t boards, uint32_t triggers,
                        int64_t maxMemory = 1 << 24);
uint32_t addLockedSystem(const QXSYSTEMINFO& info, uint32_t handle = 0x40001);

} // namespace vtcapture::test
