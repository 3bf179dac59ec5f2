/*
 * Maps between names on disk and the Windows names shown for them, and compares names without
 * regard to ASCII case. libraryWindowsName and programWindowsName serve listings, and
 * systemFolderFile goes the other way, from a Windows name to an existing file. Case-blind lookups
 * read the folder and settle on one fixed winner when several names differ only in case.
 */
#include "platform/paths/folder_names.h"

#include "platform/paths/paths.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>

namespace zarn::paths::detail {
namespace fs = std::filesystem;

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

bool lessNoCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not plain char
        // is signed.
        const auto x = static_cast<unsigned char>(asciiLower(a[i]));
        const auto y = static_cast<unsigned char>(asciiLower(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    // Names equal but for case fall back to byte order, "A" before "a", so distinct names never
    // compare as equal and the sort order is fixed.
    return a < b;
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equalNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::optional<std::string> findNoCase(const fs::path& folder, std::string_view name,
                                      bool foldersOnly) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir)
        return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view candidate = entry->d_name;
        // Among several matches the smallest in byte order wins, "README" over "readme", so the
        // result does not depend on the order readdir returns.
        if (!equalNoCase(candidate, name) || (best && !(candidate < *best)))
            continue;
        if (foldersOnly) {
            struct stat st {};
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode))
                continue;
        }
        best = std::string(candidate);
    }
    return best;
}

bool isSystemFolder(const fs::path& folder) {
    std::error_code ec;
    // Compares the folders themselves, not their spelling, so a link to the system folder counts.
    // With the error code, a missing folder gives false instead of throwing.
    return fs::equivalent(folder, systemFolder(), ec);
}

fs::path programFolder() {
    return systemFolder().parent_path() / "bin";
}

std::string libraryWindowsName(std::string_view diskName) {
    // "lib" and ".so" take six characters, so more than six leaves a stem: libz.so becomes z.dll,
    // while lib.so keeps its name.
    if (diskName.size() > 6 && diskName.starts_with("lib") && diskName.ends_with(".so"))
        return std::string(diskName.substr(3, diskName.size() - 6)) + ".dll";
    return std::string(diskName);
}

std::string programWindowsName(std::string_view diskName) {
    if (endsWithNoCase(diskName, ".exe"))
        return std::string(diskName);
    return std::string(diskName) + ".exe";
}

std::optional<fs::path> systemFolderFile(std::string_view windowsName) {
    // Both extensions are four characters long, so a name needs at least one more to have a stem.
    if (windowsName.size() <= 4)
        return std::nullopt;
    const std::string_view stem = windowsName.substr(0, windowsName.size() - 4);
    fs::path folder;
    std::string diskName;
    if (endsWithNoCase(windowsName, ".dll")) {
        folder = systemFolder();
        diskName = "lib" + std::string(stem) + ".so";
    } else if (endsWithNoCase(windowsName, ".exe")) {
        folder = programFolder();
        diskName = std::string(stem);
    } else {
        return std::nullopt;
    }
    struct stat st {};
    // The exact name is tried first, which spares reading the folder. Only on a miss does the
    // case-blind scan run, so Foo.dll can still find libfoo.so.
    if (::stat((folder / diskName).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return folder / diskName;
    const std::optional<std::string> found = findNoCase(folder, diskName, false);
    // findNoCase was not limited to files, so its result must be checked again to rule out a
    // folder, or an entry that has gone since.
    if (!found || ::stat((folder / *found).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    return folder / *found;
}

} // namespace zarn::paths::detail
