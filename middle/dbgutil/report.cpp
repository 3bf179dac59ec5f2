// The report: stops the other threads, writes CrashReport.txt and ends the process.

#include "middle/dbgutil/dbg_util.h"
#include "middle/dbgutil/module_state.h"
#include "middle/dbgutil/stack_walk.h"
#include "middle/dbgutil/thread_stop.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace __dbg_util {
namespace {

using namespace detail;

// Should composing the report hang (a stopped thread holding a lock the report needs), the
// process still ends with the fatal message after this long.
constexpr unsigned kWatchdogSeconds = 30;

pid_t currentTid() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

const char* fileNameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Raises the reporting thread's priority as far as the process may, and puts it back.
class PriorityGuard {
public:
    PriorityGuard() : tid_(currentTid()) {
        // -1 is also a legal nice value, so only an errno cleared beforehand tells a failed
        // getpriority from a real result.
        errno = 0;
        previous_ = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid_));
        valid_ = errno == 0;
        if (valid_)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), -20);
    }
    ~PriorityGuard() {
        if (valid_)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), previous_);
    }
    PriorityGuard(const PriorityGuard&) = delete;
    PriorityGuard& operator=(const PriorityGuard&) = delete;

private:
    pid_t tid_;
    int previous_ = 0;
    bool valid_ = false;
};

// Runs one block of the report; a fault inside it abandons the rest of the block and the
// report goes on with the next one.
template <typename Block> __attribute__((noinline)) void guarded(Block&& block) {
    ModuleState& s = state();
    // The 1 saves the signal mask, so a jump out of the handler restores it. After siglongjmp from
    // TopLevelExceptionFilter, sigsetjmp returns nonzero here and the block is not entered again.
    // There is one jump buffer per module, so guarded blocks must not be nested.
    if (sigsetjmp(s.guard, 1) == 0) {
        s.guardArmed = 1;
        block();
    }
    s.guardArmed = 0;
}

// A signal handler gets no argument of its own, so startWatchdog leaves the exception here; null
// makes FatalBox say "Deadlock".
const ExceptionPointers* g_watchdogException = nullptr;

// Runs on SIGALRM and goes straight to FatalBox; the file keeps what had been flushed up to then.
void watchdogExpired(int) {
    ModuleState& s = state();
    FatalBox(g_watchdogException, s.reportFile, s.reportPath, fileNameOf(s.reportPath),
             s.executablePath, fileNameOf(s.executablePath));
}

void startWatchdog(const ExceptionPointers* exception) {
    // Set before the alarm is armed, since the handler reads it.
    g_watchdogException = exception;
    struct sigaction alarmAction = {};
    alarmAction.sa_handler = watchdogExpired;
    sigemptyset(&alarmAction.sa_mask);
    ::sigaction(SIGALRM, &alarmAction, nullptr);
    ::alarm(kWatchdogSeconds);
}

void openReportFile() {
    ModuleState& s = state();
    // A file that is already open is kept. With an empty path none is opened: flushReport then
    // discards the text and the message on stderr is all that remains.
    if (s.reportFile >= 0 || s.reportPath[0] == '\0')
        return;
    // The initial reportOpenFlags of 3 set both bits below, so writes go through to the disk and
    // an earlier report is replaced.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if ((s.reportOpenFlags & 1) != 0)
        flags |= O_DSYNC;
    if ((s.reportOpenFlags & 2) != 0)
        flags |= O_TRUNC;
    s.reportFile = ::open(s.reportPath, flags, 0644);
    // Without truncation the new report goes after the old content.
    if (s.reportFile >= 0 && (s.reportOpenFlags & 2) == 0)
        ::lseek(s.reportFile, 0, SEEK_END);
}

// Picks one 16-bit field: from 0x002B000000000033, index 0 gives 0x0033 and index 3 gives 0x002B.
unsigned short segmentOf(greg_t packed, int index) {
    return static_cast<unsigned short>((static_cast<uint64_t>(packed) >> (16 * index)) & 0xFFFF);
}

void writeHeader(const ExceptionPointers& exception, pid_t self) {
    static const greg_t kNoRegisters[NGREG] = {};
    // Without a context the register block is still written, with zeros.
    const greg_t* r =
        exception.context != nullptr ? exception.context->uc_mcontext.gregs : kNoRegisters;
    auto u = [r](int index) { return static_cast<unsigned long long>(r[index]); };
    unsigned short ds = 0;
    unsigned short es = 0;
    // The signal context does not carry DS and ES, so they are read from the processor as they are
    // now, not as they were at the fault.
    asm volatile("mov %%ds, %0" : "=r"(ds));
    asm volatile("mov %%es, %0" : "=r"(es));
    // The packed word holds CS, GS, FS and SS, 16 bits each from the lowest.
    const greg_t segments = r[REG_CSGSFS];
    // textArea is shared with writeLine and the computer section, so the text has to be handed to
    // writeReport before either of them reuses it.
    FixedText t(state().textArea, kTextAreaCapacity);
    t.appendf("Unhandled exception 0x%08X (%s) caught at address 0x%08" PRIXPTR
              " in the thread %d.\r\n",
              exception.code, ExceptionName(exception.code), exception.address, self);
    t.append(" -> Registers:\r\n");
    t.appendf("        RAX = 0x%016llX, RBX = 0x%016llX, RCX = 0x%016llX, RDX = 0x%016llX, \r\n",
              u(REG_RAX), u(REG_RBX), u(REG_RCX), u(REG_RDX));
    t.appendf("        RSI = 0x%016llX, RDI = 0x%016llX, RBP = 0x%016llX, RSP = 0x%016llX, \r\n",
              u(REG_RSI), u(REG_RDI), u(REG_RBP), u(REG_RSP));
    t.appendf("        R8 = 0x%016llX, R9 = 0x%016llX, R10 = 0x%016llX, R11 = 0x%016llX, \r\n",
              u(REG_R8), u(REG_R9), u(REG_R10), u(REG_R11));
    t.appendf("        R12 = 0x%016llX, R13 = 0x%016llX, R14 = 0x%016llX, R15 = 0x%016llX, \r\n",
              u(REG_R12), u(REG_R13), u(REG_R14), u(REG_R15));
    t.appendf("        EFlags = 0x%08llX, CS = 0x%04X, SS = 0x%04X, DS = 0x%04X, ES = 0x%04X, "
              "FS = 0x%04X, GS = 0x%04X\r\n",
              u(REG_EFL) & 0xFFFFFFFFULL, segmentOf(segments, 0), segmentOf(segments, 3), ds, es,
              segmentOf(segments, 2), segmentOf(segments, 1));
    t.appendf(" -> Last error: 0x%08X\r\n", static_cast<unsigned>(exception.lastError));
    t.appendf(" -> Call stack (thread %d):\r\n", self);
    writeReport(t);
}

// The format must hold exactly one conversion, for an int: the thread id.
void writeLine(const char* format, pid_t tid) {
    FixedText t(state().textArea, kTextAreaCapacity);
    t.appendf(format, tid);
    writeReport(t);
}

} // namespace

void DescribeComputer(char* text, size_t capacity) {
    FixedText t(text, capacity);
    utsname names = {};
    ::uname(&names);
    // Up to three dotted numbers are taken from the release: "6.8.0-45-generic" gives 6, 8, 0 and
    // "5.15" gives 5, 15, 0. Should uname fail, the release is empty and all three stay 0.
    unsigned version[3] = {};
    const char* at = names.release;
    for (unsigned& part : version) {
        char* end = nullptr;
        part = static_cast<unsigned>(std::strtoul(at, &end, 10));
        if (end == at || *end != '.') {
            at = end;
            break;
        }
        at = end + 1;
    }
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    t.appendf("        OS type: %s\r\n", names.sysname);
    t.appendf("        OS version: major %u, minor %u, build %u\r\n", version[0], version[1],
              version[2]);
    // sysconf answers -1 when the count is unknown; that is shown as 1.
    t.appendf("        Number of processors: %u\r\n",
              processors > 0 ? static_cast<unsigned>(processors) : 1U);
}

// Does not return. The process ends with _exit, which runs no static destructors or exit handlers;
// those could wait for threads that are stopped. A null exception selects the deadlock wording.
void FatalBox(const ExceptionPointers* exception, int reportFile, const char* reportPath,
              const char*, const char*, const char* executableFileName) {
    // Room for two paths and the fixed words. It lies on the stack because the watchdog may call
    // this while textArea is in use.
    char buffer[2 * kPathCapacity + 256];
    FixedText message(buffer, sizeof buffer);
    message.appendf("%s detected in the program \"%s\".\n\nSee the report file \"%s\" for more "
                    "info.\n",
                    exception != nullptr ? "Unexpected problem" : "Deadlock", executableFileName,
                    reportPath);
    const char* data = message.c_str();
    for (size_t left = message.size(); left > 0;) {
        const ssize_t n = ::write(STDERR_FILENO, data, left);
        // An interrupted write is tried again with the same data; any other error ends the loop,
        // as the process must still exit.
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0) {
            data += n;
            left -= static_cast<size_t>(n);
        }
    }
    if (reportFile >= 0) {
        ::close(reportFile);
        state().reportFile = -1;
    }
    ::_exit(1);
}

// Returns, with 0, only when a report is already under way; the thread that wins reportingThread
// leaves through FatalBox. With an exception the other threads are stopped in any case, without
// one only if `terminate` asks for it.
long WriteCrashReport(const ExceptionPointers* exception, bool terminate) {
    // The calling thread's own registers, for the deadlock mode: taken here, so that the
    // report itself is the one frame to skip.
    ucontext_t own;
    const bool haveOwnContext = ::getcontext(&own) == 0;

    ModuleState& s = state();
    const pid_t self = currentTid();
    pid_t expected = 0;
    if (!s.reportingThread.compare_exchange_strong(expected, self))
        return 0; // another thread is reporting and ends the process
    startWatchdog(exception);
    PriorityGuard priority;
    const bool stopOthers = exception != nullptr || terminate;

    // Slot 0 is reserved for the reporting thread, so the loop over the others starts at 1.
    s.threads[0].tid = self;
    s.threadCount = 1;
    // Comes before the other threads are stopped: refreshing the session allocates, and a thread
    // stopped inside malloc would keep its lock.
    guarded([] { prepareSymbolsForReport(); });
    if (stopOthers)
        guarded([] { stopOtherThreads(); });
    guarded([] { openReportFile(); });
    if (exception != nullptr)
        guarded([&] { writeHeader(*exception, self); });

    // A fault's context already points at the failing instruction, so nothing is skipped. The
    // deadlock context was taken in this function, so deadlockSkip, 1 once the session is ready,
    // drops that first frame.
    guarded([&] {
        if (exception != nullptr) {
            static const greg_t kNoRegisters[NGREG] = {};
            writeCallStack(self,
                           exception->context != nullptr ? exception->context->uc_mcontext.gregs
                                                         : kNoRegisters,
                           0);
        } else if (haveOwnContext) {
            writeLine("Deadlock detected in the thread %d. Call stack:\r\n", self);
            writeCallStack(self, own.uc_mcontext.gregs, s.deadlockSkip);
        }
    });
    // Each thread in a block of its own: a damaged stack costs only its own section.
    for (size_t i = 1; stopOthers && i < s.threadCount; ++i) {
        ThreadSlot& slot = s.threads[i];
        // A slot still at 0 has no registers to walk from, so that thread gets no section.
        if (slot.captured.load(std::memory_order_acquire) == 0)
            continue;
        guarded([&] {
            writeLine(" -> Call stack (thread %d):\r\n", slot.tid);
            writeCallStack(slot.tid, slot.registers, 0);
        });
    }
    guarded([&] {
        // 29 is the length of the literal, with \r\n and without the terminating zero.
        writeReport(" -> Computer configuration:\r\n", 29);
        DescribeComputer(s.textArea, kTextAreaCapacity);
        writeReport(s.textArea, std::strlen(s.textArea));
    });
    // Must precede FatalBox, which closes the file without writing what is still buffered.
    flushReport();
    FatalBox(exception, s.reportFile, s.reportPath, fileNameOf(s.reportPath), s.executablePath,
             fileNameOf(s.executablePath));
}

// Handles three cases: a fault of the reporting thread itself, the first fault of the process, and
// a fault while another thread reports.
void TopLevelExceptionFilter(int signal, siginfo_t* info, void* context) {
    // Saved before anything else, since the calls below may overwrite errno.
    const int lastError = errno;
    ModuleState& s = state();
    const pid_t self = currentTid();
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (s.reportingThread.load() == self) {
        // A fault while reading a damaged stack or the like: abandon that block.
        if (s.guardArmed != 0)
            siglongjmp(s.guard, 1);
        // Reached for a fault between guarded blocks, where there is no point to jump back to.
        static constexpr char kMessage[] = "Fault inside the crash report.\n";
        ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        ::_exit(1);
    }
    // Two threads may both see 0 here. The exchange in WriteCrashReport lets one through; for the
    // other the call returns and it goes on to parkCurrentThread.
    if (s.reportingThread.load() == 0) {
        ExceptionPointers exception;
        exception.code = ExceptionCodeOf(signal, info, uc);
        // The address reported is that of the instruction, not of the memory it touched.
        exception.address = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
        exception.info = info;
        exception.context = uc;
        exception.lastError = lastError;
        WriteCrashReport(&exception, false);
    }
    // Another thread reports: stop here like the other threads.
    parkCurrentThread(uc);
}

} // namespace __dbg_util
