/*
 * Turns a path in either form into an entry on disk, and opens or deletes files through that
 * result. resolve walks the converted path one component at a time, trying the exact name before a
 * search that ignores case. openFile and deleteFile act on the path it found, not on the text they
 * were given, which is how a name in another case reaches the existing file. UniqueFd carries the
 * opened descriptor to the caller and has one owner at a time.
 */
#include "platform/paths/folder_names.h"
#include "platform/paths/paths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zarn::paths {
namespace fs = std::filesystem;

namespace {

bool isFolder(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a link whose target is gone still counts as an existing name, whereas isFolder
// follows links.
bool entryExists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

Error resolve(std::string_view path, Resolved& out) {
    out = {};
    std::string posix;
    if (const Error e = toPosix(path, posix); e != Error::Success)
        return e;
    if (posix.empty())
        return Error::PathNotFound;

    // For a relative path this stays empty, so the result gets no "./" in front; lookups use "."
    // in its place.
    fs::path current = posix.front() == '/' ? fs::path("/") : fs::path();
    std::vector<std::string_view> parts;
    for (size_t start = 0; start <= posix.size();) {
        const size_t slash = std::min(posix.find('/', start), posix.size());
        // Empty pieces are dropped, so "a//b/" gives "a" and "b". The final slash is remembered
        // separately below.
        if (slash > start)
            parts.push_back(std::string_view(posix).substr(start, slash - start));
        start = slash + 1;
    }
    const bool trailingSlash = posix.size() > 1 && posix.back() == '/';
    if (parts.empty()) {
        out.path = current.empty() ? fs::path(".") : current;
        out.exists = isFolder(out.path);
        return out.exists ? Error::Success : Error::PathNotFound;
    }

    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const bool last = i + 1 == parts.size();
        const fs::path folder = current.empty() ? fs::path(".") : current;
        fs::path candidate = current / std::string(part);
        // Dots stay in the path for the file system to follow, so ".." after a link leads to the
        // parent of the link's target. fullPath folds them as text instead.
        if (part == "." || part == "..") {
            if (!isFolder(folder / std::string(part)))
                return Error::PathNotFound;
            current = candidate;
            continue;
        }
        // With a trailing slash the last name must be a folder as well, so a missing "Run1/"
        // answers PathNotFound, while a missing "Run1" succeeds with exists false.
        if (!last || trailingSlash) {
            if (!isFolder(candidate)) {
                const auto match = detail::findNoCase(folder, part, true);
                if (!match)
                    return Error::PathNotFound;
                candidate = current / *match;
            }
            current = candidate;
            continue;
        }
        if (entryExists(candidate)) {
            out = {candidate, true};
            return Error::Success;
        }
        if (const auto match = detail::findNoCase(folder, part, false)) {
            out = {current / *match, true};
            return Error::Success;
        }
        // Tried last, so a file really named "X.dll" in the system folder wins over the "libX.so"
        // that the name would otherwise stand for.
        if (detail::isSystemFolder(folder)) {
            if (const auto file = detail::systemFolderFile(part)) {
                out = {*file, true};
                return Error::Success;
            }
        }
        out = {candidate, false};
        return Error::Success;
    }
    // Reached when the path ends in a slash, "." or ".."; the loop has already found the last
    // component to be a folder.
    out = {current, true};
    return Error::Success;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        // release leaves -1 in the source, so its destructor does not close the descriptor taken
        // over here.
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

int UniqueFd::release() {
    return std::exchange(fd_, -1);
}

Error openFile(std::string_view path, Disposition disposition, bool writable, UniqueFd& out) {
    // Closes whatever the caller's object held, even when the call then fails.
    out = UniqueFd();
    Resolved target;
    if (const Error e = resolve(path, target); e != Error::Success)
        return e;
    int flags = O_CLOEXEC | (writable ? O_RDWR : O_RDONLY);
    switch (disposition) {
    case Disposition::CreateNew:
        if (target.exists)
            return Error::FileExists;
        // A file that appears after resolve looked makes open fail with EEXIST, which is answered
        // as FileExists too.
        flags |= O_CREAT | O_EXCL;
        break;
    case Disposition::CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case Disposition::OpenExisting:
        if (!target.exists)
            return Error::FileNotFound;
        break;
    case Disposition::OpenAlways:
        flags |= O_CREAT;
        break;
    case Disposition::TruncateExisting:
        if (!target.exists)
            return Error::FileNotFound;
        flags |= O_TRUNC;
        break;
    }
    UniqueFd fd(::open(target.path.c_str(), flags, 0666));
    if (!fd.valid())
        return errno == EEXIST ? Error::FileExists : errorFromErrno(errno);
    struct stat st {};
    // Opening a folder read-only succeeds on POSIX, so folders are turned away here; fd closes
    // itself on that return.
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        return Error::AccessDenied;
    out = std::move(fd);
    return Error::Success;
}

Error deleteFile(std::string_view path) {
    Resolved target;
    if (const Error e = resolve(path, target); e != Error::Success)
        return e;
    if (!target.exists)
        return Error::FileNotFound;
    if (isFolder(target.path))
        return Error::AccessDenied;
    return ::unlink(target.path.c_str()) == 0 ? Error::Success : errorFromErrno(errno);
}

} // namespace zarn::paths
