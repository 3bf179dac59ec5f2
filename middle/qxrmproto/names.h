#pragma once
// Names of the objects the resource manager and its client library meet through. They are
// host-wide: the service runs under the service manager, outside every login session of its
// clients. Access is limited to the owner and the group, as for every named object.

#include <string_view>

namespace zarn::qxrm {

// Auto-reset; set by a client library at unload, wakes the service's refresh.
inline constexpr std::string_view kRefreshEventName = "Global\\ZarnResourceManagerRefreshEvent";
// Manual-reset; set by the service when a USB board of the maker arrives.
inline constexpr std::string_view kUsbComEventName = "Global\\__QxUsbComEvent";

} // namespace zarn::qxrm
