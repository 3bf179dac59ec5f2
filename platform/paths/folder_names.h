#pragma once
// Name comparisons and folder lookups shared by resolution and searches.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::paths::detail {

inline char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool equalNoCase(std::string_view a, std::string_view b);
// Orders ignoring ASCII case; names equal that way fall back to byte order.
bool lessNoCase(std::string_view a, std::string_view b);
bool endsWithNoCase(std::string_view text, std::string_view suffix);

// The entry of `folder` whose name equals `name` ignoring case, the first in byte order;
// nullopt when there is none. With `foldersOnly` other entries are passed over.
std::optional<std::string> findNoCase(const std::filesystem::path& folder, std::string_view name,
                                      bool foldersOnly);

// Whether a folder on disk is the system folder (compared by identity, not by spelling).
bool isSystemFolder(const std::filesystem::path& folder);
// The installation's bin/ beside the system folder.
std::filesystem::path programFolder();

// The Windows name of a library in the system folder: "libX.so" is "X.dll"; other names stay.
std::string libraryWindowsName(std::string_view diskName);
// The Windows name of a program in bin/: "X" is "X.exe".
std::string programWindowsName(std::string_view diskName);

// The file on disk that a Windows name in the system folder stands for; nullopt when the
// name is no such form or nothing is there.
std::optional<std::filesystem::path> systemFolderFile(std::string_view windowsName);

} // namespace zarn::paths::detail
