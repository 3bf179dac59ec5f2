/*
 * Saves a source's event texts as one checksummed file and reads such files back. Storing builds
 * the whole image in memory, writes it to a temporary in the same folder, syncs it and renames it
 * over the target; if a step before the rename fails, the old table stays. Both loaders go through
 * readTable, which returns a table only when checksum, magic and entries agree.
 */
#include "platform/eventlog/message_table.h"

#include "platform/eventlog/byte_io.h"
#include "platform/eventlog/log_store.h"
#include "platform/system/process.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::evlog::detail {
namespace fs = std::filesystem;

namespace {

bool writeFile(int fd, const std::vector<uint8_t>& bytes) {
    // The sync comes before the caller's rename, so that after a crash the final name does not
    // stand for content that never reached the disk.
    return writeAll(fd, bytes) && ::fsync(fd) == 0;
}

} // namespace

fs::path messageTableFile(const std::string& log, const std::string& source) {
    return sourcesFolder(log) / (source + ".msg");
}

bool storeMessageTable(const std::string& log, const std::string& source,
                       const MessageTable& table) {
    ByteWriter w;
    w.u32(kTableMagic);
    w.u32(static_cast<uint32_t>(table.size()));
    for (const auto& [id, text] : table) {
        if (text.size() > std::numeric_limits<uint32_t>::max() / 2)
            return false;
        w.u32(id);
        w.u32(static_cast<uint32_t>(text.size()));
        w.raw(text);
    }
    // The CRC goes in last and covers the magic, the count and the entries.
    w.u32(crc32(w.bytes()));

    const fs::path folder = sourcesFolder(log);
    if (!ensureFolder(folder))
        return false;
    // Written beside and renamed over, so a reader sees the old table or the new one whole.
    const fs::path target = messageTableFile(log, source);
    // Process and thread id keep concurrent writers apart, and the leading dot cannot clash with a
    // valid source name.
    const fs::path temporary =
        folder / ("." + source + ".msg." + std::to_string(sys::currentProcessId()) + "." +
                  std::to_string(sys::currentThreadId()));
    ::unlink(temporary.c_str());
    // The unlink above removes a leftover of the same name, so this open creates a new file and
    // sets its mode.
    const int fd = openNoFollow(temporary, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        return false;
    const bool written = writeFile(fd, w.bytes());
    ::close(fd);
    if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

namespace {

// Reads and checks a whole table file; closes the descriptor.
std::optional<MessageTable> readTable(int fd) {
    if (fd < 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A read error drops what was read so far, and the size check below then refuses it.
            if (n < 0)
                bytes.clear();
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    // Magic, count and CRC take four bytes each, so an empty table is exactly 12 bytes long.
    if (bytes.size() < 12)
        return std::nullopt;
    const std::span<const uint8_t> all(bytes);
    ByteReader crcReader(all.last(4));
    if (crcReader.u32() != crc32(all.first(all.size() - 4)))
        return std::nullopt;
    ByteReader r(all.first(all.size() - 4));
    if (r.u32() != kTableMagic)
        return std::nullopt;
    const uint32_t count = r.u32();
    MessageTable table;
    // Testing ok() ends the loop at the first short read, however large the count is. If an id
    // occurs twice, the later text wins.
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        const uint32_t id = r.u32();
        std::string text = r.text(r.u32());
        if (r.ok())
            table[id] = std::move(text);
    }
    if (!r.ok() || r.remaining() != 0)
        return std::nullopt;
    return table;
}

} // namespace

std::optional<MessageTable> loadMessageTable(const std::string& log, const std::string& source) {
    return readTable(openNoFollow(messageTableFile(log, source), O_RDONLY));
}

std::optional<MessageTable> loadMessageTableFile(const fs::path& file) {
    // The caller names the file here, and a link at that name is followed, unlike in
    // loadMessageTable.
    return readTable(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
}

} // namespace zarn::evlog::detail
