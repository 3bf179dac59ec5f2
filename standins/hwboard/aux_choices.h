#pragma once
// The auxiliary connectors of this family: which dialog layout fits (1 clock and trigger
// out, 2 with the trigger connector also as input, 3 with an aux output and an aux input),
// and the choice lists of each connector as 132-byte entries {char text[128], u32 value}.

#include <cstdint>
#include <span>

namespace hwboard {

inline constexpr uint32_t kCapsAuxKind = 0xF0000;
inline constexpr uint32_t kCapsClockOut = 0x100000;
inline constexpr uint32_t kCapsTriggerOut = 0x110000;
inline constexpr uint32_t kCapsTriggerIn = 0x120000;
inline constexpr uint32_t kCapsAuxOut = 0x130000;
inline constexpr uint32_t kCapsTimestampReset = 0x140000;

inline constexpr uint32_t kAuxChoiceBytes = 132;

struct AuxChoice {
    const char* text;
    uint32_t value;
};

uint8_t auxKind();
// Empty for a list this family's connectors do not have.
std::span<const AuxChoice> auxChoices(uint32_t capsId);
bool auxChoiceValid(uint32_t capsId, uint32_t value);
// Fills `count` 132-byte entries.
void writeAuxChoices(std::span<const AuxChoice> choices, void* buffer);

} // namespace hwboard
