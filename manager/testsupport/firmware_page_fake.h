#pragma once
// Control of libQxFirmwarePageTestFake.so, the neighbours of the firmware pages as tests script
// them: the resource manager's client over system states a test writes, and of the acquisition
// API the option texts, the hardware option masks and the board-family table. Every other
// entry of the acquisition API comes from libQxSsmFake.so, which this library links, so that
// one module name gives a page both.

#include "middle/qxrmproto/system_state.h"

#include <cstdint>

extern "C" {

// Forgets every state, answer, option text, mask and family, and resets the acquisition API's
// fake.
void FwPageFakeReset();
// Appends a system; QxRmGetNumberOfSystems answers the count unless an answer is set.
void FwPageFakeAddState(const QXSYSTEMSTATE* state);
// The state of system `index` (1-based) that the client answers, for a test to change.
QXSYSTEMSTATE* FwPageFakeState(int32_t index);
// What QxRmGetNumberOfSystems answers instead of the count.
void FwPageFakeSetSystemCount(int32_t answer);
// Reading system `index` by index answers `status` (negative: fails).
void FwPageFakeFailStateByIndex(int32_t index, int32_t status);
// Bit `bit` of the image options (kind 1) of `boardType`'s board part `part` is named `text`.
void FwPageFakeAddOptionText(uint32_t boardType, uint8_t part, uint8_t bit, const char* text);
// The hardware option mask (kind 2) of `boardType`'s board part `part`.
void FwPageFakeSetHardwareMask(uint32_t boardType, uint8_t part, uint32_t mask);
// A row of the board-family table: the firmware files `baseName`.fwl / .qxi of `libraryId`.
void FwPageFakeAddFamily(uint16_t libraryId, uint32_t imageKey, uint32_t addonKey,
                         const char* baseName);

} // extern "C"
