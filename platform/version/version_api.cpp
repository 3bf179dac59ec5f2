// The Windows-shaped entry points. The block they fill is a small header (its tag and the
// descriptor's size) followed by the note's descriptor, so a query needs nothing but the block.

#include "platform/version/descriptor.h"
#include "platform/version/version.h"

#include <cstring>

namespace {

constexpr uint32_t kBlockTag = 0x4256525A; // "ZRVB"
struct BlockHeader {
    uint32_t tag;
    uint32_t descriptorSize;
};
static_assert(sizeof(BlockHeader) == 8, "keeps the fixed part 4-byte aligned in the block");

std::optional<zarn::version::VersionRecord> recordOf(const char* path) {
    if (path == nullptr || *path == '\0')
        return std::nullopt;
    return zarn::version::readVersionRecord(std::filesystem::path(path));
}

} // namespace

extern "C" {

uint32_t GetFileVersionInfoSizeA(const char* path, uint32_t* handle) {
    if (handle != nullptr)
        *handle = 0;
    auto record = recordOf(path);
    if (!record)
        return 0;
    return static_cast<uint32_t>(sizeof(BlockHeader) + record->descriptor().size());
}

int GetFileVersionInfoA(const char* path, uint32_t /*handle*/, uint32_t size, void* data) {
    if (data == nullptr)
        return 0;
    auto record = recordOf(path);
    if (!record)
        return 0;
    std::span<const uint8_t> descriptor = record->descriptor();
    // A cut copy could not be queried safely: refuse it whole.
    if (size < sizeof(BlockHeader) || size - sizeof(BlockHeader) < descriptor.size())
        return 0;
    BlockHeader header{kBlockTag, static_cast<uint32_t>(descriptor.size())};
    std::memcpy(data, &header, sizeof header);
    std::memcpy(static_cast<uint8_t*>(data) + sizeof header, descriptor.data(), descriptor.size());
    return 1;
}

int VerQueryValueA(const void* block, const char* subBlock, void** value, uint32_t* length) {
    if (block == nullptr || subBlock == nullptr || value == nullptr)
        return 0;
    BlockHeader header;
    std::memcpy(&header, block, sizeof header);
    if (header.tag != kBlockTag)
        return 0;
    std::span<const uint8_t> descriptor(static_cast<const uint8_t*>(block) + sizeof header,
                                        header.descriptorSize);
    auto layout = zarn::version::detail::parseDescriptor(descriptor);
    if (!layout)
        return 0;
    auto answer = zarn::version::detail::queryDescriptor(descriptor, *layout, subBlock);
    if (!answer)
        return 0;
    *value = const_cast<uint8_t*>(answer->data());
    // Bytes of the fixed part or the list; a string's characters with its NUL.
    if (length != nullptr)
        *length = static_cast<uint32_t>(answer->size());
    return 1;
}

} // extern "C"
