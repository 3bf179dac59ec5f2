/*
 * Finds device instances by walking the enumerator, device and instance levels of the registry's
 * Enum tree. The requested class GUID and each stored one pass through canonicalClassGuid, so the
 * comparison sees a single spelling. The key path saved in each result is what removeDevice later
 * deletes. Nothing is cached, so a list goes stale once the registry changes.
 */
#include "platform/devices/devices.h"

#include <cctype>

namespace zarn::devices {
namespace {

using reg::Hive;
using reg::Registry;
using reg::Result;

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

std::optional<std::string> stringValue(const std::string& key, const char* name) {
    const auto value = Registry::instance().getValue(Hive::LocalMachine, key, name);
    if (!value)
        return std::nullopt;
    return value->asString();
}

} // namespace

std::optional<std::string> canonicalClassGuid(std::string_view text) {
    // Braces are stripped only as a pair: 38 characters less 2 leaves the 36 checked below, and a
    // text with a single brace fails on length.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return std::nullopt;
    std::string out = "{";
    for (size_t i = 0; i < text.size(); ++i) {
        // The dashes separate groups of 8, 4, 4, 4 and 12 hex digits.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isHex(text[i]))
            return std::nullopt;
        out.push_back(char(std::toupper(static_cast<unsigned char>(text[i]))));
    }
    out.push_back('}');
    return out;
}

Result listDevicesOfClass(std::string_view classGuid, std::vector<DeviceInstance>& out) {
    out.clear();
    const auto wanted = canonicalClassGuid(classGuid);
    if (!wanted)
        return Result::InvalidData;
    Registry& registry = Registry::instance();
    std::vector<std::string> enumerators;
    const Result listed = registry.subkeys(Hive::LocalMachine, kEnumKey, enumerators);
    if (listed == Result::NotFound)
        return Result::Success;
    if (listed != Result::Success)
        return listed;
    for (const std::string& enumerator : enumerators) {
        const std::string enumeratorKey = std::string(kEnumKey) + "\\" + enumerator;
        std::vector<std::string> devices;
        // Below the top level, a key that cannot be listed is skipped, so one bad branch does not
        // hide the other devices.
        if (registry.subkeys(Hive::LocalMachine, enumeratorKey, devices) != Result::Success)
            continue;
        for (const std::string& device : devices) {
            const std::string deviceKey = enumeratorKey + "\\" + device;
            std::vector<std::string> instances;
            if (registry.subkeys(Hive::LocalMachine, deviceKey, instances) != Result::Success)
                continue;
            for (const std::string& instance : instances) {
                const std::string key = deviceKey + "\\" + instance;
                const auto guid = stringValue(key, "ClassGUID");
                // A malformed stored GUID becomes nullopt, which never equals wanted, since wanted
                // is known to hold a value here.
                if (!guid || canonicalClassGuid(*guid) != wanted)
                    continue;
                out.push_back({key, enumerator + "\\" + device + "\\" + instance,
                               stringValue(key, "DeviceDesc"), stringValue(key, "Mfg")});
            }
        }
    }
    return Result::Success;
}

Result removeDevice(const DeviceInstance& device) {
    return Registry::instance().deleteKey(Hive::LocalMachine, device.key);
}

} // namespace zarn::devices
