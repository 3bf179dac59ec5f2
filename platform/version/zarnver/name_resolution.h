#pragma once
// The files a name given to zarnver stands for, found through the platform's paths: names in
// Windows form (backslashes, drive letters), wildcards "*" and "?" in the last component,
// matched ignoring case, and module names: "X.dll" is lib/libX.so and "X.exe" is bin/X of the
// installation.

#include <filesystem>
#include <string_view>
#include <vector>

namespace zarn::zarnver {

// The regular files `name` names, in name order ignoring case; folders it matches are left
// out. Empty when it names no file.
std::vector<std::filesystem::path> resolveName(std::string_view name);

} // namespace zarn::zarnver
