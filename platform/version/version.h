#pragma once
// Version records of the suite's libraries and programs, read from the file without loading
// it. The C entry points have the shape of the Windows version API: ask for the size, copy the
// record into a block, then query the block with "\" (the fixed part), "\VarFileInfo\Translation"
// (language and code-page pairs) or "\StringFileInfo\<language><code page>\<key>" (a string,
// language and code page as eight hexadecimal digits). A file without a record, or whose
// record is damaged, has "no version resource": the size is 0 and the copy fails.

#include "platform/version/version_note.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bytes GetFileVersionInfoA needs for `path`'s record; 0 when it has none. `handle` (may be
// null) is set to 0.
uint32_t GetFileVersionInfoSizeA(const char* path, uint32_t* handle);

// Copies `path`'s record into `data` (`size` bytes, at least what GetFileVersionInfoSizeA
// answered; a smaller block fails and is left untouched). Non-zero on success.
int GetFileVersionInfoA(const char* path, uint32_t handle, uint32_t size, void* data);

// Points `*value` into `block` (filled by GetFileVersionInfoA) at the answer to `subBlock`
// and sets `*length`: 52 bytes for "\", four bytes per translation, or the string's length in
// characters with its terminating NUL. Keys and the folder names compare ignoring case.
// Non-zero when the block holds the answer.
int VerQueryValueA(const void* block, const char* subBlock, void** value, uint32_t* length);

#ifdef __cplusplus
} // extern "C"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn::version {

struct Translation {
    uint16_t language = 0;
    uint16_t codePage = 0;
    friend bool operator==(const Translation&, const Translation&) = default;
};

// "040904b0": the block name of a translation's strings.
std::string translationName(Translation translation);

// "a.b.c.d" of a version's two double words.
std::string versionText(uint32_t mostSignificant, uint32_t leastSignificant);

// Random access to the bytes of a file or of memory; the reader asks for nothing outside
// size().
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Fills `out` with `length` bytes from `offset`; false when they are not all there.
    virtual bool read(uint64_t offset, void* out, size_t length) const = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, void* out, size_t length) const override;

private:
    std::span<const uint8_t> bytes_;
};

// A parsed record. It owns the note's descriptor bytes, checked once when it is made.
class VersionRecord {
public:
    // The record in a note descriptor; nullopt when the bytes are not a whole record.
    static std::optional<VersionRecord> fromDescriptor(std::vector<uint8_t> descriptor);

    VS_FIXEDFILEINFO fixed() const;
    std::vector<Translation> translations() const;
    // The key/value strings of one translation, in their stored order; empty for a
    // translation the record does not list.
    std::vector<std::pair<std::string_view, std::string_view>> strings(Translation t) const;
    std::optional<std::string_view> string(Translation t, std::string_view key) const;
    // The bytes answering a query path, as VerQueryValueA answers it (a string with its NUL).
    std::optional<std::span<const uint8_t>> query(std::string_view subBlock) const;

    std::span<const uint8_t> descriptor() const { return descriptor_; }

private:
    explicit VersionRecord(std::vector<uint8_t> descriptor) : descriptor_(std::move(descriptor)) {}
    std::vector<uint8_t> descriptor_;
};

// The record of an ELF file's "Zarn" version note; nullopt when the source is not an ELF
// file of this machine's byte order, has no such note, or the note is damaged.
std::optional<VersionRecord> readVersionRecord(const ByteSource& source);
// The same for a regular file on disk (anything else answers nullopt without being read).
std::optional<VersionRecord> readVersionRecord(const std::filesystem::path& path);

} // namespace zarn::version
#endif
