#include "platform/version/zarnver/name_resolution.h"

#include "platform/system/module.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace zarn::zarnver {
namespace fs = std::filesystem;
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    auto byLower = [](char x, char y) { return lower(x) < lower(y); };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), byLower))
        return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), byLower))
        return false;
    return a < b;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view tail) {
    if (text.size() < tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (lower(text[text.size() - tail.size() + i]) != lower(tail[i]))
            return false;
    return true;
}

// "*" any run, "?" any one character, everything else itself ignoring ASCII case.
bool matches(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    size_t starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool hasWildcard(std::string_view text) {
    return text.find_first_of("*?") != text.npos;
}

// Backslashes to slashes; drive C: is the root, another drive letter the folder in
// $ZARN_DRIVE_<letter>. nullopt for a drive that is not mapped.
std::optional<std::string> posixForm(std::string_view name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0])))
        return path;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    std::string rest = path.substr(2);
    if (letter == 'C')
        return "/" + rest;
    const char* mapped = std::getenv((std::string("ZARN_DRIVE_") + letter).c_str());
    if (mapped == nullptr || *mapped == '\0')
        return std::nullopt;
    return std::string(mapped) + "/" + rest;
}

fs::path systemFolder() {
    const char* overridden = std::getenv("ZARN_SYSTEM_DIR");
    if (overridden != nullptr && *overridden != '\0')
        return overridden;
    return zarn::sys::installLibDir();
}

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Files in `folder` whose name, turned into a Windows name by `windowsName` (empty: none),
// matches `pattern`. A pattern without wildcards names one file: the exact name first, else
// the first that matches ignoring case.
template <typename WindowsName>
std::vector<fs::path> search(const fs::path& folder, std::string_view pattern,
                             WindowsName windowsName) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        std::string shown = windowsName(name);
        if (!shown.empty() && matches(pattern, shown) && isRegularFile(it->path()))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), lessIgnoringCase);
    if (!hasWildcard(pattern) && names.size() > 1) {
        auto exact = std::find_if(names.begin(), names.end(),
                                  [&](const std::string& n) { return windowsName(n) == pattern; });
        names = {exact != names.end() ? *exact : names.front()};
    }
    std::vector<fs::path> files;
    for (const std::string& name : names)
        files.push_back(folder / name);
    return files;
}

std::vector<fs::path> searchModules(std::string_view pattern) {
    fs::path lib = systemFolder();
    if (endsWithIgnoringCase(pattern, ".dll"))
        return search(lib, pattern, [](const std::string& name) -> std::string {
            if (name.size() <= 6 || name.compare(0, 3, "lib") != 0 ||
                name.compare(name.size() - 3, 3, ".so") != 0)
                return {};
            return name.substr(3, name.size() - 6) + ".dll";
        });
    return search(lib.parent_path() / "bin", pattern,
                  [](const std::string& name) { return name + ".exe"; });
}

} // namespace

std::vector<fs::path> resolveName(std::string_view name) {
    std::optional<std::string> path = posixForm(name);
    if (!path || path->empty())
        return {};
    size_t slash = path->rfind('/');
    std::string pattern = slash == std::string::npos ? *path : path->substr(slash + 1);
    if (pattern.empty())
        return {}; // a folder
    if (slash == std::string::npos &&
        (endsWithIgnoringCase(pattern, ".dll") || endsWithIgnoringCase(pattern, ".exe"))) {
        std::vector<fs::path> modules = searchModules(pattern);
        if (!modules.empty())
            return modules;
    }
    fs::path folder = slash == std::string::npos ? fs::path(".")
                      : slash == 0               ? fs::path("/")
                                                 : fs::path(path->substr(0, slash));
    if (!hasWildcard(pattern) && isRegularFile(folder / pattern))
        return {slash == std::string::npos ? fs::path(pattern) : folder / pattern};
    return search(folder, pattern, [](const std::string& n) { return n; });
}

} // namespace zarn::zarnver
