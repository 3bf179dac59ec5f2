#pragma once
// Checks a version note's descriptor and finds its parts. Everything is located by offset
// into the checked bytes, so the answers of a query can point into the caller's own copy.

#include "platform/version/version.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zarn::version::detail {

struct StringEntry {
    std::string_view key;
    std::string_view value; // its NUL follows it in the descriptor
};

struct DescriptorLayout {
    size_t translationsOffset = 0;
    uint32_t translationCount = 0;
    // Per translation, the offset and size of its string block.
    struct Block {
        size_t offset = 0;
        size_t size = 0;
    };
    std::vector<Block> blocks;
};

// nullopt unless the descriptor is a whole record: the fixed part with its signature, the
// translation list, and for each translation a block of NUL-ended key/value pairs.
std::optional<DescriptorLayout> parseDescriptor(std::span<const uint8_t> descriptor);

Translation translationAt(std::span<const uint8_t> descriptor, const DescriptorLayout& layout,
                          size_t index);

// The pairs of one string block (a checked block always splits into whole pairs).
std::vector<StringEntry> stringEntries(std::span<const uint8_t> descriptor,
                                       const DescriptorLayout::Block& block);

// The value of `key` (compared ignoring case; the first of equal keys) in the strings of
// translation `t`.
std::optional<std::string_view> findString(std::span<const uint8_t> descriptor,
                                           const DescriptorLayout& layout, Translation t,
                                           std::string_view key);

// The bytes answering "\", "\VarFileInfo\Translation" or "\StringFileInfo\llllcccc\Key".
std::optional<std::span<const uint8_t>> queryDescriptor(std::span<const uint8_t> descriptor,
                                                        const DescriptorLayout& layout,
                                                        std::string_view subBlock);

} // namespace zarn::version::detail
