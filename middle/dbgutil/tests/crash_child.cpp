// A program that links the reporter and faults in the way its first argument names. Started by
// the reporter's tests from a folder of its own, where its CrashReport.txt lands.

#include "middle/dbgutil/dbg_util.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace crashchild {

std::mutex g_mutex;
std::condition_variable g_never;
int* volatile g_null = nullptr;
volatile int g_zero = 0;

__attribute__((noipa)) void dereferenceNull(int* pointer) {
    errno = 0x2A; // the last error the report must show
    *pointer = 42;
}

volatile int g_reached = 0;

__attribute__((noipa)) void crashingWorker() {
    dereferenceNull(g_null);
    g_reached = 1; // keeps this frame on the stack: no tail call
}

__attribute__((noipa)) void waitingWorker() {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_never.wait(lock, [] { return false; });
}

// A worker that faults while two other threads (main and a waiting worker) run.
int crashInWorker() {
    std::thread waiting(waitingWorker);
    std::thread crashing([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        crashingWorker();
    });
    crashing.join();
    waiting.join();
    return 0;
}

__attribute__((noipa)) int divide(int a, int b) {
    return a / b;
}

volatile int g_depthLimit = 1 << 30; // never reached: the stack runs out first

__attribute__((noipa)) int recurse(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (depth >= g_depthLimit)
        return 0;
    return recurse(depth + 1) + pad[0];
}

// Reports a deadlock from here; the values are used after the call so that they stay where the
// debug information can find them.
__attribute__((noipa)) int reportDeadlockHere(int count, const char* label) {
    __dbg_util::WriteCrashReport(nullptr, false);
    return count + static_cast<int>(std::strlen(label));
}

} // namespace crashchild

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "worker-null") == 0)
        return crashchild::crashInWorker();
    if (std::strcmp(mode, "divide") == 0)
        return crashchild::divide(1, crashchild::g_zero);
    if (std::strcmp(mode, "overflow") == 0)
        return crashchild::recurse(0);
    if (std::strcmp(mode, "abort") == 0)
        std::abort();
    if (std::strcmp(mode, "illegal") == 0)
        __builtin_trap();
    if (std::strcmp(mode, "breakpoint") == 0)
        asm volatile("int3");
    if (std::strcmp(mode, "deadlock") == 0)
        return crashchild::reportDeadlockHere(7, "deadlock-label");
    std::fprintf(stderr, "unknown mode '%s'\n", mode);
    return 2;
}
