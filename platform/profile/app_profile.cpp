/*
 * Reads and writes one application's settings as registry values under HKCU, with a registry key
 * for each section. A getter asks the shared Registry for the value, checks what came back and
 * otherwise gives the caller's fallback or nullopt. A writer turns the registry's Result into a
 * bool through written or removed. The object holds just the two names that keyPath joins and
 * caches no values, so each read or write goes to the registry.
 */
#include "platform/profile/app_profile.h"

#include "platform/registry/registry.h"

namespace zarn::profile {
namespace {

using reg::Hive;
using reg::Registry;
using reg::Result;
using reg::Value;
using reg::ValueType;

bool written(Result r) {
    return r == Result::Success;
}

// Removing what is not there leaves the registry as asked.
bool removed(Result r) {
    return r == Result::Success || r == Result::NotFound;
}

} // namespace

AppProfile::AppProfile(std::string company, std::string application)
    : company_(std::move(company)), application_(std::move(application)) {}

std::string AppProfile::keyPath(std::string_view section) const {
    // The parts are joined as they stand: "Co", "App" and "View" give Software\Co\App\View, and a
    // backslash inside a section name adds a further key level.
    return "Software\\" + company_ + "\\" + application_ + "\\" + std::string(section);
}

std::string AppProfile::getString(std::string_view section, std::string_view key,
                                  std::string_view fallback) const {
    const auto value = Registry::instance().getValue(Hive::CurrentUser, keyPath(section), key);
    if (value) {
        if (auto text = value->asString())
            return *text;
    }
    return std::string(fallback);
}

uint32_t AppProfile::getInt(std::string_view section, std::string_view key,
                            uint32_t fallback) const {
    const auto value = Registry::instance().getValue(Hive::CurrentUser, keyPath(section), key);
    // The type is tested before the conversion, so a value of another type gives the fallback
    // whatever asDword would make of it.
    if (value && value->type == ValueType::Dword) {
        if (auto number = value->asDword())
            return *number;
    }
    return fallback;
}

std::optional<std::vector<uint8_t>> AppProfile::getBinary(std::string_view section,
                                                          std::string_view key) const {
    const auto value = Registry::instance().getValue(Hive::CurrentUser, keyPath(section), key);
    if (!value || value->type != ValueType::Binary)
        return std::nullopt;
    return value->data;
}

bool AppProfile::writeString(std::string_view section, const char* key, const char* value) {
    Registry& registry = Registry::instance();
    // The key is tested before the value, so a null key removes the section even when a value is
    // passed along.
    if (key == nullptr)
        return removed(registry.deleteKey(Hive::CurrentUser, keyPath(section)));
    if (value == nullptr)
        return removed(registry.deleteValue(Hive::CurrentUser, keyPath(section), key));
    return written(
        registry.setValue(Hive::CurrentUser, keyPath(section), Value::string(key, value)));
}

bool AppProfile::writeInt(std::string_view section, std::string_view key, uint32_t value) {
    return written(Registry::instance().setValue(Hive::CurrentUser, keyPath(section),
                                                 Value::dword(std::string(key), value)));
}

bool AppProfile::writeBinary(std::string_view section, std::string_view key,
                             std::span<const uint8_t> bytes) {
    return written(Registry::instance().setValue(
        Hive::CurrentUser, keyPath(section),
        Value::binary(std::string(key), std::vector<uint8_t>(bytes.begin(), bytes.end()))));
}

} // namespace zarn::profile
