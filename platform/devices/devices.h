#pragma once
// Device instances as the registry store keeps them: each instance is a key
// HKLM "SYSTEM\\CurrentControlSet\\Enum\\<enumerator>\\<device>\\<instance>" with the REG_SZ
// values "ClassGUID" (braced, "{FF646F80-8DEF-11D2-9449-00105A075F6B}"), "DeviceDesc" and
// "Mfg". Devices are listed by setup class, described, and removed (their key deleted).

#include "platform/registry/registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::devices {

inline constexpr const char* kEnumKey = "SYSTEM\\CurrentControlSet\\Enum";

struct DeviceInstance {
    std::string key;                         // the instance key's path below HKLM
    std::string instanceId;                  // "<enumerator>\\<device>\\<instance>"
    std::optional<std::string> description;  // "DeviceDesc", when it is a string
    std::optional<std::string> manufacturer; // "Mfg", when it is a string
};

// The class GUID in its braced form, upper case; nullopt unless `text` is a GUID with or
// without braces.
std::optional<std::string> canonicalClassGuid(std::string_view text);

// The instances whose "ClassGUID" names `classGuid` (compared ignoring case and braces), in
// key order. A missing device tree is an empty list; a store that cannot be read fails.
reg::Result listDevicesOfClass(std::string_view classGuid, std::vector<DeviceInstance>& out);

// Removes the instance (its key with every subkey).
reg::Result removeDevice(const DeviceInstance& device);

} // namespace zarn::devices
