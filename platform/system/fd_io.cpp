/*
 * Loops over read and write until the whole transfer is done or fails, since one call may move
 * only part of the data.
 */
#include "platform/system/fd_io.h"

#include <cerrno>
#include <unistd.h>

namespace zarn::sys {

bool readAll(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // Data appended before a later read error stays in the output.
        out.append(buffer, static_cast<size_t>(n));
    }
}

bool writeAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // Drops what was written, so the next call continues there.
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

} // namespace zarn::sys
