/*
 * Maps board model names to numeric board types through one constant table, which callers can
 * either search by name or walk as a whole. The search is a linear scan that ignores case and
 * returns the first match, so it does not depend on the order of the rows. The table has static
 * storage and is never modified, so views of it stay valid and concurrent reads need no lock. Its
 * length is fixed by kBoardNameRows in the header: an extra row without a larger constant does not
 * compile, while a missing one leaves a zeroed row at the end.
 */
#include "sdk/qxlv/board_names.h"

#include <cctype>

namespace qxlv {

namespace {

// One row per board model, in the order of the board types.
constexpr BoardNameRow kRows[kBoardNameRows] = {
    {"QL Arvel 1", 0x1},
    {"QL Arvel 2", 0x2},
    {"QL Arvel 3", 0x3},
    {"QL Arvel 4", 0x4},
    {"QL Arvel 5", 0x5},
    {"QL Arvel 6", 0x6},
    {"QL Arvel 7", 0x7},
    {"QL Arvel 8", 0x8},
    {"QL Arvel 9", 0x9},
    {"QL Arvel 10", 0xA},
    {"QL Arvel 11", 0xB},
    {"QL Arvel 12", 0xC},
    {"QL Arvel 13", 0xD},
    {"QL Arvel 14", 0xE},
    {"QL Arvel 15", 0xF},
    {"QL Arvel 16", 0x10},
    {"QL Quintal 40", 0x40},
    {"QL Quintal 41", 0x41},
    {"QL Quintal 42", 0x42},
    {"QL Quintal 43", 0x43},
    {"QL Quintal 44", 0x44},
    {"QL Quintal 45", 0x45},
    {"QL Quintal 46", 0x46},
    {"QL Quintal 47", 0x47},
    {"QL Quintal 48", 0x48},
    {"QL Quintal 49", 0x49},
    {"QL Fendra 50", 0x50},
    {"QL Fendra 51", 0x51},
    {"QL Fendra 52", 0x52},
    {"QL Fendra 53", 0x53},
    {"QL Fendra 54", 0x54},
    {"QL Fendra 55", 0x55},
    {"QL Fendra 56", 0x56},
    {"QL Fendra 57", 0x57},
    {"QL Fendra 58", 0x58},
    {"QL Fendra 59", 0x59},
    {"QL Mirrow 60", 0x60},
    {"QL Mirrow 61", 0x61},
    {"QL Mirrow 62", 0x62},
    {"QL Mirrow 63", 0x63},
    {"QL Mirrow 64", 0x64},
    {"QL Mirrow 65", 0x65},
    {"QL Mirrow 66", 0x66},
    {"QL Mirrow 67", 0x67},
    {"QL Mirrow 68", 0x68},
    {"QL Mirrow 69", 0x69},
    {"QL MirrowMax 80", 0x80},
    {"QL MirrowMax 81", 0x81},
    {"QL MirrowMax 82", 0x82},
    {"QL MirrowMax 83", 0x83},
    {"QL MirrowMax 84", 0x84},
    {"QL MirrowMax 85", 0x85},
    {"QL MirrowMax 86", 0x86},
    {"QL MirrowMax 87", 0x87},
    {"QL MirrowMax 88", 0x88},
    {"QL MirrowMax 89", 0x89},
    {"QL Ulmo 90", 0x90},
    {"QL Ulmo 91", 0x91},
    {"QL Ulmo 92", 0x92},
    {"QL Ulmo 93", 0x93},
    {"QL Ulmo 94", 0x94},
    {"QL Ulmo 95", 0x95},
    {"QL Ulmo 96", 0x96},
    {"QL Ulmo 97", 0x97},
    {"QL Ulmo 98", 0x98},
    {"QL Ulmo 99", 0x99},
    {"QL FendraMax A0", 0xA0},
    {"QL FendraMax A1", 0xA1},
    {"QL FendraMax A2", 0xA2},
    {"QL FendraMax A3", 0xA3},
    {"QL FendraMax A4", 0xA4},
    {"QL FendraMax A5", 0xA5},
    {"QL FendraMax A6", 0xA6},
    {"QL FendraMax A7", 0xA7},
    {"QL FendraMax A8", 0xA8},
    {"QL FendraMax A9", 0xA9},
    {"QxDemo8", 0x801},
    {"QxDemo12", 0x802},
    {"QxDemo14", 0x803},
    {"QxDemo16", 0x804},
    {"QL FendraPlus 8002", 0x8002},
    {"QL FendraPlus 8007", 0x8007},
    {"QL FendraPlus 8009", 0x8009},
    {"QL FendraPlus 800C", 0x800C},
    {"QL FendraPlus 800B", 0x800B},
};

// Different lengths are rejected first, so a prefix never matches: "QL Arvel 1" has 10 characters
// and "QL Arvel 10" has 11. The check also keeps the index valid for both views in the loop.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // The casts to unsigned char are required, because passing a negative char to tolower is
    // undefined behaviour.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// The extent is part of the span type, so callers know the row count at compile time. Nothing is
// copied.
std::span<const BoardNameRow, kBoardNameRows> boardNameTable() {
    return std::span<const BoardNameRow, kBoardNameRows>(kRows);
}

// The name array converts to a view that ends at its terminator, so the unused bytes of a row do
// not count in the comparison. "ql fendraplus 800b" gives 0x800B. An unknown or empty name gives
// 0, a value no row uses.
uint32_t boardTypeOfName(std::string_view name) {
    for (const BoardNameRow& row : kRows)
        if (equalIgnoringAsciiCase(row.name, name))
            return row.boardType;
    return 0;
}

} // namespace qxlv
