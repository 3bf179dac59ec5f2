#pragma once
// The board models the library knows by name.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qxlv {

inline constexpr size_t kBoardNameRows = 85;
inline constexpr size_t kBoardNameMaxChars = 19;

struct BoardNameRow {
    char name[kBoardNameMaxChars + 1];
    uint32_t boardType;
};

std::span<const BoardNameRow, kBoardNameRows> boardNameTable();

// The board type of the first row whose name equals `name` ignoring ASCII case, or 0.
uint32_t boardTypeOfName(std::string_view name);

} // namespace qxlv
