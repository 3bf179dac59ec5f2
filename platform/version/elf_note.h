#pragma once
// Finds a note in an ELF file through its section headers, reading only the headers and the
// note sections. Every offset and size read from the file is checked against the file.

#include "platform/version/version.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zarn::version::detail {

// The descriptor of the first note with owner `owner` and type `type` in a note section of a
// little-endian ELF file (32- or 64-bit); nullopt when there is none or the file is damaged.
std::optional<std::vector<uint8_t>> findElfNote(const ByteSource& file, std::string_view owner,
                                                uint32_t type);

} // namespace zarn::version::detail
