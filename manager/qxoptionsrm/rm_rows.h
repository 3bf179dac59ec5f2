#pragma once
// One list row of the "Resource Manager" page, taken from a system-state record of the
// service, and the texts its cells and tips show.

#include "middle/qxrmproto/system_state.h"

#include <cstdint>
#include <string>

namespace zarn::rmpage {

inline constexpr uint32_t kEmulatedHandleBit = 0x40000;
inline constexpr uint32_t kRemoteHandleBit = 0x80000;
inline constexpr uint8_t kStateLocked64 = 2;

struct RmSystemRow {
    uint32_t handle = 0;
    char boardName[32] = {};
    uint32_t boardType = 0;
    uint32_t boardCount = 0;
    uint32_t channelCount = 0;
    int64_t memory = 0;
    uint32_t sampleBits = 0;
    uint32_t ownerProcessId = 0;
    uint8_t state = 0; // 0 when the owner is this process
    int32_t activeSlot = -1;
    uint32_t baseOptionWord = 0;
    uint32_t slotOptionWord = 0;
    uint32_t slotVersion = 0;
    uint32_t addonOptionWord = 0;
    uint32_t addonVersion = 0;
    uint16_t libraryId = 0;
    uint8_t slotValid = 0;
};

// Whether the list takes a system: a nonzero handle, 1..50 boards, 8..32 bits, 1..100 channels.
bool acceptsSystem(const QXSYSTEMSTATE& state);

// The row of a state record; `ownProcessId` makes a system of this process count as free.
RmSystemRow rowFromState(const QXSYSTEMSTATE& state, uint32_t ownProcessId);

// "1 GS", "1023 kS", "1023" ... of a memory size in samples.
std::string memoryText(int64_t samples);

// The Status cell and its tip for a state as the list shows it.
struct StatusText {
    std::string text;
    std::string tip;
};
StatusText statusText(const QXSYSTEMSTATE& state, uint32_t ownProcessId);

// Tips of the cells of a state's row (columns 0 and 2..7; column 1 belongs to the firmware
// check, column 8 to statusText).
std::string handleTip(const QXSYSTEMSTATE& state);
std::string serialTip(const QXSYSTEMSTATE& state);
std::string countText(uint32_t count, const char* singular, const char* plural);

// The owner line and the lock-age line of the details under the list; the age is empty when
// every age field is zero.
std::string ownerText(const QXSYSTEMSTATE& state);
std::string activeTimeText(const QXSYSTEMSTATE& state);

// The leading decimal digits of a text as a number (0 without any).
uint32_t leadingNumber(const std::string& text);

} // namespace zarn::rmpage
