/*
 * Prepares folders for saving and measures the room left in a folder and on a disk. CreateFullPath
 * sends its text through trimming, Windows conversion and MakeAbsolutePath before it touches the
 * disk. The functions share no state and report failures through their results.
 */
#include "scope/app/util/app_paths.h"

#include "platform/paths/paths.h"
#include "scope/app/util/absolute_path.h"

#include <filesystem>
#include <sys/statvfs.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

bool CreateFullPath(std::string& path) {
    const std::string wanted = trimmed(path);
    // Cleared before the first check, so each failing return leaves the caller with an empty path.
    path.clear();
    if (wanted.empty())
        return false;
    std::string posix = wanted;
    if (zarn::paths::isWindowsForm(wanted) &&
        zarn::paths::toPosix(wanted, posix) != zarn::paths::Error::Success)
        return false;
    std::error_code error;
    fs::path absolute(MakeAbsolutePath(posix));
    // MakeAbsolutePath leaves a plain name such as "sets/a" relative, so the current folder is put
    // before it here.
    if (absolute.is_relative())
        absolute = fs::current_path(error) / absolute;
    const std::string folder = absolute.lexically_normal().string();
    fs::create_directories(folder, error);
    // create_directories also answers false for a folder that already exists, so success is judged
    // by whether the folder is there.
    if (!fs::is_directory(folder, error))
        return false;
    path = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    return true;
}

int32_t GetFreeFileSlots(const std::string& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return kMaxFilesPerFolder;
    int32_t entries = 2; // "." and "..", which a Windows search lists too
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        ++entries;
    }
    // Subfolders count like files, their contents do not; an empty folder leaves 64998, and an
    // overfull one gives a negative number.
    return kMaxFilesPerFolder - entries;
}

int64_t GetDiskFreeBytes(const std::string& root, int64_t* clusterBytes) {
    std::error_code error;
    fs::path at = fs::absolute(root.empty() ? fs::path(".") : fs::path(root), error);
    if (error)
        return -1;
    // Climbs to the nearest existing folder: "/data/new/set" is measured at "/data" when only that
    // exists.
    while (!at.empty() && !fs::exists(at, error))
        at = at.has_relative_path() ? at.parent_path() : fs::path();
    struct statvfs disk {};
    if (at.empty() || ::statvfs(at.c_str(), &disk) != 0)
        return -1;
    // f_bavail is counted in units of f_frsize; f_bsize serves only when that is 0.
    const int64_t block = int64_t(disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize);
    if (clusterBytes != nullptr)
        *clusterBytes = block;
    return int64_t(disk.f_bavail) * block;
}
