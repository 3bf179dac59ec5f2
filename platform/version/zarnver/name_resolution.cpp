#include "platform/version/zarnver/name_resolution.h"

#include "platform/paths/paths.h"

#include <system_error>

namespace zarn::zarnver {
namespace fs = std::filesystem;
namespace {

bool hasWildcard(std::string_view text) {
    return text.find_first_of("*?") != text.npos;
}

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// A module name: no folder, no drive, and the extension of a library or a program.
bool isModuleName(std::string_view name) {
    if (name.find_first_of("/\\:") != name.npos || name.size() < 4)
        return false;
    std::string_view extension = name.substr(name.size() - 4);
    return paths::matchWildcard(".dll", extension) || paths::matchWildcard(".exe", extension);
}

std::vector<fs::path> find(const std::string& name) {
    if (!hasWildcard(name)) {
        paths::Resolved resolved;
        if (paths::resolve(name, resolved) != paths::Error::Success || !resolved.exists ||
            !isRegularFile(resolved.path))
            return {};
        return {resolved.path};
    }
    std::vector<fs::path> files;
    paths::FileSearch search;
    paths::FindData found;
    for (paths::Error e = search.first(name, found); e == paths::Error::Success;
         e = search.next(found))
        if (!found.folder && isRegularFile(found.diskPath))
            files.push_back(found.diskPath);
    return files;
}

} // namespace

std::vector<fs::path> resolveName(std::string_view name) {
    if (name.empty())
        return {};
    // "QxDisp.dll" and "QxRm.exe" are the installation's, where the system folder shows
    // lib/libX.so as "X.dll" and bin/X as "X.exe"; else a file of that name here.
    if (isModuleName(name)) {
        std::vector<fs::path> modules = find((paths::systemFolder() / std::string(name)).string());
        if (!modules.empty())
            return modules;
    }
    return find(std::string(name));
}

} // namespace zarn::zarnver
