/*
 * Keeps each log as one flat file of back-to-back records and does the appending, reading and
 * clearing. Each of these opens the file through openNoFollow and then takes a flock on that
 * descriptor, so a writer excludes readers and other writers across processes as well as threads.
 * An append asks findTail for the last number and the end of the intact bytes, cuts off what lies
 * behind them and writes the next record there. The files hold all the state; nothing is cached
 * between calls.
 */
#include "platform/eventlog/log_store.h"

#include "platform/eventlog/byte_io.h"
#include "platform/eventlog/record_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::evlog::detail {
namespace fs = std::filesystem;

namespace {

constexpr mode_t kFolderMode = 0770;
constexpr mode_t kFileMode = 0660;
// A name of 200 bytes leaves 55 of the usual 255-byte file name limit for the suffixes that
// message table files and their temporaries add.
constexpr size_t kMaxSourceName = 200;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// flock on the log file: shared for readers, exclusive for writers. Every open of the file is
// its own lock owner, so the lock also orders threads of one process.
class FileLock {
public:
    // Borrows the descriptor, so declare the lock after its FileDescriptor: locals are destroyed
    // in reverse order, and the unlock has to come before the close.
    FileLock(int fd, int operation) : fd_(fd) {
        // A signal can interrupt the wait for the lock; only that case is tried again, and locked_
        // keeps the result of the last try.
        while ((locked_ = ::flock(fd, operation) == 0) == false && errno == EINTR) {
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() {
        if (locked_)
            ::flock(fd_, LOCK_UN);
    }
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

fs::path logFile(const std::string& log) {
    return logFolder() / (log + ".evt");
}

// Fills the whole buffer or fails: reaching the end of the file early counts as failure. pread
// takes an explicit offset, so the descriptor's own position plays no part.
bool preadAll(int fd, uint8_t* into, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, into, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// The size is taken once, up front, so callers hold the lock to keep the file from changing in
// between. An empty file gives an empty vector, not nullopt.
std::optional<std::vector<uint8_t>> readWhole(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    if (!bytes.empty() && !preadAll(fd, bytes.data(), bytes.size(), 0))
        return std::nullopt;
    return bytes;
}

// The number of the last intact record and where the intact records end. The last record is
// found from the length in its trailer; only when that record is torn is the file read whole.
struct LogTail {
    uint32_t lastNumber = 0;
    off_t validEnd = 0;
};
std::optional<LogTail> findTail(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    const auto size = static_cast<size_t>(st.st_size);
    if (size == 0)
        return LogTail{};
    if (size >= kMinRecordSize) {
        uint8_t trailer[kRecordTrailerSize];
        if (preadAll(fd, trailer, sizeof trailer, static_cast<off_t>(size - sizeof trailer))) {
            ByteReader r(trailer);
            r.u32();
            const uint32_t length = r.u32();
            // The length comes from the file, so it is bounded before it sizes a buffer. With a
            // 100-byte file and a stored length of 60, the last record is read from offset 40.
            if (length >= kMinRecordSize && length <= size) {
                std::vector<uint8_t> last(length);
                size_t decoded = 0;
                if (preadAll(fd, last.data(), length, static_cast<off_t>(size - length))) {
                    // The decoded record has to reach exactly to the end of the file; otherwise
                    // the trailer did not belong to it and the full scan decides.
                    if (auto record = decodeRecord(last, &decoded); record && decoded == length)
                        return LogTail{record->recordNumber, static_cast<off_t>(size)};
                }
            }
        }
    }
    // With no intact record at all the tail stays 0 and 0, so an append empties the file and
    // starts again at number 1.
    const auto bytes = readWhole(fd);
    if (!bytes)
        return std::nullopt;
    const ParsedLog parsed = parseLog(*bytes);
    LogTail tail;
    tail.validEnd = static_cast<off_t>(parsed.validEnd);
    if (!parsed.records.empty())
        tail.lastNumber = parsed.records.back().recordNumber;
    return tail;
}

} // namespace

std::optional<std::string> canonicalLogName(std::string_view log) {
    for (const char* name : {"System", "Application"}) {
        const std::string_view candidate(name);
        // The sizes are compared first because strncasecmp alone would accept a mere prefix. The
        // table's own spelling is returned, so "SYSTEM" and "system" lead to the same file.
        if (log.size() == candidate.size() &&
            ::strncasecmp(log.data(), candidate.data(), log.size()) == 0)
            return std::string(candidate);
    }
    return std::nullopt;
}

bool validSourceName(std::string_view source) {
    if (source.empty() || source.size() > kMaxSourceName || source.front() == '.')
        return false;
    return std::none_of(source.begin(), source.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast they would count
        // as control characters and UTF-8 names would be refused.
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || u < 0x20 || u == 0x7F;
    });
}

fs::path logFolder() {
    const char* configured = std::getenv("ZARN_EVENTLOG");
    if (configured != nullptr && configured[0] != '\0')
        return fs::path(configured);
    return fs::path("/var/log/zarn/eventlog");
}

bool ensureFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return true;
    // Parents are made first, by recursion. The root is its own parent, and the comparison stops
    // the recursion there.
    if (folder.has_parent_path() && folder.parent_path() != folder &&
        !ensureFolder(folder.parent_path()))
        return false;
    if (::mkdir(folder.c_str(), kFolderMode) == 0) {
        ::chmod(folder.c_str(), kFolderMode); // the umask must not narrow the group's access
        return true;
    }
    // Another process may have made the folder since the check above; that is success too, unless
    // the name belongs to something other than a folder.
    return errno == EEXIST && fs::is_directory(folder, ec);
}

int openNoFollow(const fs::path& path, int flags) {
    const int common = flags | O_NOFOLLOW | O_CLOEXEC;
    // Creation is tried with O_EXCL first, so the mode is set only on a file made by this call. If
    // the name is taken, the second open uses what is there and leaves its mode alone.
    if ((flags & O_CREAT) != 0) {
        const int created = ::open(path.c_str(), common | O_EXCL, kFileMode);
        if (created >= 0) {
            ::fchmod(created, kFileMode);
            return created;
        }
        if (errno != EEXIST)
            return -1;
    }
    const int fd = ::open(path.c_str(), common & ~(O_CREAT | O_EXCL));
    if (fd < 0)
        return -1;
    struct stat st {};
    // O_NOFOLLOW turns away links only; folders, devices and pipes are turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool appendRecord(const std::string& log, EventRecord& record) {
    if (!ensureFolder(logFolder()))
        return false;
    FileDescriptor fd(openNoFollow(logFile(log), O_RDWR | O_APPEND | O_CREAT));
    if (!fd.valid())
        return false;
    FileLock lock(fd.get(), LOCK_EX);
    if (!lock.locked())
        return false;
    const auto tail = findTail(fd.get());
    if (!tail)
        return false;
    // A record torn by a writer that died is cut off, so that the next one follows intact ones.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return false;
    if (st.st_size != tail->validEnd && ::ftruncate(fd.get(), tail->validEnd) != 0)
        return false;
    // The number has to be set before encoding, because the CRC covers it. An empty log has last
    // number 0, so its first record gets 1.
    record.recordNumber = tail->lastNumber + 1;
    const auto bytes = encodeRecord(record);
    if (!bytes)
        return false;
    // One write: with O_APPEND under the exclusive lock the record lands whole at the end.
    if (writeAll(fd.get(), *bytes))
        return true;
    // A full disk: take back what part of the record got written.
    (void)::ftruncate(fd.get(), tail->validEnd);
    return false;
}

// Returns the newest record first. A missing file, a failed lock and an empty log all give an
// empty list.
std::vector<EventRecord> readRecords(const std::string& log) {
    FileDescriptor fd(openNoFollow(logFile(log), O_RDONLY));
    if (!fd.valid())
        return {};
    FileLock lock(fd.get(), LOCK_SH);
    if (!lock.locked())
        return {};
    const auto bytes = readWhole(fd.get());
    if (!bytes)
        return {};
    ParsedLog parsed = parseLog(*bytes);
    // The log name is not part of the stored record, so it is filled in from the argument.
    for (EventRecord& record : parsed.records)
        record.log = log;
    std::reverse(parsed.records.begin(), parsed.records.end());
    // A member of a local is not moved implicitly; without std::move the whole list would be
    // copied.
    return std::move(parsed.records);
}

bool truncateLog(const std::string& log) {
    FileDescriptor fd(openNoFollow(logFile(log), O_RDWR));
    // A log that was never written has no file and counts as cleared.
    if (!fd.valid())
        return errno == ENOENT;
    FileLock lock(fd.get(), LOCK_EX);
    return lock.locked() && ::ftruncate(fd.get(), 0) == 0;
}

fs::path sourcesFolder(const std::string& log) {
    return logFolder() / (log + ".sources");
}

} // namespace zarn::evlog::detail
