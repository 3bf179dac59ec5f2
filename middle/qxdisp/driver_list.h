#pragma once
// The list of board libraries: HKLM SOFTWARE\Zarn\Drivers, one REG_DWORD value per library
// whose name is the library's file name and whose data is its load order.

#include "platform/registry/registry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qxdisp {

inline constexpr const char* kDriversKey = "SOFTWARE\\Zarn\\Drivers";

struct ListedDriver {
    std::string name;
    uint32_t loadOrder = 0;
};

// Orders drivers as they were enumerated: smallest load order first; among equal load
// orders the one enumerated later comes first.
std::vector<std::string> orderDrivers(const std::vector<ListedDriver>& enumerated);

// Reads the list: only the first 64 values of the key are looked at; values of other types,
// names that do not fit a name slot or that contain a path separator, and the unusable load
// order 0xFFFFFFFF take no slot.
std::vector<std::string> readDriverList(const zarn::reg::Registry& registry);

} // namespace qxdisp
