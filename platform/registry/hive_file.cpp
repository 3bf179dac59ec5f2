/*
 * Turns a hive's text into a shared, read-only key tree and writes changed trees back as whole
 * files. A load opens the file, compares its identity with the process-wide cache, and on a miss
 * parses the text and replays the resulting edits on an empty root. A change does the same load
 * under an exclusive lock, edits a private copy and passes it to the write step. That step relies
 * on the lock still being held, since it derives the new modification time from the file it is
 * about to replace.
 */
#include "platform/registry/hive_file.h"

#include "platform/system/fd_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace zarn::reg::detail {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kFolderMode = 0770;
constexpr mode_t kFileMode = 0660;

// Owns one descriptor, with -1 meaning none. Copying is deleted because two owners would close the
// same number twice, and the second close could hit a descriptor opened since.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes now and reports whether the close itself succeeded.
    bool close() {
        // The member is cleared first so that the destructor cannot close the number again;
        // holding nothing counts as success.
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// A flock held on an open lock file; released when the file is closed.
class FileLock {
public:
    bool lock(const fs::path& path, bool exclusive) {
        const int flags = exclusive ? O_RDWR : O_RDONLY;
        fd_.reset(::open(path.c_str(), flags | O_CLOEXEC));
        if (!fd_.valid() && errno == ENOENT) {
            // With O_EXCL one of several racing processes creates the file and sets its mode; the
            // others get EEXIST and open the file the winner made.
            fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode));
            if (fd_.valid())
                ::fchmod(fd_.get(), kFileMode); // the group shares the hive, whatever the umask
            else if (errno == EEXIST)
                fd_.reset(::open(path.c_str(), flags | O_CLOEXEC));
        }
        if (!fd_.valid())
            return false;
        const int operation = exclusive ? LOCK_EX : LOCK_SH;
        // The call blocks until the lock is granted. A signal can end the wait with EINTR, which
        // is retried instead of being reported as a failure.
        while (::flock(fd_.get(), operation) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }

private:
    Fd fd_;
};

// Creates missing folders from the top down by recursing into the parent first: for "a/b/c" with
// "a" present, "a/b" is made and then "a/b/c". An empty path, the parent of a bare file name,
// needs nothing.
Result ensureFolder(const fs::path& dir) {
    if (dir.empty())
        return Result::Success;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? Result::Success : Result::AccessDenied;
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (const Result r = ensureFolder(dir.parent_path()); r != Result::Success)
            return r;
    }
    // EEXIST means the folder appeared after the stat above, so the goal is reached. The chmod
    // that follows restores group bits the umask may have removed.
    if (::mkdir(dir.c_str(), kFolderMode) != 0)
        return errno == EEXIST ? Result::Success : Result::AccessDenied;
    ::chmod(dir.c_str(), kFolderMode);
    return Result::Success;
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

int64_t toNs(const timespec& t) {
    // Widening the seconds first keeps the product in 64 bits; 2 s and 5 ns give 2,000,000,005.
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

FileIdentity identityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, toNs(st.st_mtim)};
}

struct CachedTree {
    FileIdentity identity;
    std::shared_ptr<const Key> tree;
};

// Holds one tree per path string, guarded by a mutex. Callers get a shared pointer, so a tree in
// use survives the replacement of its entry.
class TreeCache {
public:
    std::shared_ptr<const Key> find(const fs::path& file, const FileIdentity& identity) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(file.string());
        if (it == entries_.end() || !(it->second.identity == identity))
            return nullptr;
        return it->second.tree;
    }
    void store(const fs::path& file, const FileIdentity& identity,
               std::shared_ptr<const Key> tree) {
        std::lock_guard lock(mutex_);
        entries_[file.string()] = CachedTree{identity, std::move(tree)};
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, CachedTree> entries_;
};

TreeCache& cache() {
    static TreeCache instance;
    return instance;
}

const std::shared_ptr<const Key>& emptyTree() {
    static const std::shared_ptr<const Key> tree = std::make_shared<const Key>();
    return tree;
}

fs::path lockPathOf(const fs::path& file) {
    return fs::path(file.string() + ".lock");
}

// A time strictly after the replaced file's, so that the cache key of every version differs.
// Whether a write waits until its file and the rename are on the disk. On by default; a
// store that is thrown away afterwards (a test's) sets $ZARN_REGISTRY_SYNC to 0, since
// registering one server rewrites the file a few hundred times.
bool durableWrites() {
    // The environment is read once, on the first call; later changes to the variable have no
    // effect in this process.
    static const bool durable = [] {
        const char* value = std::getenv("ZARN_REGISTRY_SYNC");
        return value == nullptr || std::strcmp(value, "0") != 0;
    }();
    return durable;
}

// Gives the current time, or one nanosecond past the old file's time when the clock has not moved
// beyond it. An old time of 5 s and 999,999,999 ns becomes 6 s and 0 ns.
timespec nextModificationTime(const fs::path& file) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct stat old {};
    if (::stat(file.c_str(), &old) != 0 || toNs(now) > toNs(old.st_mtim))
        return now;
    const int64_t next = toNs(old.st_mtim) + 1;
    return timespec{static_cast<time_t>(next / 1'000'000'000),
                    static_cast<long>(next % 1'000'000'000)};
}

} // namespace

Store storeOf(Hive hive) {
    return hive == Hive::CurrentUser ? Store::User : Store::Machine;
}

// For ClassesRoot, {"Foo"} becomes {"SOFTWARE", "Classes", "Foo"}; paths of other hives pass
// through unchanged.
KeyPath storagePath(Hive hive, KeyPath path) {
    if (hive == Hive::ClassesRoot)
        path.insert(path.begin(), {"SOFTWARE", "Classes"});
    return path;
}

// Sets `changed` when the tree is altered and never clears it, so one flag can collect the outcome
// of many edits.
Result applyEdit(Key& root, const Edit& edit, bool& changed) {
    switch (edit.kind) {
    case Edit::Kind::CreateKey:
        createKey(root, edit.path, changed);
        return Result::Success;
    case Edit::Kind::SetValue:
        // A missing key is created on the way, which already counts as a change even if setValue
        // were to report none.
        if (createKey(root, edit.path, changed).setValue(edit.value))
            changed = true;
        return Result::Success;
    case Edit::Kind::DeleteKey: {
        if (edit.path.empty())
            return Result::AccessDenied;
        // Walks to all but the last name, because a key is erased from its parent's list, taking
        // its whole subtree along.
        Key* parent = findKey(root, KeyPath(edit.path.begin(), edit.path.end() - 1));
        if (parent == nullptr || !parent->removeSubkey(edit.path.back()))
            return Result::NotFound;
        changed = true;
        return Result::Success;
    }
    case Edit::Kind::DeleteValue: {
        Key* key = findKey(root, edit.path);
        if (key == nullptr || !key->removeValue(edit.value.name))
            return Result::NotFound;
        changed = true;
        return Result::Success;
    }
    }
    return Result::InvalidData;
}

Result applyEdits(Key& root, const std::vector<Edit>& edits, bool& changed) {
    // The values of a section go straight to its key instead of walking the path again for
    // each; no key is added while they are applied, so the pointer stays valid.
    Key* sectionKey = nullptr;
    const KeyPath* sectionPath = nullptr;
    for (const auto& edit : edits) {
        // The comparison is exact; a path spelled in another case simply takes the slower walk
        // through applyEdit, with the same result.
        if (edit.kind == Edit::Kind::SetValue && sectionKey != nullptr &&
            edit.path == *sectionPath) {
            if (sectionKey->setValue(edit.value))
                changed = true;
            continue;
        }
        sectionKey = nullptr;
        if (const Result r = applyEdit(root, edit, changed);
            r != Result::Success && r != Result::NotFound)
            return r;
        if (edit.kind == Edit::Kind::CreateKey) {
            sectionKey = findKey(root, edit.path);
            sectionPath = &edit.path;
        }
    }
    return Result::Success;
}

std::string hiveText(const Key& root, Store store) {
    std::string text(kRegHeader);
    appendKeyText(text,
                  Registry::hiveName(store == Store::User ? Hive::CurrentUser : Hive::LocalMachine),
                  root, false);
    text += '\n';
    return text;
}

Result HiveFile::read(std::shared_ptr<const Key>& tree) const {
    // Without a lock file (a folder we may not write) the hive is still read whole, because
    // writers only ever rename complete files into place.
    FileLock lock;
    (void)lock.lock(lockPathOf(file_), false);
    return load(tree);
}

Result HiveFile::modify(const Change& change) const {
    if (const Result r = ensureFolder(file_.parent_path()); r != Result::Success)
        return r;
    FileLock lock;
    if (!lock.lock(lockPathOf(file_), true))
        return Result::AccessDenied;
    std::shared_ptr<const Key> current;
    if (const Result r = load(current); r != Result::Success)
        return r;
    // The loaded tree may be shared with the cache and other readers, so the change works on a
    // deep copy.
    auto copy = std::make_shared<Key>(*current);
    bool changed = false;
    if (const Result r = change(*copy, changed); r != Result::Success || !changed)
        return r;
    return write(std::move(copy));
}

Result HiveFile::load(std::shared_ptr<const Key>& tree) const {
    Fd fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno != ENOENT)
            return Result::AccessDenied;
        tree = emptyTree();
        return Result::Success;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return Result::AccessDenied;
    // Taken from the open descriptor, not the path, so it describes the very file whose bytes are
    // read below even if a rename happens meanwhile.
    const FileIdentity identity = identityOf(st);
    if (auto cached = cache().find(file_, identity)) {
        tree = std::move(cached);
        return Result::Success;
    }
    std::string text;
    if (!sys::readAll(fd.get(), text))
        return Result::AccessDenied;
    std::vector<Edit> edits;
    std::string error;
    if (!parseRegText(text, edits, error))
        return Result::InvalidData;
    for (auto& edit : edits) {
        if (storeOf(edit.hive) != store_)
            return Result::InvalidData; // a key of another hive in this hive's file
        edit.path = storagePath(edit.hive, std::move(edit.path));
    }
    auto root = std::make_shared<Key>();
    bool changed = false;
    if (applyEdits(*root, edits, changed) != Result::Success)
        return Result::InvalidData;
    cache().store(file_, identity, root);
    tree = std::move(root);
    return Result::Success;
}

Result HiveFile::write(std::shared_ptr<const Key> root) const {
    const std::string text = hiveText(*root, store_);
    const fs::path dir = file_.has_parent_path() ? file_.parent_path() : fs::path(".");
    std::string tempName = (dir / ("." + file_.filename().string() + ".XXXXXX")).string();
    // mkostemp replaces the six X's in place, so tempName afterwards holds the real name. The same
    // folder keeps the rename within one file system.
    Fd fd(::mkostemp(tempName.data(), O_CLOEXEC));
    if (!fd.valid())
        return Result::AccessDenied;
    const timespec mtime = nextModificationTime(file_);
    const timespec times[2] = {mtime, mtime};
    struct stat st {};
    // The order matters: writing would move the mtime, so futimens follows it, and fstat comes
    // last to record the identity that the renamed file will keep.
    const bool written = ::fchmod(fd.get(), kFileMode) == 0 && sys::writeAll(fd.get(), text) &&
                         ::futimens(fd.get(), times) == 0 &&
                         (!durableWrites() || ::fsync(fd.get()) == 0) &&
                         ::fstat(fd.get(), &st) == 0;
    // The close is tested first so that it happens even when an earlier step failed; on failure
    // the old hive stays in place.
    if (!fd.close() || !written || ::rename(tempName.c_str(), file_.c_str()) != 0) {
        ::unlink(tempName.c_str());
        return Result::AccessDenied;
    }
    if (durableWrites()) {
        if (Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dirFd.valid())
            ::fsync(dirFd.get()); // makes the rename itself durable
    }
    // Rename keeps inode, size and mtime, so the next load in this process finds this tree without
    // parsing.
    cache().store(file_, identityOf(st), std::move(root));
    return Result::Success;
}

} // namespace zarn::reg::detail
