#pragma once
// The names of the option bits of this family: image options (what an FPGA image offers)
// and hardware options (what the board carries), each for the base board and the add-on.
// The record {size 44, u8 board part (1 base, 0 add-on), u8 bit} is answered with the mask
// of the part's named options at offset 8 and the bit's name at offset 12, "??" for a bit
// without one.

#include "middle/qxdrv/qxdrv_records.h"

#include <cstdint>

namespace hwboard {

inline constexpr uint8_t kBasePart = 1, kAddonPart = 0;

uint32_t imageOptionMask(uint8_t part);
uint32_t hardwareOptionMask(uint8_t part);
int32_t imageOptionText(QXOPTIONTEXT* text);
int32_t hardwareOptionText(QXOPTIONTEXT* text);

} // namespace hwboard
