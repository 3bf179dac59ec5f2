#include "platform/system/process.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <iterator>
#include <optional>
#include <signal.h>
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

// The state letter of /proc/PID/stat, which follows the parenthesised command name.
char processState(uint32_t pid) {
    const auto stat = readWholeFile(fs::path("/proc") / std::to_string(pid) / "stat");
    if (!stat)
        return '\0';
    const size_t close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size())
        return '\0';
    return (*stat)[close + 2];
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
    const char state = processState(pid);
    return state != '\0' && state != 'Z' && state != 'X';
}

} // namespace zarn::sys
