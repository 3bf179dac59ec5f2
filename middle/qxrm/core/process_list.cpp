/*
 * Answers questions about a process from its /proc entries at each call, keeping nothing in
 * between, so two calls for one id may concern different processes.
 */
#include "middle/qxrm/core/process_list.h"

#include "platform/system/process.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace zarn::qxrm {

std::optional<std::string> ProcProcessList::executable(uint32_t pid) const {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    // readlink cuts a long path silently and adds no terminator: 4095 bytes are accepted, while a
    // full 4096 may be a cut path.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size())
        return std::nullopt;
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::optional<uint64_t> ProcProcessList::startTime(uint32_t pid) const {
    const auto stat = sys::readProcStat(pid);
    // A zombie has ended; its lock is dropped like that of a vanished process.
    if (!stat || stat->state == 'Z' || stat->state == 'X')
        return std::nullopt;
    return stat->startTime;
}

bool ProcProcessList::readable() const {
    return ::access("/proc/self/stat", R_OK) == 0;
}

} // namespace zarn::qxrm
