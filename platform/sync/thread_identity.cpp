// Who owns a mutex, and whether that owner still runs. A thread is named by its process id,
// thread id and start time (from /proc), so that a reused thread id is not taken for the
// thread that held the mutex before.
#include "platform/sync/detail/object_state.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace zarn::sync::detail {
namespace {

struct ThreadStat {
    char state = '?';
    uint64_t start = 0;
};

// Fields of /proc/<pid>/task/<tid>/stat after the command name: state is the first,
// the start time the twentieth.
bool readThreadStat(const std::string& path, ThreadStat& out) {
    std::ifstream in(path);
    std::string text;
    if (!std::getline(in, text))
        return false;
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int i = 1; i <= 20 && (fields >> field); ++i) {
        if (i == 1)
            out.state = field.empty() ? '?' : field[0];
        if (i == 20) {
            out.start = std::stoull(field);
            return true;
        }
    }
    return false;
}

std::string statPath(int32_t pid, int32_t tid) {
    return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat";
}

} // namespace

ThreadIdentity currentThread() {
    thread_local ThreadIdentity cached;
    const auto tid = static_cast<int32_t>(::syscall(SYS_gettid));
    if (cached.tid != tid) {
        // First use in this thread, or in a forked child.
        cached.pid = static_cast<int32_t>(::getpid());
        cached.tid = tid;
        ThreadStat stat;
        cached.start = readThreadStat(statPath(cached.pid, tid), stat) ? stat.start : 0;
    }
    return cached;
}

bool threadAlive(int32_t pid, int32_t tid, uint64_t start) {
    if (::syscall(SYS_tgkill, pid, tid, 0) != 0 && errno == ESRCH)
        return false;
    // A process that was killed stays a zombie until its parent reaps it; the thread id may
    // also belong to a newer thread. Where /proc cannot tell, the signal test stands.
    ThreadStat stat;
    if (!readThreadStat(statPath(pid, tid), stat))
        return true;
    if (stat.state == 'Z' || stat.state == 'X' || stat.state == 'x')
        return false;
    return start == 0 || stat.start == start;
}

} // namespace zarn::sync::detail
