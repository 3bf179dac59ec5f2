// A named section is a file in the object folder plus a companion ".lock" file. Every holder
// keeps a shared flock on the lock file while it maps the section; the kernel drops it when
// the holder ends, however it ends. An opener that gets the lock file exclusively is the
// first: it clears the section. Opening, creating and removing a section all happen under an
// exclusive flock on the data file, so two openers never both believe they are first, and
// the last holder to close removes both files.
#include "platform/sync/detail/object_location.h"
#include "platform/sync/named.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zarn::named {
namespace {

constexpr mode_t kObjectMode = 0660;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

int flockRetry(int fd, int operation) {
    int rc = 0;
    while ((rc = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return rc;
}

// Opens or creates a file of the object folder, never through a link. New files get the
// object mode whatever the umask.
int openObjectFile(int folderFd, const std::string& fileName) {
    for (;;) {
        const int created =
            ::openat(folderFd, fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     kObjectMode);
        if (created >= 0) {
            ::fchmod(created, kObjectMode);
            return created;
        }
        if (errno != EEXIST)
            return -errno;
        const int opened = ::openat(folderFd, fileName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (opened >= 0)
            return opened;
        if (errno != ENOENT)
            return -errno;
        // Removed between the two calls by the last holder of an earlier object: try again.
    }
}

void setError(int* error, int value) {
    if (error != nullptr)
        *error = value;
}

} // namespace

Section Section::createOrOpen(std::string_view name, size_t size, int* error) {
    return createOrOpen("section", name, size, {}, error);
}

Section Section::createOrOpen(std::string_view kind, std::string_view name, size_t size,
                              const Initialiser& initialise, int* error) {
    setError(error, 0);
    const auto location = detail::locateObject(kind, name);
    if (!location || size == 0) {
        setError(error, EINVAL);
        return {};
    }
    const int folder = detail::openObjectFolder(*location);
    if (folder < 0) {
        setError(error, -folder);
        return {};
    }
    Fd folderFd(folder);
    const std::string lockName = location->fileName + ".lock";

    Fd dataFd;
    struct stat dataStat {};
    for (;;) {
        const int fd = openObjectFile(folderFd.get(), location->fileName);
        if (fd < 0) {
            setError(error, -fd);
            return {};
        }
        dataFd.reset(fd);
        if (flockRetry(dataFd.get(), LOCK_EX) != 0 || ::fstat(dataFd.get(), &dataStat) != 0) {
            setError(error, errno);
            return {};
        }
        if (dataStat.st_nlink > 0)
            break;
        // The last holder removed this object while we waited for it; open the name anew.
    }

    const int lock = openObjectFile(folderFd.get(), lockName);
    if (lock < 0) {
        setError(error, -lock);
        return {};
    }
    Fd lockFd(lock);
    const bool first = flockRetry(lockFd.get(), LOCK_EX | LOCK_NB) == 0;
    if (first) {
        // Nobody holds the name: whatever the file holds is left from holders that ended.
        if (::ftruncate(dataFd.get(), 0) != 0 ||
            ::ftruncate(dataFd.get(), static_cast<off_t>(size)) != 0) {
            setError(error, errno);
            return {};
        }
    } else if (static_cast<size_t>(dataStat.st_size) < size) {
        setError(error, EINVAL);
        return {};
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, dataFd.get(), 0);
    if (data == MAP_FAILED) {
        setError(error, errno);
        return {};
    }
    if (first && initialise)
        initialise(data);
    // Nobody else can hold the exclusive lock now: we still hold the creation lock.
    flockRetry(lockFd.get(), LOCK_SH);
    flockRetry(dataFd.get(), LOCK_UN);

    Section section;
    section.data_ = data;
    section.size_ = size;
    section.existed_ = !first;
    section.dataFd_ = dataFd.release();
    section.lockFd_ = lockFd.release();
    section.openerPid_ = ::getpid();
    section.device_ = static_cast<uint64_t>(dataStat.st_dev);
    section.inode_ = static_cast<uint64_t>(dataStat.st_ino);
    section.name_ = std::string(name);
    section.dataPath_ = location->folder + "/" + location->fileName;
    section.lockPath_ = location->folder + "/" + lockName;
    return section;
}

Section::Section(Section&& other) noexcept {
    *this = std::move(other);
}

Section& Section::operator=(Section&& other) noexcept {
    if (this == &other)
        return *this;
    close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    existed_ = std::exchange(other.existed_, false);
    dataFd_ = std::exchange(other.dataFd_, -1);
    lockFd_ = std::exchange(other.lockFd_, -1);
    openerPid_ = std::exchange(other.openerPid_, 0);
    device_ = std::exchange(other.device_, 0);
    inode_ = std::exchange(other.inode_, 0);
    name_ = std::move(other.name_);
    dataPath_ = std::move(other.dataPath_);
    lockPath_ = std::move(other.lockPath_);
    return *this;
}

Section::~Section() {
    close();
}

void Section::close() {
    if (data_ != nullptr)
        ::munmap(data_, size_);
    data_ = nullptr;
    // A forked child shares the parent's lock; only the opening process may remove the files.
    if (dataFd_ >= 0 && lockFd_ >= 0 && openerPid_ == ::getpid() &&
        flockRetry(dataFd_, LOCK_EX) == 0 && flockRetry(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        // The last holder: remove the lock file first, so that a new opener of the name
        // never finds this object's lock file beside a new data file.
        ::unlink(lockPath_.c_str());
        ::unlink(dataPath_.c_str());
    }
    if (lockFd_ >= 0)
        ::close(lockFd_);
    if (dataFd_ >= 0)
        ::close(dataFd_);
    lockFd_ = dataFd_ = -1;
}

} // namespace zarn::named
