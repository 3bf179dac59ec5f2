#include "platform/system/process.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <signal.h>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace zarn::sys {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return content;
}

std::optional<uint32_t> parsePid(const std::string& text) {
    uint32_t pid = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc() || end != text.data() + text.size() || pid == 0)
        return std::nullopt;
    return pid;
}

} // namespace

uint32_t currentProcessId() {
    return static_cast<uint32_t>(::getpid());
}
uint32_t currentThreadId() {
    return static_cast<uint32_t>(::gettid());
}

fs::path currentExecutablePath() {
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

std::string currentExecutableName() {
    return currentExecutablePath().filename().string();
}

std::vector<std::string> currentCommandLine() {
    std::vector<std::string> args;
    const auto content = readWholeFile("/proc/self/cmdline");
    if (!content)
        return args;
    size_t start = 0;
    while (start < content->size()) {
        size_t end = content->find('\0', start);
        if (end == std::string::npos)
            end = content->size();
        args.emplace_back(*content, start, end - start);
        start = end + 1;
    }
    return args;
}

std::vector<ProcessEntry> processList() {
    std::vector<ProcessEntry> list;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const auto pid = parsePid(it->path().filename().string());
        if (!pid)
            continue;
        // A process that ended while the list is read has no comm any more and is left out.
        auto comm = readWholeFile(it->path() / "comm");
        if (!comm)
            continue;
        if (!comm->empty() && comm->back() == '\n')
            comm->pop_back();
        ProcessEntry entry;
        entry.pid = *pid;
        entry.name = std::move(*comm);
        std::error_code linkError;
        entry.executable = fs::read_symlink(it->path() / "exe", linkError);
        if (linkError)
            entry.executable.clear();
        list.push_back(std::move(entry));
    }
    return list;
}

bool processAlive(uint32_t pid) {
    // pid 0 and values beyond pid_t would address process groups or nothing at all.
    if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX))
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    // An ended process that its parent has not yet reaped is not running any more.
    const auto stat = readProcStat(pid);
    return stat && stat->state != 'Z' && stat->state != 'X';
}

std::optional<ProcStat> readProcStat(uint32_t pid, uint32_t tid) {
    if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX))
        return std::nullopt;
    char path[64];
    if (tid == 0)
        std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    else
        std::snprintf(path, sizeof path, "/proc/%u/task/%u/stat", pid, tid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // The record is one line of a few hundred bytes; a command name of up to 64 bytes
    // leaves the start time well inside the buffer.
    char text[1024];
    ssize_t length = 0;
    while (length < static_cast<ssize_t>(sizeof text)) {
        const ssize_t n = ::read(fd, text + length, sizeof text - static_cast<size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += n;
    }
    ::close(fd);
    const std::string_view line(text, static_cast<size_t>(std::max<ssize_t>(length, 0)));
    // The command name in parentheses may hold spaces; fields count from after its ')'.
    const size_t close = line.rfind(')');
    if (close == std::string_view::npos || close + 2 > line.size())
        return std::nullopt;
    std::string_view rest = line.substr(close + 2);
    // After the name: the state is the first field, the start time the twentieth.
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
    ProcStat stat;
    stat.state = fields[0][0];
    const std::string_view flagsField = fields[6];
    std::from_chars(flagsField.data(), flagsField.data() + flagsField.size(), stat.flags);
    const std::string_view startField = fields[19];
    const auto [end, error] =
        std::from_chars(startField.data(), startField.data() + startField.size(), stat.startTime);
    if (error != std::errc() || end != startField.data() + startField.size())
        return std::nullopt;
    return stat;
}

} // namespace zarn::sys
