/*
 * Creates folders and answers questions about drives: free space, kind of drive and which letters
 * are in use. Paths first go through resolve, which yields the path on disk that the system calls
 * then work on. Listing the letters is the exception and looks at nothing but the ZARN_DRIVE_
 * variables.
 */
#include "platform/paths/paths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

namespace zarn::paths {
namespace {

// "X:", "X:\" or "X:/": a drive's root.
bool isDriveRoot(std::string_view path) {
    const bool letter = path.size() >= 2 && path[1] == ':' &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter &&
           (path.size() == 2 || (path.size() == 3 && (path[2] == '\\' || path[2] == '/')));
}

std::string_view withoutTrailingSeparators(std::string_view path) {
    // The last character is kept, so "/" stays "/" and does not become an empty path.
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.remove_suffix(1);
    return path;
}

} // namespace

Error createFolder(std::string_view path) {
    // Settled before resolving, because a mapped drive such as D: may stand for an ordinary folder
    // and would otherwise answer AlreadyExists.
    if (isDriveRoot(path))
        return Error::AccessDenied;
    path = withoutTrailingSeparators(path);
    Resolved target;
    if (const Error e = resolve(path, target); e != Error::Success)
        return e;
    // "/" written as a POSIX path misses the drive check above and gets the same answer here.
    if (target.exists)
        return target.path == "/" ? Error::AccessDenied : Error::AlreadyExists;
    // The process's umask takes its bits away from 0777.
    if (::mkdir(target.path.c_str(), 0777) == 0)
        return Error::Success;
    // ENOENT from mkdir means that a folder above is missing, whereas errorFromErrno would call it
    // FileNotFound. A folder made by someone else since resolve gives EEXIST and so AlreadyExists.
    return errno == ENOENT ? Error::PathNotFound : errorFromErrno(errno);
}

Error freeBytes(std::string_view path, uint64_t& out) {
    out = 0;
    Resolved target;
    if (const Error e = resolve(path.empty() ? std::string_view(".") : path, target);
        e != Error::Success)
        return e;
    if (!target.exists)
        return Error::PathNotFound;
    struct statvfs vfs {};
    if (::statvfs(target.path.c_str(), &vfs) != 0)
        return errorFromErrno(errno);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000. The cast comes first so that the product is formed in 64 bits.
    out = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return Error::Success;
}

DriveType driveType(std::string_view root) {
    Resolved target;
    if (resolve(root.empty() ? std::string_view(".") : root, target) != Error::Success ||
        !target.exists)
        return DriveType::NoRootDir;
    struct statfs fs {};
    // The root exists but cannot be queried, hence Unknown and not NoRootDir.
    if (::statfs(target.path.c_str(), &fs) != 0)
        return DriveType::Unknown;
    switch (static_cast<uint64_t>(fs.f_type)) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
        return DriveType::Remote;
    case 0x01021994: // tmpfs
    case 0x858458F6: // ramfs
        return DriveType::RamDisk;
    case 0x9660:     // ISO 9660
    case 0x15013346: // UDF
        return DriveType::CdRom;
    default:
        return DriveType::Fixed;
    }
}

std::vector<std::string> logicalDrives() {
    std::vector<std::string> roots;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string variable = std::string("ZARN_DRIVE_") + letter;
        const char* folder = std::getenv(variable.c_str());
        // C is listed even without a variable, since it then stands for the root. With just
        // ZARN_DRIVE_D set the answer is "C:\" and "D:\".
        if (letter == 'C' || (folder != nullptr && *folder != '\0'))
            roots.push_back(std::string(1, letter) + ":\\");
    }
    return roots;
}

} // namespace zarn::paths
