#pragma once
// libQxRmStatesFake.so: the resource-manager client's three state queries over system states
// the test sets, for records of board types the simulated boards do not have.

#include "middle/qxrmproto/system_state.h"

#include <cstdint>

extern "C" {
// Replaces the systems the queries answer for (`count` states, copied).
void QxRmStatesFakeSet(const QXSYSTEMSTATE* states, uint32_t count);
}
