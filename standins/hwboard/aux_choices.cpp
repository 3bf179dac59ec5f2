/*
 * Keeps the connector choice lists as constant tables and selects them by capability id.
 * Validation searches the same list that a caller is offered, so the two cannot drift apart. The
 * generation, by way of auxKind, decides whether the aux output and timestamp reset lists exist.
 */
#include "standins/hwboard/aux_choices.h"

#include "standins/hwboard/family.h"

#include <algorithm>
#include <cstring>

namespace hwboard {
namespace {

constexpr AuxChoice kClockOut[] = {
    {"Disabled", 0}, {"Sample Clock / 2", 1}, {"Reference Clock 10 MHz", 2}};
constexpr AuxChoice kTriggerOut[] = {{"Disabled", 0}, {"Trigger", 1}, {"Acquisition Running", 2}};
constexpr AuxChoice kTriggerIn[] = {{"Disabled", 0}, {"Rising Edge", 1}, {"Falling Edge", 2}};
constexpr AuxChoice kAuxOut[] = {{"Disabled", 0}, {"Ready For Trigger", 1}, {"Busy", 2}};
constexpr AuxChoice kTimestampReset[] = {{"Disabled", 0}, {"Rising Edge", 1}};

} // namespace

uint8_t auxKind() {
    return kGeneration == 'A' ? 2 : 3;
}

std::span<const AuxChoice> auxChoices(uint32_t capsId) {
    switch (capsId) {
    case kCapsClockOut:
        return kClockOut;
    case kCapsTriggerOut:
        return kTriggerOut;
    case kCapsTriggerIn:
        return kTriggerIn;
    case kCapsAuxOut:
        // Both branches name the span type because the conditional operator needs one common type
        // for a list and an empty result.
        return auxKind() == 3 ? std::span<const AuxChoice>(kAuxOut) : std::span<const AuxChoice>();
    case kCapsTimestampReset:
        return auxKind() == 3 ? std::span<const AuxChoice>(kTimestampReset)
                              : std::span<const AuxChoice>();
    default:
        return {};
    }
}

// An unknown id or a list this family lacks is empty, so any value is refused for it.
bool auxChoiceValid(uint32_t capsId, uint32_t value) {
    const auto choices = auxChoices(capsId);
    return std::any_of(choices.begin(), choices.end(),
                       [&](const AuxChoice& c) { return c.value == value; });
}

// The buffer must hold 132 bytes per choice, 396 for the three clock entries. Copying at most 127
// characters over the zero fill keeps byte 127 as terminator, and memcpy places the value at
// offset 128 without needing alignment.
void writeAuxChoices(std::span<const AuxChoice> choices, void* buffer) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (const AuxChoice& choice : choices) {
        std::memset(bytes, 0, kAuxChoiceBytes);
        std::strncpy(reinterpret_cast<char*>(bytes), choice.text, 127);
        std::memcpy(bytes + 128, &choice.value, 4);
        bytes += kAuxChoiceBytes;
    }
}

} // namespace hwboard
