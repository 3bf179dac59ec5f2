/*
 * Sorts board-type numbers into families by inclusive ranges and short lists, all constexpr, for
 * the rules that pick fixed values by family.
 */
#pragma once
// The board-type families the fixed rules name.

#include <cstdint>
#include <initializer_list>

namespace qxzarnex {

constexpr bool inRange(uint32_t type, uint32_t first, uint32_t last) {
    return type >= first && type <= last;
}

constexpr bool isOneOf(uint32_t type, std::initializer_list<uint32_t> types) {
    for (uint32_t t : types)
        if (t == type)
            return true;
    return false;
}

// The old board families, which answer no capability queries.
constexpr bool isLegacy(uint32_t type) {
    return inRange(type, 1, 12) || isOneOf(type, {0x8000, 0x8002, 0x8007, 0x8009, 0x800B, 0x800C});
}

// The second range is the first shifted by 8192: 64 becomes 8256 and 222 becomes 8414.
constexpr bool isGroup64(uint32_t type) {
    return inRange(type, 64, 222) || inRange(type, 8256, 8414);
}
constexpr bool isGroup32(uint32_t type) {
    return inRange(type, 32, 37) || inRange(type, 8224, 8229);
}
constexpr bool isGroup256(uint32_t type) {
    return inRange(type, 256, 258) || inRange(type, 8448, 8451) || isOneOf(type, {9350, 9352});
}
// Starts right after the legacy range 1 to 12, so no type is in both.
constexpr bool isGroup13(uint32_t type) {
    return inRange(type, 13, 16);
}

} // namespace qxzarnex
