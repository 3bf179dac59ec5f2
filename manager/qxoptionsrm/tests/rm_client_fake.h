#pragma once
// Control of libQxRmDLLFake.so: the four resource-manager client entries the page binds,
// answering from system-state records a test sets, and counting the calls.

#include "middle/qxrmproto/system_state.h"

#include <cstdint>

extern "C" {
// The systems, in index order; the count answer follows them unless set otherwise.
void QxRmFakeSetStates(const QXSYSTEMSTATE* states, uint32_t count);
// Scripted answers: the count (INT32_MIN: the number of states) and the refresh status.
void QxRmFakeSetCountAnswer(int32_t count);
void QxRmFakeSetRefreshAnswer(int32_t status);
uint32_t QxRmFakeRefreshCalls();
uint32_t QxRmFakeStateCalls();
}
