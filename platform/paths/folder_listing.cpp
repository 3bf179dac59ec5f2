/*
 * Lists a folder under Windows names and later describes single entries of that listing.
 * listFolder keeps the folder's descriptor open in the FolderListing, and describeEntry stats
 * through it, so both work on the same folder even if its path changes. For the system folder the
 * regular files of the program folder are merged in, with a second descriptor, and inPrograms
 * tells describeEntry which of the two an entry belongs to.
 */
#include "platform/paths/folder_listing.h"

#include "platform/paths/folder_names.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::paths::detail {
namespace fs = std::filesystem;

namespace {

using DirPtr = std::unique_ptr<DIR, int (*)(DIR*)>;

// Reads a folder through its own descriptor, so that the listing and later stats see the
// same folder even if its path is renamed meanwhile.
Error readNames(int folderFd, std::vector<std::string>& names) {
    // closedir also closes the descriptor it was opened on, so the caller's own is duplicated
    // first. The two share one read position, so a second readNames on the same folderFd would
    // start where this one stopped.
    const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return errorFromErrno(errno);
    DirPtr dir(::fdopendir(copy), &::closedir);
    if (!dir) {
        ::close(copy);
        return errorFromErrno(errno);
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // must be zero before each call.
        errno = 0;
    }
    return errno == 0 ? Error::Success : errorFromErrno(errno);
}

bool matches(std::string_view pattern, const ListedEntry& entry) {
    if (pattern.empty() || matchWildcard(pattern, entry.name))
        return true;
    // A renamed library answers to both names: libfoo.so, shown as foo.dll, matches "*.dll" and
    // also "lib*".
    return entry.diskName != entry.name && matchWildcard(pattern, entry.diskName);
}

bool isRegularFileAt(int folderFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(folderFd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

} // namespace

Error listFolder(const fs::path& folder, std::string_view pattern, bool withDots,
                 FolderListing& out) {
    out = FolderListing{};
    out.folder = folder;
    out.folderFd = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!out.folderFd.valid())
        return errno == ENOENT || errno == ENOTDIR ? Error::PathNotFound : errorFromErrno(errno);

    std::vector<std::string> names;
    if (const Error e = readNames(out.folderFd.get(), names); e != Error::Success)
        return e;
    const bool system = isSystemFolder(folder);
    for (std::string& name : names) {
        // Braced initialisers run left to right, so the Windows name is computed before `name` is
        // moved from.
        ListedEntry entry{system ? libraryWindowsName(name) : name, std::move(name), false};
        if (matches(pattern, entry))
            out.entries.push_back(std::move(entry));
    }
    if (system) {
        out.programs = programFolder();
        out.programsFd = UniqueFd(::open(out.programs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::vector<std::string> programs;
        // The program folder is optional: if it can't be opened or read, the listing still
        // succeeds without it.
        if (out.programsFd.valid() && readNames(out.programsFd.get(), programs) == Error::Success) {
            for (std::string& name : programs) {
                if (!isRegularFileAt(out.programsFd.get(), name))
                    continue;
                ListedEntry entry{programWindowsName(name), std::move(name), true};
                if (matches(pattern, entry))
                    out.entries.push_back(std::move(entry));
            }
        }
    }
    // Sorting comes after the merge, so programs and libraries interleave by Windows name, and
    // before the dots are added, so those stay in front.
    std::sort(
        out.entries.begin(), out.entries.end(),
        [](const ListedEntry& a, const ListedEntry& b) { return lessNoCase(a.name, b.name); });

    struct stat self {};
    struct stat root {};
    // Comparing device and inode recognises the root under any spelling, such as "/usr/..".
    const bool isRoot = ::fstat(out.folderFd.get(), &self) == 0 && ::stat("/", &root) == 0 &&
                        self.st_dev == root.st_dev && self.st_ino == root.st_ino;
    if (withDots && !isRoot) {
        std::vector<ListedEntry> dots;
        for (const char* dot : {".", ".."}) {
            ListedEntry entry{dot, dot, false};
            if (matches(pattern, entry))
                dots.push_back(std::move(entry));
        }
        out.entries.insert(out.entries.begin(), dots.begin(), dots.end());
    }
    return Error::Success;
}

Error describeEntry(const FolderListing& listing, const ListedEntry& entry, FindData& out) {
    const int fd = entry.inPrograms ? listing.programsFd.get() : listing.folderFd.get();
    struct stat st {};
    const bool dots = entry.diskName == "." || entry.diskName == "..";
    if (dots && (::fstat(fd, &st) != 0 || st.st_nlink == 0))
        return Error::PathNotFound; // ".." of a removed folder still answers
    // The second stat does not follow links, so a symbolic link whose target is missing is still
    // described, as the link itself.
    if (::fstatat(fd, entry.diskName.c_str(), &st, 0) != 0 &&
        ::fstatat(fd, entry.diskName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // A removed folder is empty, so its end shows first as an entry that has gone.
        struct stat folder {};
        // A link count of zero means the folder was removed while its descriptor stayed open. That
        // must end the search with PathNotFound, whereas next() skips an entry reported as
        // FileNotFound.
        if (::fstat(fd, &folder) != 0 || folder.st_nlink == 0)
            return Error::PathNotFound;
        return Error::FileNotFound;
    }
    out.name = entry.name;
    out.diskName = entry.diskName;
    const fs::path& base = entry.inPrograms ? listing.programs : listing.folder;
    // "." gives the folder's own path rather than one ending in "/.".
    out.diskPath = entry.diskName == "." ? base : base / entry.diskName;
    out.folder = S_ISDIR(st.st_mode);
    out.size = out.folder ? 0 : static_cast<uint64_t>(st.st_size);
    out.lastWrite = st.st_mtim;
    return Error::Success;
}

} // namespace zarn::paths::detail
