#pragma once
// The emulated-systems file Zarn_VS.xml as the virtual-system dialog writes it: one section
// per sample width, every board filled with the fixed capabilities and signals of its width.

#include <array>
#include <cstdint>
#include <string>

namespace zarn::rmpage {

// The sample widths in file order and the board-type name of each.
inline constexpr std::array<uint32_t, 4> kVirtualWidths = {8, 12, 14, 16};
const char* virtualBoardName(uint32_t sampleBits); // null for another width
uint32_t virtualChannelCount(uint32_t sampleBits);

// Where the file lives: $ZarnDir (a Windows-form value converted) + "Zarn_VS.xml", or the bare
// name when ZarnDir is not set.
std::string virtualSystemsPath();

// Boards to write per width (index as in kVirtualWidths).
using WidthCounts = std::array<uint32_t, 4>;

// The boards marked "Persist" = 1 per width in an existing file (zeros when there is none).
WidthCounts persistedBoards(const std::string& path);

// Writes the file for `boards` boards per width through a temporary file renamed over `path`.
// False when it could not be written (the old file is then left as it was).
bool writeVirtualSystems(const std::string& path, const WidthCounts& boards);

// The text the writer produces for these counts.
std::string virtualSystemsText(const WidthCounts& boards);

} // namespace zarn::rmpage
