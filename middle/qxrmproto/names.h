#pragma once
// Names of the objects the resource manager and its client library meet through.

#include <string_view>

namespace zarn::qxrm {

// Auto-reset; set by a client library at unload, wakes the service's refresh.
inline constexpr std::string_view kRefreshEventName = "ZarnResourceManagerRefreshEvent";
// Manual-reset; set when a USB board of the maker arrives.
inline constexpr std::string_view kUsbComEventName = "__QxUsbComEvent";

} // namespace zarn::qxrm
