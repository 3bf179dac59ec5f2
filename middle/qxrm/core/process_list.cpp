#include "middle/qxrm/core/process_list.h"

#include "middle/qxrm/core/descriptor.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace zarn::qxrm {

std::optional<std::string> ProcProcessList::executable(uint32_t pid) const {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size())
        return std::nullopt;
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::optional<uint64_t> ProcProcessList::startTime(uint32_t pid) const {
    if (pid == 0)
        return std::nullopt;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    const Descriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return std::nullopt;
    // The record is one line of a few hundred bytes; a command name of up to 64 bytes
    // leaves the start time well inside the buffer.
    char text[1024];
    ssize_t length = 0;
    while (length < static_cast<ssize_t>(sizeof text)) {
        const ssize_t n =
            ::read(file.get(), text + length, sizeof text - static_cast<size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += n;
    }
    const std::string_view line(text, static_cast<size_t>(std::max<ssize_t>(length, 0)));
    // The command name in parentheses may hold spaces; fields count from after its ')'.
    const size_t close = line.rfind(')');
    if (close == std::string_view::npos || close + 2 > line.size())
        return std::nullopt;
    std::string_view rest = line.substr(close + 2);
    // After the name: state is field 3, starttime field 22.
    std::string_view fields[20];
    for (std::string_view& field : fields) {
        const size_t begin = rest.find_first_not_of(" \n");
        if (begin == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(begin);
        const size_t stop = std::min(rest.find_first_of(" \n"), rest.size());
        field = rest.substr(0, stop);
        rest.remove_prefix(stop);
    }
    uint64_t start = 0;
    const std::string_view startField = fields[19];
    const auto [end, error] =
        std::from_chars(startField.data(), startField.data() + startField.size(), start);
    if (error != std::errc() || end != startField.data() + startField.size())
        return std::nullopt;
    // A zombie has ended; its lock is dropped like that of a vanished process.
    const char state = fields[0][0];
    if (state == 'Z' || state == 'X')
        return std::nullopt;
    return start;
}

bool ProcProcessList::readable() const {
    return ::access("/proc/self/stat", R_OK) == 0;
}

} // namespace zarn::qxrm
