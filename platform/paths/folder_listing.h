#pragma once
// One folder's entries as a search sees them: matched against a pattern by their Windows
// names, "." and ".." first, the rest in name order ignoring case.

#include "platform/paths/paths.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::paths::detail {

struct ListedEntry {
    std::string name;        // Windows name
    std::string diskName;    // name on disk
    bool inPrograms = false; // a program of bin/ shown in the system folder
};

struct FolderListing {
    std::filesystem::path folder;
    std::filesystem::path programs; // bin/, when `folder` is the system folder
    UniqueFd folderFd;
    UniqueFd programsFd;
    std::vector<ListedEntry> entries;
};

// Lists the entries of a folder on disk that match `pattern` (all when it is empty).
// `withDots` adds "." and ".." (never in "/"). PathNotFound when the folder is missing.
Error listFolder(const std::filesystem::path& folder, std::string_view pattern, bool withDots,
                 FolderListing& out);

// Fills `out` for an entry; FileNotFound when the entry has gone since it was listed,
// PathNotFound when the folder itself has.
Error describeEntry(const FolderListing& listing, const ListedEntry& entry, FindData& out);

} // namespace zarn::paths::detail
