#pragma once
// The reporter's state of one module. Hidden: every library and program that links the reporter
// has its own copy. Everything the report needs once the other threads are stopped is set aside
// here, so composing and writing the report takes no heap memory of its own.

#include "middle/dbgutil/frame_text.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <ucontext.h>

struct Dwfl;

#pragma GCC visibility push(hidden)
namespace __dbg_util::detail {

constexpr size_t kPathCapacity = 4096;
constexpr size_t kSearchPathCapacity = 8192;
constexpr size_t kMaxThreads = 256;
constexpr size_t kMaxFrames = 256;
constexpr size_t kLocationCapacity = 512;
constexpr size_t kTextAreaCapacity = 4096;
constexpr size_t kOutputCapacity = 16384;
constexpr int kDwarfRegisterCount = 17; // rax rdx rcx rbx rsi rdi rbp rsp r8..r15, return address
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr size_t kFatalSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// A thread of the process as the report sees it: its id and, once it is parked, the registers
// it was interrupted at.
struct ThreadSlot {
    pid_t tid = 0;
    std::atomic<int> captured{0};
    greg_t registers[NGREG] = {};
};

// One frame of a walk: its program counter and the registers the unwinder recovered.
struct WalkedFrame {
    uintptr_t pc = 0;
    bool activation = false; // pc is the instruction itself, not a return address
    uint64_t registers[kDwarfRegisterCount] = {};
    uint32_t validRegisters = 0; // bit per register
};

struct ModuleState {
    int instanceCount = 0;
    char executablePath[kPathCapacity] = {};
    char reportPath[kPathCapacity] = {};
    char searchPath[kSearchPathCapacity] = {};
    char debuginfoPath[kSearchPathCapacity] = {};
    int reportFile = -1;
    uint32_t reportOpenFlags = 3; // bit 0 write-through, bit 1 truncate on open
    int deadlockSkip = -1;        // stays -1 until the symbol session is ready
    uint32_t frameFlags = frame_flags::kReport;
    int symbolMutex = -1; // held by the module that prepared the search path
    Dwfl* dwfl = nullptr;
    bool dwflAttached = false;

    bool filterInstalled = false;
    struct sigaction previous[kFatalSignalCount] = {};

    std::atomic<pid_t> reportingThread{0};
    sigjmp_buf guard = {};
    volatile sig_atomic_t guardArmed = 0;

    ThreadSlot threads[kMaxThreads];
    size_t threadCount = 0; // entry 0 is the reporting thread

    WalkedFrame frames[kMaxFrames];
    size_t frameCount = 0;
    char frameTexts[kMaxFrames][kFrameTextCapacity] = {};
    char frameLocations[kMaxFrames][kLocationCapacity] = {};
    char symbolName[kFrameTextCapacity] = {};
    char* demangleBuffer = nullptr; // malloc-owned: the demangler may grow it
    size_t demangleLength = 0;

    char textArea[kTextAreaCapacity] = {};
    char output[kOutputCapacity] = {};
    size_t outputSize = 0;
};

ModuleState& state();

// The report file's text writer: buffered, written with write(2), flushed by flushReport().
void writeReport(const char* text, size_t size);
inline void writeReport(const FixedText& text) {
    writeReport(text.c_str(), text.size());
}
void flushReport();

} // namespace __dbg_util::detail
#pragma GCC visibility pop
