#pragma once
// The crash and deadlock reporter.
//
// Linking the static library QxDbgUtil into a program or shared library is all it takes: when
// the module loads, a static CrashReporter installs the handler of the fatal signals (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP) on an alternate stack; when it unloads, the previous
// handler is put back. On a crash the report stops every other thread, writes CrashReport.txt
// beside the executable with the registers and the call stack of every thread, prints the fatal
// message on standard error and ends the process with exit code 1.
//
// Every module has its own copy of the reporter and its state (hidden symbols); the handler that
// runs is the one of the module that installed it last.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <ucontext.h>

#pragma GCC visibility push(hidden)
namespace __dbg_util {

// What the report knows of a fault.
struct ExceptionPointers {
    uint32_t code = 0;     // exception code, see ExceptionCodeOf()
    uintptr_t address = 0; // instruction that faulted
    const siginfo_t* info = nullptr;
    const ucontext_t* context = nullptr; // registers at the fault
    int lastError = 0;                   // errno at the moment of the fault
};

class CrashReporter {
public:
    CrashReporter();
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;
};

// Installs TopLevelExceptionFilter for the fatal signals the first time it is called in the
// module; returns the action that was installed before it for SIGSEGV (the others are kept
// alike), or null when the module's filter is not installed.
const struct sigaction* InstallExceptionFilter();
void TopLevelExceptionFilter(int signal, siginfo_t* info, void* context);

// Writes the report and ends the process. A null `exception` selects the deadlock mode: the
// report of the calling thread's own stack without a register block; the other threads are
// then stopped and reported only when `terminate` is set. Returns 0 without a report when
// another thread is already reporting.
long WriteCrashReport(const ExceptionPointers* exception, bool terminate);

// "ACCESS_VIOLATION" and friends; "UNKNOWN TYPE" for any other code.
const char* ExceptionName(uint32_t code);
// The exception code of a fatal signal: 0xC0000005 for an access violation, 0xC00000FD for a
// stack overflow, 0xC0000094 for an integer division by zero ...
uint32_t ExceptionCodeOf(int signal, const siginfo_t* info, const ucontext_t* context);

// The three configuration lines of the report, each ending in CR LF.
void DescribeComputer(char* text, size_t capacity);

// The end of every report: the fatal message on standard error, the report file closed, the
// process ended with exit code 1.
[[noreturn]] void FatalBox(const ExceptionPointers* exception, int reportFile,
                           const char* reportPath, const char* reportFileName,
                           const char* executablePath, const char* executableFileName);

} // namespace __dbg_util
#pragma GCC visibility pop
