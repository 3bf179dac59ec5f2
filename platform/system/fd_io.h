#pragma once
// Whole reads and writes on a file descriptor: retried on EINTR and short transfers.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zarn::sys {

// Appends everything up to the end of the file to `out`; false on a read error.
bool readAll(int fd, std::string& out);

// Writes every byte; false on an error or when nothing more can be written.
bool writeAll(int fd, std::span<const uint8_t> bytes);
inline bool writeAll(int fd, std::string_view text) {
    return writeAll(fd, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace zarn::sys
