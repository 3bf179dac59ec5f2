#pragma once
// The constant table of the hardware board types the dispatcher knows: per board model the
// board library that serves it and the family's firmware library.

#include "middle/qxdrv/qxdrv_records.h"

#include <array>
#include <cstdint>

namespace qxdisp {

inline constexpr size_t kBoardFamilyRows = 28;
inline constexpr uint32_t kBoardFamilyTableBytes = kBoardFamilyRows * sizeof(QXBOARDFAMILYENTRY);
static_assert(kBoardFamilyTableBytes == 3136);

const std::array<QXBOARDFAMILYENTRY, kBoardFamilyRows>& boardFamilyTable();

// The first row for the board type, or null.
const QXBOARDFAMILYENTRY* findBoardFamily(uint32_t boardType);

} // namespace qxdisp
