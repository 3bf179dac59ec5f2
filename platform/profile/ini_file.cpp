/*
 * Finds profile files on disk, reads them through a cache of parsed documents and replaces them in
 * one step. A change takes the folder lock, reads the document, edits a copy and hands it to
 * replaceProfile, with writeTarget naming the file to replace. Cached documents are const and
 * shared, so a reader can go on using one after its entry has been replaced. The cache map is
 * shared by all threads and is used only under cacheMutex.
 */
#include "platform/profile/ini_file.h"

#include "platform/paths/paths.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::profile::detail {
namespace fs = std::filesystem;

namespace {

struct CachedFile {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    std::shared_ptr<const IniDocument> doc;
};

constexpr size_t kCachedFiles = 16;

std::mutex& cacheMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, CachedFile>& cache() {
    static std::map<std::string, CachedFile> files;
    return files;
}

bool sameFile(const CachedFile& cached, const struct stat& st) {
    // A difference in any one field makes the cached document stale. Nanoseconds count too, which
    // tells apart two writes of equal size within one second where the file system records them.
    return cached.device == st.st_dev && cached.inode == st.st_ino && cached.size == st.st_size &&
           cached.modified.tv_sec == st.st_mtim.tv_sec &&
           cached.modified.tv_nsec == st.st_mtim.tv_nsec;
}

bool readAll(int fd, std::string& out) {
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, static_cast<size_t>(n));
    }
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A result of zero counts as failure, so the loop cannot spin without progress. A short
        // write is normal and goes on with the remaining bytes.
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

bool locateProfile(const char* fileName, bool forWriting, fs::path& out) {
    if (fileName == nullptr || *fileName == '\0')
        return false;
    const std::string_view name = fileName;
    paths::Resolved found;
    // A bare name such as app.ini belongs to the Windows folder, while ./app.ini holds a separator
    // and is resolved as a path.
    if (name.find_first_of("/\\") == std::string_view::npos && !paths::isWindowsForm(name)) {
        const fs::path folder = paths::windowsFolder();
        std::error_code ec;
        if (forWriting)
            fs::create_directories(folder, ec);
        if (paths::resolve((folder / std::string(name)).string(), found) != paths::Error::Success)
            return false;
        out = found.path;
        return true;
    }
    if (paths::resolve(name, found) != paths::Error::Success)
        return false;
    out = found.path;
    return true;
}

std::shared_ptr<const IniDocument> readProfile(const fs::path& file) {
    static const auto empty = std::make_shared<const IniDocument>(IniDocument::parse(""));
    paths::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // The stat is taken from the open descriptor, so it describes the file being read even if
    // another one is renamed over the path meanwhile.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return empty;
    {
        std::lock_guard lock(cacheMutex());
        const auto found = cache().find(file.string());
        if (found != cache().end() && sameFile(found->second, st))
            return found->second.doc;
    }
    // Reading and parsing run without the mutex, so a large file does not hold up other readers.
    // Two threads may parse the same file at once; the later one to finish stores its result.
    std::string text;
    if (!readAll(fd.get(), text))
        return empty;
    auto doc = std::make_shared<const IniDocument>(IniDocument::parse(text));
    std::lock_guard lock(cacheMutex());
    auto& files = cache();
    // Only a new path pushes another out. The entry dropped is the first in path order, not the
    // oldest, and callers that hold its document keep it alive.
    if (files.size() >= kCachedFiles && files.find(file.string()) == files.end())
        files.erase(files.begin());
    files[file.string()] = CachedFile{st.st_dev, st.st_ino, st.st_size, st.st_mtim, doc};
    return doc;
}

bool writeTarget(const fs::path& file, fs::path& out) {
    std::error_code ec;
    out = file;
    if (!fs::is_symlink(file, ec))
        return true;
    // A rename onto the link itself would replace the link with a plain file, so the change goes
    // to the file behind it.
    out = fs::weakly_canonical(file, ec);
    return !ec;
}

// The folder is locked because the profile file itself is swapped by rename: a lock on the old
// file would not hold off a writer that opens the new one. Opening or locking can fail, so callers
// must check locked() before they change anything.
ProfileWriteLock::ProfileWriteLock(const fs::path& file)
    : folder_(::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!folder_.valid())
        return;
    int rc = 0;
    while ((rc = ::flock(folder_.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    locked_ = rc == 0;
}

bool replaceProfile(const fs::path& target, const IniDocument& doc) {
    static std::atomic<unsigned> counter{0};
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    // Process id and counter keep names apart: for app.ini, process 812 starts with
    // .app.ini.812.0.tmp.
    const fs::path temp = target.parent_path() /
                          ("." + target.filename().string() + "." + std::to_string(::getpid()) +
                           "." + std::to_string(counter++) + ".tmp");
    paths::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid())
        return false;
    struct stat old {};
    bool written = true;
    if (::stat(target.c_str(), &old) == 0)
        written = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    // The data is synced before the rename, so that a crash does not leave the final name on a
    // file whose contents never reached the disk.
    written = written && writeAll(fd.get(), doc.text()) && ::fsync(fd.get()) == 0;
    const int raw = fd.release();
    // The close comes first in the condition so that it runs even when an earlier step has failed.
    written = ::close(raw) == 0 && written;
    if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace zarn::profile::detail
