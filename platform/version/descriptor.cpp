/*
 * Checks a version descriptor and answers path queries on it. The bytes hold a fixed header, a
 * translation count, the list of translations and then one size-prefixed block of NUL-ended key
 * and value pairs per translation. parseDescriptor must succeed first: it does the bounds checks,
 * and the other functions trust its layout, so they need the same unchanged bytes. Results are
 * views into the descriptor, not copies, and last no longer than it does.
 */
#include "platform/version/descriptor.h"

#include <cstring>

namespace zarn::version::detail {
namespace {

constexpr size_t kFixedSize = sizeof(VS_FIXEDFILEINFO);

// Builds a little-endian number byte by byte, so neither the alignment of the offset nor the
// host's byte order matters.
std::optional<uint32_t> u32At(std::span<const uint8_t> bytes, size_t offset) {
    // The offset is compared first because the subtraction would wrap around for an offset past
    // the end.
    if (offset > bytes.size() || bytes.size() - offset < 4)
        return std::nullopt;
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// Rounds up to a multiple of four: 77 becomes 80, and 80 stays 80.
size_t alignUp4(size_t value) {
    return (value + 3) & ~size_t{3};
}

// A block holds whole pairs: a non-empty key and a value, each ended by a NUL inside it.
bool isWholePairs(std::span<const uint8_t> block) {
    size_t pos = 0;
    while (pos < block.size()) {
        for (int part = 0; part < 2; ++part) {
            const void* nul = std::memchr(block.data() + pos, 0, block.size() - pos);
            if (nul == nullptr)
                return false;
            size_t length = static_cast<const uint8_t*>(nul) - (block.data() + pos);
            if (part == 0 && length == 0)
                return false;
            pos += length + 1;
            // A key whose NUL is the last byte of the block has no value. The bytes "a", NUL stop
            // here, while "a", NUL, NUL pass with an empty value.
            if (part == 0 && pos == block.size())
                return false;
        }
    }
    return true;
}

// Folds the ASCII letters alone, whatever the locale; other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Does not check the length: an empty text gives 0, and digits beyond four would push the first
// ones out. The caller passes exactly four.
std::optional<uint16_t> hex4(std::string_view text) {
    uint16_t value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
            return std::nullopt;
        value = static_cast<uint16_t>(value << 4 | digit);
    }
    return value;
}

// Empty components are dropped, so leading, trailing and doubled backslashes make no difference,
// and a lone backslash yields an empty list.
std::vector<std::string_view> pathComponents(std::string_view subBlock) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= subBlock.size()) {
        size_t end = subBlock.find('\\', pos);
        if (end == std::string_view::npos)
            end = subBlock.size();
        if (end > pos)
            parts.push_back(subBlock.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

} // namespace

std::optional<DescriptorLayout> parseDescriptor(std::span<const uint8_t> descriptor) {
    // The size test also guarantees that the count can be read, which is why it is dereferenced
    // below without a check.
    if (descriptor.size() < kFixedSize + 4 || u32At(descriptor, 0) != ZARN_VS_SIGNATURE)
        return std::nullopt;
    DescriptorLayout layout;
    layout.translationCount = *u32At(descriptor, kFixedSize);
    layout.translationsOffset = kFixedSize + 4;
    // Each translation takes at least its list entry and its block size.
    size_t rest = descriptor.size() - layout.translationsOffset;
    // Dividing avoids an overflow in the product, and testing before reserve keeps a false count
    // from requesting huge memory. With 24 bytes left, at most 3 translations are accepted.
    if (layout.translationCount > rest / 8)
        return std::nullopt;
    size_t pos = layout.translationsOffset + size_t{4} * layout.translationCount;
    layout.blocks.reserve(layout.translationCount);
    for (uint32_t i = 0; i < layout.translationCount; ++i) {
        auto size = u32At(descriptor, pos);
        // A successful read proves that four bytes exist at pos, so this subtraction cannot wrap.
        if (!size || *size > descriptor.size() - pos - 4)
            return std::nullopt;
        DescriptorLayout::Block block{pos + 4, *size};
        if (!isWholePairs(descriptor.subspan(block.offset, block.size)))
            return std::nullopt;
        layout.blocks.push_back(block);
        // Padding counts from the start of the descriptor. After the last block pos may lie past
        // the end; if another block is still expected, u32At refuses that offset.
        pos = alignUp4(block.offset + block.size);
    }
    return layout;
}

// The index must be below translationCount. The low half of an entry is the language and the high
// half the code page: 0x04B00409 gives 0x0409 and 0x04B0.
Translation translationAt(std::span<const uint8_t> descriptor, const DescriptorLayout& layout,
                          size_t index) {
    uint32_t entry = *u32At(descriptor, layout.translationsOffset + 4 * index);
    return {static_cast<uint16_t>(entry & 0xFFFF), static_cast<uint16_t>(entry >> 16)};
}

// Both searches for a NUL are used unchecked, which holds because isWholePairs has accepted the
// block.
std::vector<StringEntry> stringEntries(std::span<const uint8_t> descriptor,
                                       const DescriptorLayout::Block& block) {
    std::vector<StringEntry> entries;
    std::string_view text(reinterpret_cast<const char*>(descriptor.data() + block.offset),
                          block.size);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t keyEnd = text.find('\0', pos);
        size_t valueEnd = text.find('\0', keyEnd + 1);
        entries.push_back(
            {text.substr(pos, keyEnd - pos), text.substr(keyEnd + 1, valueEnd - keyEnd - 1)});
        pos = valueEnd + 1;
    }
    return entries;
}

std::optional<std::string_view> findString(std::span<const uint8_t> descriptor,
                                           const DescriptorLayout& layout, Translation t,
                                           std::string_view key) {
    for (size_t i = 0; i < layout.translationCount; ++i) {
        if (translationAt(descriptor, layout, i) != t)
            continue;
        for (const StringEntry& entry : stringEntries(descriptor, layout.blocks[i]))
            if (equalsIgnoringCase(entry.key, key))
                return entry.value;
        // The first block with a matching translation decides. A key missing there is not looked
        // for in a later block of the same translation.
        return std::nullopt;
    }
    return std::nullopt;
}

// Three forms are understood: an empty path gives the fixed header, \VarFileInfo\Translation the
// raw list, and \StringFileInfo\040904B0\ProductName one string, where the eight digits are
// language then code page. Anything else gives nullopt.
std::optional<std::span<const uint8_t>> queryDescriptor(std::span<const uint8_t> descriptor,
                                                        const DescriptorLayout& layout,
                                                        std::string_view subBlock) {
    std::vector<std::string_view> parts = pathComponents(subBlock);
    if (parts.empty())
        return descriptor.first(kFixedSize);
    if (parts.size() == 2 && equalsIgnoringCase(parts[0], "VarFileInfo") &&
        equalsIgnoringCase(parts[1], "Translation")) {
        if (layout.translationCount == 0)
            return std::nullopt;
        return descriptor.subspan(layout.translationsOffset, size_t{4} * layout.translationCount);
    }
    if (parts.size() != 3 || !equalsIgnoringCase(parts[0], "StringFileInfo") ||
        parts[1].size() != 8)
        return std::nullopt;
    auto language = hex4(parts[1].substr(0, 4));
    auto codePage = hex4(parts[1].substr(4, 4));
    if (!language || !codePage)
        return std::nullopt;
    auto value = findString(descriptor, layout, {*language, *codePage}, parts[2]);
    if (!value)
        return std::nullopt;
    // The value is a view into the descriptor, so the pointer difference is its offset.
    size_t offset =
        static_cast<size_t>(reinterpret_cast<const uint8_t*>(value->data()) - descriptor.data());
    // The extra byte is the NUL that ends the value, so an empty value still returns one byte.
    return descriptor.subspan(offset, value->size() + 1);
}

} // namespace zarn::version::detail
