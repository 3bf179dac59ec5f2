// Who owns a mutex, and whether that owner still runs. A thread is named by its process id,
// thread id and start time (from /proc), so that a reused thread id is not taken for the
// thread that held the mutex before.
#include "platform/sync/detail/object_state.h"
#include "platform/system/process.h"

#include <cerrno>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zarn::sync::detail {

ThreadIdentity currentThread() {
    thread_local ThreadIdentity cached;
    const auto tid = static_cast<int32_t>(::syscall(SYS_gettid));
    if (cached.tid != tid) {
        // First use in this thread, or in a forked child.
        cached.pid = static_cast<int32_t>(::getpid());
        cached.tid = tid;
        const auto stat =
            sys::readProcStat(static_cast<uint32_t>(cached.pid), static_cast<uint32_t>(tid));
        cached.start = stat ? stat->startTime : 0;
    }
    return cached;
}

bool threadAlive(int32_t pid, int32_t tid, uint64_t start) {
    if (::syscall(SYS_tgkill, pid, tid, 0) != 0 && errno == ESRCH)
        return false;
    // A process that was killed stays a zombie until its parent reaps it; the thread id may
    // also belong to a newer thread. Where /proc cannot tell, the signal test stands, asked
    // again: a thread reaped between the first test and the read has left /proc too.
    const auto stat = sys::readProcStat(static_cast<uint32_t>(pid), static_cast<uint32_t>(tid));
    if (!stat)
        return ::syscall(SYS_tgkill, pid, tid, 0) == 0 || errno != ESRCH;
    if (stat->state == 'Z' || stat->state == 'X' || stat->state == 'x')
        return false;
    // A thread that has begun to exit still answers the signal test for a moment after a
    // join returned; it owns nothing any more.
    constexpr uint32_t kTaskExiting = 0x4;
    if (stat->flags & kTaskExiting)
        return false;
    return start == 0 || stat->startTime == start;
}

} // namespace zarn::sync::detail
