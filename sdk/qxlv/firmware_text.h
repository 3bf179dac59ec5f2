#pragma once
// The lines of the firmware-version texts.

#include "middle/qxdrv/qxdrv.h"

#include <cstdint>
#include <string>

namespace qxlv {

// The name of a firmware date's month code: "---" for 0, "January" to "December", "###"
// for 13 and for the codes 14 and 15 that name no month.
const char* monthName(uint32_t code);

// The line of one version item (0 to 5) of the version record; empty for any other item.
std::string firmwareVersionText(const QXVERSIONINFO& versions, int16_t item);

} // namespace qxlv
