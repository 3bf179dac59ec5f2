/*
 * Freezes the rest of the process by signalling its threads and waiting for their answers.
 * stopOtherThreads installs the handler, then scans the task directory repeatedly, giving each new
 * thread a slot in the module state, while there is room, before signalling it. On the receiving
 * thread the handler copies the interrupted registers into that slot, raises its captured flag and
 * never returns. The stopping thread polls those flags until they are set or time runs out.
 */
#include "middle/dbgutil/thread_stop.h"

#include "middle/dbgutil/module_state.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace __dbg_util::detail {
namespace {

constexpr int kScanRounds = 8;
constexpr long kWaitLimitMs = 2000;

pid_t currentTid() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

ThreadSlot* slotOf(pid_t tid) {
    ModuleState& s = state();
    // Starts at 1 because entry 0 belongs to the reporting thread, which is neither signalled nor
    // waited for.
    for (size_t i = 1; i < s.threadCount; ++i) {
        if (s.threads[i].tid == tid)
            return &s.threads[i];
    }
    return nullptr;
}

void parkHandler(int, siginfo_t*, void* context) {
    parkCurrentThread(static_cast<const ucontext_t*>(context));
}

struct LinuxDirent64 {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// Signals every thread listed in /proc/self/task that is not parked yet; returns how many
// threads were new to the table.
int signalNewThreads(pid_t pid, pid_t self) {
    ModuleState& s = state();
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    int added = 0;
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
            // Advance before the checks below, so that a continue already stands at the next
            // record.
            at += entry->reclen;
            char* end = nullptr;
            const long tid = std::strtol(entry->name, &end, 10);
            // Drops "." and "..", which hold no number, and the calling thread itself.
            if (end == entry->name || *end != '\0' || tid == self)
                continue;
            ThreadSlot* slot = slotOf(static_cast<pid_t>(tid));
            if (slot == nullptr && s.threadCount < kMaxThreads) {
                // The slot is filled and counted before the signal goes out, because the handler
                // finds its slot by tid.
                slot = &s.threads[s.threadCount];
                slot->captured.store(0, std::memory_order_relaxed);
                slot->tid = static_cast<pid_t>(tid);
                ++s.threadCount;
                ++added;
            } else if (slot != nullptr) {
                continue; // already signalled
            }
            ::syscall(SYS_tgkill, pid, static_cast<pid_t>(tid), parkSignal());
        }
    }
    ::close(dir);
    return added;
}

bool allCaptured() {
    ModuleState& s = state();
    for (size_t i = 1; i < s.threadCount; ++i) {
        // Acquire pairs with the release store in parkCurrentThread: once the flag reads 1, the
        // copied registers are visible too.
        if (s.threads[i].captured.load(std::memory_order_acquire) == 0)
            return false;
    }
    return true;
}

} // namespace

int parkSignal() {
    return SIGRTMAX - 2;
}

void stopOtherThreads() {
    ModuleState& s = state();
    struct sigaction park = {};
    park.sa_sigaction = parkHandler;
    park.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigfillset(&park.sa_mask);
    ::sigaction(parkSignal(), &park, nullptr);

    const pid_t pid = ::getpid();
    const pid_t self = currentTid();
    s.threads[0].tid = self;
    if (s.threadCount == 0)
        s.threadCount = 1;
    // Threads started while the list was read show up in the next round.
    for (int round = 0; round < kScanRounds; ++round) {
        // At least two passes run: with three other threads the first returns 3 and the second 0,
        // which ends the loop.
        if (signalNewThreads(pid, self) == 0 && round > 0)
            break;
    }
    const timespec pause{0, 1000000};
    for (long waited = 0; waited < kWaitLimitMs && !allCaptured(); ++waited)
        ::nanosleep(&pause, nullptr);
}

void parkCurrentThread(const ucontext_t* context) {
    ThreadSlot* slot = slotOf(currentTid());
    if (slot != nullptr && context != nullptr && slot->captured.load() == 0) {
        std::memcpy(slot->registers, context->uc_mcontext.gregs, sizeof slot->registers);
        slot->captured.store(1, std::memory_order_release);
    }
    // With signals blocked, no later handler interrupts the parked thread, and the loop covers a
    // return from pause.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;)
        ::pause();
}

} // namespace __dbg_util::detail
