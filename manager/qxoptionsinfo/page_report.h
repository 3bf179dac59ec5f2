#pragma once
// The page's part of the saved report: driver version, secure boot, the status line and every
// record of the inventory.

#include "manager/qxoptionsinfo/module_record.h"
#include "middle/qxrmproto/system_state.h"

#include <functional>
#include <optional>
#include <string>

namespace zarn::info {

class OptionNames;

struct PageReportFields {
    std::string driverVersion; // the page's driver-version field
    std::string secureBoot;
    std::string status;
};

using StateLookup = std::function<std::optional<QXSYSTEMSTATE>(uint32_t handle)>;

std::string pageReportText(const Inventory& inventory, const PageReportFields& fields,
                           const OptionNames& names, const StateLookup& stateOf);

// "Memory Size: 1 GS\n" and its smaller units.
std::string memoryLineText(int64_t samples);

// The service parameters of a kernel-driver record under
// HKLM\SYSTEM\CurrentControlSet\Services\<service>\Parameters; empty when there are none.
std::string driverParametersText(const std::string& driverName);

} // namespace zarn::info
