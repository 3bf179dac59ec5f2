#include "middle/qxrm/core/process_list.h"

#include <fstream>
#include <sstream>
#include <string>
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
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The command name in parentheses may hold spaces; fields count from after its ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // After the name: state is field 3, starttime field 22.
    for (int i = 3; i < 22; ++i)
        if (!(fields >> field))
            return std::nullopt;
    uint64_t start = 0;
    if (!(fields >> start))
        return std::nullopt;
    // A zombie has ended; its lock is dropped like that of a vanished process.
    std::istringstream head(line.substr(close + 2));
    char state = 0;
    head >> state;
    if (state == 'Z' || state == 'X')
        return std::nullopt;
    return start;
}

bool ProcProcessList::readable() const {
    return ::access("/proc/self/stat", R_OK) == 0;
}

} // namespace zarn::qxrm
