/*
 * Turns registry values into the ordered names of the board libraries to load. Values are filtered
 * first and sorted afterwards, and a key that cannot be read gives an empty list.
 */
#include "middle/qxdisp/driver_list.h"

#include "middle/qxdisp/disp_section.h"

#include <algorithm>

namespace qxdisp {
namespace {

constexpr uint32_t kUnusableLoadOrder = 0xFFFFFFFF;

bool usableName(const std::string& name) {
    // The size limit leaves room for the terminator in a name slot, and an embedded zero would cut
    // the name short when it is read back.
    return !name.empty() && name.size() < kNameSlotBytes &&
           name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

std::vector<std::string> orderDrivers(const std::vector<ListedDriver>& enumerated) {
    // Reversed enumeration plus a stable sort places the later of two equal load orders first.
    std::vector<ListedDriver> order(enumerated.rbegin(), enumerated.rend());
    // With A=1, B=0, C=1 enumerated in that order, the reversed list C, B, A sorts to B, C, A.
    std::stable_sort(order.begin(), order.end(), [](const ListedDriver& a, const ListedDriver& b) {
        return a.loadOrder < b.loadOrder;
    });
    std::vector<std::string> names;
    names.reserve(order.size());
    for (const ListedDriver& driver : order)
        names.push_back(driver.name);
    return names;
}

std::vector<std::string> readDriverList(const zarn::reg::Registry& registry) {
    std::vector<zarn::reg::Value> values;
    if (registry.values(zarn::reg::Hive::LocalMachine, kDriversKey, values) !=
        zarn::reg::Result::Success)
        return {};
    std::vector<ListedDriver> listed;
    // The limit applies before filtering, so a rejected value still uses up one of the 64 looks.
    const size_t readable = std::min(values.size(), kMaxDrivers);
    for (size_t i = 0; i < readable; ++i) {
        const zarn::reg::Value& value = values[i];
        if (value.type != zarn::reg::ValueType::Dword || !usableName(value.name))
            continue;
        const auto loadOrder = value.asDword();
        if (!loadOrder || *loadOrder == kUnusableLoadOrder)
            continue;
        listed.push_back({value.name, *loadOrder});
    }
    return orderDrivers(listed);
}

} // namespace qxdisp
