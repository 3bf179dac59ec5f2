#pragma once
// Setup information (INF) files read as profile files: the [Version] section's class and
// provider.

#include <optional>
#include <string>

namespace zarn::scourvex {

// The value of `key` in `section`, with a "%name%" value replaced by its [Strings] entry;
// nullopt when the key is missing.
std::optional<std::string> infValue(const std::string& path, const char* section, const char* key);

// True when the file opens as an INF (a [Version] signature of the Windows styles) whose
// class is `infClass` (compared ignoring case).
bool opensAsInfOfClass(const std::string& path, const std::string& infClass);

} // namespace zarn::scourvex
