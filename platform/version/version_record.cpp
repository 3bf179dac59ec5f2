/*
 * Reads a version record from a file or from memory and answers queries about it.
 * readVersionRecord opens a path as a FileSource, findElfNote fetches the note's descriptor
 * through the ByteSource interface, and fromDescriptor makes a VersionRecord only of bytes that
 * parseDescriptor accepts. The record keeps nothing but those bytes; accessors that need the
 * layout parse them again through layoutOf and rely on that first check. Failures are not told
 * apart: a file that cannot be opened and one without a record both end as nullopt.
 */
#include "platform/version/descriptor.h"
#include "platform/version/elf_note.h"
#include "platform/version/version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::version {
namespace {

// A regular file read with pread; the descriptor is closed with the source.
class FileSource final : public ByteSource {
public:
    static std::optional<FileSource> open(const std::filesystem::path& path) {
        // Not blocking: a pattern may match a FIFO, which is then refused below unread.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return std::nullopt;
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            return std::nullopt;
        }
        // The size is taken once, here; read holds every request to it even if the file grows
        // later.
        return FileSource(fd, static_cast<uint64_t>(status.st_size));
    }
    // open returns its result through a temporary that is moved into the optional. Without the -1
    // the temporary's destructor would close the descriptor the new object still uses.
    FileSource(FileSource&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    FileSource& operator=(FileSource&&) = delete;
    ~FileSource() override {
        if (fd_ >= 0)
            ::close(fd_);
    }

    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* out, size_t length) const override {
        // Subtracts instead of adding, since offset + length could wrap around. With size 100 and
        // offset 90, a length of 20 is refused because only 10 bytes are left.
        if (offset > size_ || length > size_ - offset)
            return false;
        auto* target = static_cast<char*>(out);
        while (length > 0) {
            // pread may deliver less than asked, so the loop goes on from where it stopped. It
            // takes its own offset and leaves the file position alone, which lets read be const.
            ssize_t got = ::pread(fd_, target, length, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false; // shrunk under us, or unreadable
            target += got;
            offset += static_cast<uint64_t>(got);
            length -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    uint64_t size_;
};

// Dereferences without a test, so it may only be given bytes that parseDescriptor has accepted, as
// those of a VersionRecord are.
detail::DescriptorLayout layoutOf(std::span<const uint8_t> descriptor) {
    // Checked when the record was made.
    return *detail::parseDescriptor(descriptor);
}

} // namespace

std::string translationName(Translation translation) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x%04x", translation.language, translation.codePage);
    return text;
}

// Each double word holds two 16-bit numbers, the higher one first: 0x00030054 and 0x0788002C give
// "3.84.1928.44".
std::string versionText(uint32_t mostSignificant, uint32_t leastSignificant) {
    return std::to_string(mostSignificant >> 16) + "." + std::to_string(mostSignificant & 0xFFFF) +
           "." + std::to_string(leastSignificant >> 16) + "." +
           std::to_string(leastSignificant & 0xFFFF);
}

bool MemorySource::read(uint64_t offset, void* out, size_t length) const {
    if (offset > bytes_.size() || length > bytes_.size() - offset)
        return false;
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (length > 0)
        std::memcpy(out, bytes_.data() + offset, length);
    return true;
}

std::optional<VersionRecord> VersionRecord::fromDescriptor(std::vector<uint8_t> descriptor) {
    if (!detail::parseDescriptor(descriptor))
        return std::nullopt;
    return VersionRecord(std::move(descriptor));
}

VS_FIXEDFILEINFO VersionRecord::fixed() const {
    VS_FIXEDFILEINFO info;
    // The fixed part starts the descriptor. It is copied out because the vector holds plain bytes,
    // not a VS_FIXEDFILEINFO object to point at.
    std::memcpy(&info, descriptor_.data(), sizeof info);
    return info;
}

std::vector<Translation> VersionRecord::translations() const {
    detail::DescriptorLayout layout = layoutOf(descriptor_);
    std::vector<Translation> list;
    for (size_t i = 0; i < layout.translationCount; ++i)
        list.push_back(detail::translationAt(descriptor_, layout, i));
    return list;
}

std::vector<std::pair<std::string_view, std::string_view>>
VersionRecord::strings(Translation t) const {
    // The views returned do not own their text, so they must not be used after the record is gone.
    detail::DescriptorLayout layout = layoutOf(descriptor_);
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (size_t i = 0; i < layout.translationCount; ++i) {
        if (detail::translationAt(descriptor_, layout, i) != t)
            continue;
        for (const detail::StringEntry& entry :
             detail::stringEntries(descriptor_, layout.blocks[i]))
            pairs.emplace_back(entry.key, entry.value);
        // Only the first block of a translation counts, should the record list it twice.
        break;
    }
    return pairs;
}

std::optional<std::string_view> VersionRecord::string(Translation t, std::string_view key) const {
    return detail::findString(descriptor_, layoutOf(descriptor_), t, key);
}

std::optional<std::span<const uint8_t>> VersionRecord::query(std::string_view subBlock) const {
    return detail::queryDescriptor(descriptor_, layoutOf(descriptor_), subBlock);
}

std::optional<VersionRecord> readVersionRecord(const ByteSource& source) {
    auto descriptor = detail::findElfNote(source, ZARN_VERSION_NOTE_OWNER, ZARN_VERSION_NOTE_TYPE);
    if (!descriptor)
        return std::nullopt;
    return VersionRecord::fromDescriptor(std::move(*descriptor));
}

std::optional<VersionRecord> readVersionRecord(const std::filesystem::path& path) {
    auto file = FileSource::open(path);
    if (!file)
        return std::nullopt;
    // The file is closed on return; the record owns its bytes and does not need it any more.
    return readVersionRecord(*file);
}

} // namespace zarn::version
