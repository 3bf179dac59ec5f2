#pragma once
// Control of libQxBootFwTestFake.so: the resource manager's client over system states a test
// writes, and the acquisition API's option texts as it scripts them. Every other entry of the
// acquisition API comes from libQxSsmFake.so, which this library loads with it, so that one
// module name gives the page both.

#include "middle/qxrmproto/system_state.h"

#include <cstdint>

extern "C" {

// Forgets every state, answer and option text, and resets the acquisition API's fake.
void BootFwFakeReset();
// Appends a system; QxRmGetNumberOfSystems answers the count unless an answer is set.
void BootFwFakeAddState(const QXSYSTEMSTATE* state);
// The state of system `index` (1-based) that the client answers, for a test to change.
QXSYSTEMSTATE* BootFwFakeState(int32_t index);
// What QxRmGetNumberOfSystems answers instead of the count.
void BootFwFakeSetSystemCount(int32_t answer);
// Reading system `index` by index answers `status` (negative: fails).
void BootFwFakeFailStateByIndex(int32_t index, int32_t status);
// Bit `bit` of the image options of `boardType` is named `text`.
void BootFwFakeAddOptionText(uint32_t boardType, uint8_t bit, const char* text);

} // extern "C"
