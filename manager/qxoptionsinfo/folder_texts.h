#pragma once
// The name and folder texts the inventory compares and builds: ASCII case folding, folders
// with a trailing separator, and folders from outside in the local path form.

#include <string>
#include <string_view>

namespace zarn::info {

std::string lower(std::string_view text);
bool equalNoCase(std::string_view a, std::string_view b);
// `folder` with a trailing separator.
std::string withSlash(std::string folder);
// The Windows form of a folder from outside (an environment variable, the registry) as a
// path here, with a trailing separator.
std::string localFolder(const std::string& folder);

} // namespace zarn::info
