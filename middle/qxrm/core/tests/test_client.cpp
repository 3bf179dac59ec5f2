// A client process for the resource manager's tests. Loads QxRmDLL (beside it in ../lib, or
// the path in $QXRM_CLIENT_LIBRARY) and runs the operations named on its command line, one
// line of output per operation: "<op> <status> 0x<handle> <milliseconds>".
//   init count avail refresh get get:INDEX lock:H free:H valid:H hold unload nofile sleep:MS
//   newsession   leaves the test's login session for a session of its own, as a service
//                and its clients run in different sessions
//   cycle:N   locks any system and frees it again, N times (a busy pool is asked again);
//             the status is the number of cycles done, -1 when 10 s were not enough

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

void* g_library = nullptr;

template <typename Fn> Fn* entry(const char* name) {
    auto* fn = reinterpret_cast<Fn*>(::dlsym(g_library, name));
    if (fn == nullptr) {
        std::fprintf(stderr, "missing export %s\n", name);
        std::exit(2);
    }
    return fn;
}

uint32_t number(const std::string& op) {
    return static_cast<uint32_t>(std::strtoul(op.substr(op.find(':') + 1).c_str(), nullptr, 0));
}

} // namespace

int main(int argc, char** argv) {
    const char* override = std::getenv("QXRM_CLIENT_LIBRARY");
    const std::filesystem::path library =
        override != nullptr ? std::filesystem::path(override)
                            : std::filesystem::canonical("/proc/self/exe").parent_path() / ".." /
                                  "lib" / "libQxRmDLL.so";
    g_library = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (g_library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), ::dlerror());
        return 2;
    }
    using Plain = int32_t();
    using ByHandle = int32_t(uint32_t);
    using GetSystem = int32_t(uint32_t, uint32_t, uint32_t, uint32_t*, int16_t);
    for (int i = 1; i < argc; ++i) {
        const std::string op = argv[i];
        const auto start = std::chrono::steady_clock::now();
        int32_t status = 0;
        uint32_t handle = 0;
        if (op == "init")
            status = entry<Plain>("QxRmInitialize")();
        else if (op == "count")
            status = entry<Plain>("QxRmGetNumberOfSystems")();
        else if (op == "avail")
            status = entry<Plain>("QxRmGetAvailableSystems")();
        else if (op == "refresh")
            status = entry<Plain>("QxRmRefreshAllSystemHandles")();
        else if (op == "get" || op.rfind("get:", 0) == 0)
            status = entry<GetSystem>("QxRmGetSystem")(
                0, 0, 0, &handle, op == "get" ? 0 : static_cast<int16_t>(number(op)));
        else if (op.rfind("lock:", 0) == 0)
            status = entry<ByHandle>("QxRmLockSystem")(handle = number(op));
        else if (op.rfind("free:", 0) == 0)
            status = entry<ByHandle>("QxRmFreeSystem")(handle = number(op));
        else if (op.rfind("valid:", 0) == 0)
            status = entry<ByHandle>("QxRmIsSystemHandleValid")(handle = number(op));
        else if (op.rfind("sleep:", 0) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(number(op)));
        else if (op.rfind("cycle:", 0) == 0) {
            const uint32_t wanted = number(op);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (static_cast<uint32_t>(status) < wanted) {
                if (std::chrono::steady_clock::now() > deadline) {
                    status = -1;
                    break;
                }
                uint32_t held = 0;
                if (entry<GetSystem>("QxRmGetSystem")(0, 0, 0, &held, 0) != 1) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                if (entry<ByHandle>("QxRmFreeSystem")(held) == 1)
                    ++status;
            }
        } else if (op == "nofile") {
            const rlimit none{0, 0};
            status = ::setrlimit(RLIMIT_NOFILE, &none) == 0 ? 1 : -1;
        } else if (op == "newsession") {
            status = ::setsid() >= 0 ? 1 : -1;
        } else if (op == "unload") {
            status = ::dlclose(g_library) == 0 ? 1 : -1;
            g_library = nullptr;
        } else if (op == "hold") {
            std::printf("hold 1 0x0 0\n");
            std::fflush(stdout);
            for (;;)
                ::pause();
        } else {
            std::fprintf(stderr, "unknown operation %s\n", op.c_str());
            return 2;
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        std::printf("%s %d 0x%X %lld\n", op.c_str(), status, handle, static_cast<long long>(ms));
        std::fflush(stdout);
    }
    return 0;
}
