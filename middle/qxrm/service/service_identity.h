#pragma once
// Who the resource-manager service is: its service name (also its event source), the name
// shown to people and the program name of its usage text.

#include <string_view>

namespace zarn::qxrm::service {

inline constexpr std::string_view kServiceName = "ZarnResourceManager64";
inline constexpr std::string_view kDisplayName = "Zarn Resource Manager 64";
inline constexpr std::string_view kProgramName = "QxRm";
// The event log the service writes to.
inline constexpr std::string_view kEventLogName = "Application";

} // namespace zarn::qxrm::service
