#pragma once
// An application's own settings in the registry, as a window program keeps them: under
// HKCU "Software\<company>\<application>\<section>", one value per key.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::profile {

class AppProfile {
public:
    AppProfile(std::string company, std::string application);

    // The stored string, or `fallback` when the key is missing or not a string.
    std::string getString(std::string_view section, std::string_view key,
                          std::string_view fallback) const;
    // The stored REG_DWORD, or `fallback` when the key is missing or of another type.
    uint32_t getInt(std::string_view section, std::string_view key, uint32_t fallback) const;
    std::optional<std::vector<uint8_t>> getBinary(std::string_view section,
                                                  std::string_view key) const;

    // A null `key` removes the whole section, a null `value` the key. False when the
    // registry cannot be written.
    bool writeString(std::string_view section, const char* key, const char* value);
    bool writeInt(std::string_view section, std::string_view key, uint32_t value);
    bool writeBinary(std::string_view section, std::string_view key,
                     std::span<const uint8_t> bytes);

    const std::string& company() const { return company_; }
    const std::string& application() const { return application_; }

private:
    // "Software\<company>\<application>\<section>" below HKCU.
    std::string keyPath(std::string_view section) const;

    std::string company_;
    std::string application_;
};

} // namespace zarn::profile
