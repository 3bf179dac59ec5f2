/*
 * Formats sizes, measures the room left in folders and file systems, and makes or creates absolute
 * paths; failures come back as return values.
 */
#include "scope/app/model/file_utilities.h"

#include <cstdio>
#include <sys/statvfs.h>
#include <system_error>

namespace vtfiles {

std::string FormatSizeShort(uint64_t n) {
    char text[32];
    // Adding just under half a unit rounds halves down: 1536 gives 1 k, 1537 gives 2 k. A unit is
    // used once it rounds to at least one, so 512 stays plain and 513 becomes 1 k.
    if (const uint64_t g = (n + 0x1FFFFFFF) >> 30; g > 0)
        std::snprintf(text, sizeof text, "%llu G", static_cast<unsigned long long>(g));
    else if (const uint64_t m = (n + 0x7FFFF) >> 20; m > 0)
        std::snprintf(text, sizeof text, "%llu M", static_cast<unsigned long long>(m));
    else if (const uint64_t k = (n + 511) >> 10; k > 0)
        std::snprintf(text, sizeof text, "%llu k", static_cast<unsigned long long>(k));
    else
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(n));
    return text;
}

int64_t GetFreeFileSlots(const std::string& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return 65000;
    // An empty folder therefore leaves 64998; a fuller one can bring the result below zero.
    int64_t entries = 2; // the listing's "." and ".."
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        ++entries;
    }
    return 65000 - entries;
}

int64_t GetDiskFreeBytes(const std::string& path, int64_t* clusterBytes) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path.empty() ? "." : path, ec);
    if (ec)
        return -1;
    // Climbs to the nearest existing folder. The root is its own parent, so the path is emptied
    // there to end the loop.
    while (!p.empty() && !std::filesystem::exists(p, ec))
        p = p.has_relative_path() ? p.parent_path() : std::filesystem::path();
    struct statvfs fs {};
    if (p.empty() || ::statvfs(p.c_str(), &fs) != 0)
        return -1;
    if (clusterBytes != nullptr)
        *clusterBytes = int64_t(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
    // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 give 4096000.
    return int64_t(fs.f_bavail) * int64_t(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
}

std::string MakeAbsolutePath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec)
        return path;
    std::string out = p.lexically_normal().string();
    // The size test keeps the root itself from becoming empty.
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

bool CreateFullPath(std::string& path) {
    if (path.empty())
        return false;
    std::string absolute = MakeAbsolutePath(path);
    std::error_code ec;
    std::filesystem::create_directories(absolute, ec);
    if (ec || !std::filesystem::is_directory(absolute, ec))
        return false;
    // Only the root still ends in a separator here. The caller's path is changed on success alone.
    if (absolute.back() != '/')
        absolute += '/';
    path = absolute;
    return true;
}

} // namespace vtfiles
