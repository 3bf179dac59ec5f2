#pragma once
// Test-only board library: a few systems, entries that its build leaves out of its exports,
// answers a test can set. Every entry records its latest call.
//
// Built per variant with FAKE_TAG (e.g. "A"), FAKE_SYSTEMS and FAKE_HANDLE_BASE. In every
// process these environment variables, read at each call, change it:
//   QXFAKE_<TAG>_SYSTEMS      number of systems
//   QXFAKE_<TAG>_COUNT        answer of the count entry (e.g. -63)
//   QXFAKE_<TAG>_ATTACH       0 makes the attach check refuse
//   QXFAKE_<TAG>_BOARD_TYPE   the board type _QxDrvIsMyBoardType claims
//   QXFAKE_<TAG>_FIRMWARE     answer of QxDrvAutoFirmwareUpdate

#include <cstdint>

struct QxFakeCall {
    char entry[48];   // name of the entry last called
    uint32_t handle;  // the driver handle (or board type) it got
    uint64_t args[6]; // the further arguments, widened
    char library[8];  // FAKE_TAG
};

extern "C" {
// Sets the answer of one entry (by name); the count and handles entries are not affected.
void QxFakeSetAnswer(const char* entry, int32_t answer);
void QxFakeGetLastCall(QxFakeCall* call);
void QxFakeReset();
}
