// Installation at module load: the report path, the symbol session and the fatal-signal
// handler; the handler is taken back when the module unloads.

#include "middle/dbgutil/dbg_util.h"
#include "middle/dbgutil/module_state.h"
#include "middle/dbgutil/stack_walk.h"
#include "middle/dbgutil/symbol_search_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// Referenced by the link option of QxDbgUtil, so that this object file, and with it the
// module's reporter instance, is linked into every module that links the library.
extern "C" __attribute__((visibility("hidden"), used)) const int zarn_dbgutil_install_anchor = 1;

namespace __dbg_util {
namespace {

using namespace detail;

// The alternate stack on which the fatal handler runs, so that a stack overflow is reported.
// It is never unmapped: a thread may keep it as its signal stack after the module unloads.
constexpr size_t kAlternateStackSize = 1024 * 1024;
constexpr size_t kDemangleBufferSize = 4096;
constexpr const char kReportFileName[] = "CrashReport.txt";

#if defined(__SANITIZE_ADDRESS__) || defined(ZARN_SANITIZE_address) || \
    defined(__SANITIZE_THREAD__) || defined(ZARN_SANITIZE_thread)
constexpr bool kSanitizerOwnsFatalSignals = true;
#else
constexpr bool kSanitizerOwnsFatalSignals = false;
#endif

void copyBounded(char* target, size_t capacity, const std::string& text) {
    if (text.size() >= capacity) {
        target[0] = '\0';
        return;
    }
    std::memcpy(target, text.c_str(), text.size() + 1);
}

void fixReportPath() {
    ModuleState& s = state();
    const ssize_t n = ::readlink("/proc/self/exe", s.executablePath, kPathCapacity - 1);
    if (n <= 0 || static_cast<size_t>(n) >= kPathCapacity - 1) {
        s.executablePath[0] = '\0';
        s.reportPath[0] = '\0';
        return;
    }
    s.executablePath[n] = '\0';
    std::string report(s.executablePath);
    report.erase(report.find_last_of('/') + 1);
    report += kReportFileName;
    // A path that does not fit stays empty rather than naming some other file.
    copyBounded(s.reportPath, kPathCapacity, report);
}

// The per-process marker "z__dbg_util__mutex_<pid>": an abstract socket name, held while the
// socket is open and gone with the process. The module that gets it prepares the full search
// path; -1 when another module of this process holds it.
int acquireSymbolMutex() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                     "z__dbg_util__mutex_%05u", static_cast<unsigned>(::getpid()));
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<std::string> loadedModulePaths() {
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/')
                static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
            return 0;
        },
        &paths);
    return paths;
}

void prepareSymbolSession(bool holdsMutex) {
    ModuleState& s = state();
    const std::string searchPath = composeSymbolSearchPath(
        s.executablePath, holdsMutex ? loadedModulePaths() : std::vector<std::string>{},
        [](const char* name) -> const char* { return std::getenv(name); }, !holdsMutex);
    copyBounded(s.searchPath, kSearchPathCapacity, searchPath);
    copyBounded(s.debuginfoPath, kSearchPathCapacity, debuginfoPathOf(s.searchPath));
    if (s.demangleBuffer == nullptr) {
        s.demangleBuffer = static_cast<char*>(std::malloc(kDemangleBufferSize));
        s.demangleLength = s.demangleBuffer != nullptr ? kDemangleBufferSize : 0;
    }
    // Every module walks with its own session over all modules of the process.
    if (openSymbolSession())
        s.deadlockSkip = 1;
}

void ensureAlternateStack() {
    stack_t current = {};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
        return;
    void* memory = ::mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t alternate = {};
    alternate.ss_sp = memory;
    alternate.ss_size = kAlternateStackSize;
    if (::sigaltstack(&alternate, nullptr) != 0)
        ::munmap(memory, kAlternateStackSize);
}

bool isOwnHandler(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == TopLevelExceptionFilter;
}

// The handler a module installed before ours may have been unloaded since.
bool handlerStillLoaded(const struct sigaction& action) {
    if ((action.sa_flags & SA_SIGINFO) == 0 &&
        (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN))
        return true;
    Dl_info info;
    return ::dladdr(reinterpret_cast<void*>(action.sa_handler), &info) != 0;
}

void restorePreviousFilter() {
    ModuleState& s = state();
    if (!s.filterInstalled)
        return;
    for (size_t i = 0; i < kFatalSignalCount; ++i) {
        struct sigaction current = {};
        if (::sigaction(kFatalSignals[i], nullptr, &current) != 0 || !isOwnHandler(current))
            continue; // a module loaded later owns it now and will restore ours' predecessor
        struct sigaction previous = s.previous[i];
        if (!handlerStillLoaded(previous)) {
            previous = {};
            previous.sa_handler = SIG_DFL;
        }
        ::sigaction(kFatalSignals[i], &previous, nullptr);
    }
    s.filterInstalled = false;
}

} // namespace

const struct sigaction* InstallExceptionFilter() {
    ModuleState& s = state();
    if (s.filterInstalled)
        return &s.previous[0];
    // Under a sanitizer the sanitizer reports the fatal signals itself.
    if (kSanitizerOwnsFatalSignals)
        return nullptr;
    ensureAlternateStack();
    struct sigaction action = {};
    action.sa_sigaction = TopLevelExceptionFilter;
    // No deferring: a fault inside the report must reach the handler to abandon its block.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kFatalSignalCount; ++i)
        ::sigaction(kFatalSignals[i], &action, &s.previous[i]);
    s.filterInstalled = true;
    return &s.previous[0];
}

CrashReporter::CrashReporter() {
    ModuleState& s = state();
    if (s.instanceCount++ != 0)
        return;
    fixReportPath();
    s.symbolMutex = acquireSymbolMutex();
    prepareSymbolSession(s.symbolMutex >= 0);
    InstallExceptionFilter();
}

CrashReporter::~CrashReporter() {
    ModuleState& s = state();
    if (--s.instanceCount != 0)
        return;
    restorePreviousFilter();
    closeSymbolSession();
    if (s.symbolMutex >= 0)
        ::close(s.symbolMutex);
    s.symbolMutex = -1;
    std::free(s.demangleBuffer);
    s.demangleBuffer = nullptr;
    s.demangleLength = 0;
}

namespace {
// The module's reporter: constructed when the module loads, destroyed when it unloads.
CrashReporter g_moduleReporter;
} // namespace

} // namespace __dbg_util
