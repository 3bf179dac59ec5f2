#pragma once
// Which board family this build of the library serves. The one source is built once per
// family; the build names the family, its driver's link base name, its code generation and a
// small number that tells the families' driver handles apart.

#include <cstdint>

#if !defined(HWBOARD_FAMILY) || !defined(HWBOARD_LINK_BASE) || !defined(HWBOARD_GENERATION) ||     \
    !defined(HWBOARD_ORDINAL)
#error "the build names the board family (HWBOARD_FAMILY, HWBOARD_LINK_BASE, ...)"
#endif

namespace hwboard {

inline constexpr const char* kFamily = HWBOARD_FAMILY;
inline constexpr const char* kLinkBase = HWBOARD_LINK_BASE;
// 'A': the first driver generation; 'B': the boards with their own DMA engine.
inline constexpr char kGeneration = HWBOARD_GENERATION;
inline constexpr uint32_t kOrdinal = HWBOARD_ORDINAL;

} // namespace hwboard
