/*
 * Builds a throwaway installation in the temporary folder and keeps it alive for the whole
 * benchmark program. The constructor's order matters: folders and environment come first, because
 * the import tool and the service inherit the environment, then the registry import, the service,
 * and last the library. Benchmarks reach the single instance through bench(), whose first call
 * pays for the setup, and take their entry points from api(). Destruction stops the service before
 * it deletes the folder.
 */
#pragma once
// A private installation for the benchmarks: registry, names, emulated systems and a
// resource-manager service on its own port, made before the acquisition API is loaded.

#include "middle/qxtest/engine/engine.h"
#include "standins/qxssm/qxssm.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zarn::qxtest::benchsupport {
namespace fs = std::filesystem;

class NullHost : public EngineHost {
public:
    void message(const std::string& text, const std::string& caption, uint32_t) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
};

// A private installation state: registry, names, emulated systems and a service on its own
// port, made before the libraries are loaded.
struct Bench {
    fs::path root;
    // Stays -1 until the service is spawned; the destructor signals positive values only, since
    // kill with -1 would address many processes.
    pid_t service = -1;
    void* ssm = nullptr;
    NullHost host;

    Bench() {
        root = fs::temp_directory_path() / ("qxtest-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "registry");
        fs::create_directories(root / "zarn");
        fs::create_directories(root / "eventlog");
        ::setenv("ZARN_REGISTRY", (root / "registry").c_str(), 1);
        ::setenv("ZARN_EVENTLOG", (root / "eventlog").c_str(), 1);
        ::setenv("ZARN_NAMESPACE", ("qxtb" + std::to_string(::getpid()) + "-").c_str(), 1);
        ::setenv("ZarnDir", (root / "zarn").c_str(), 1);
        ::setenv("ZARN_RM_PORT", std::to_string(40000 + ::getpid() % 20000).c_str(), 1);
        // Takes the folder above the program's own as the build root: /build/bench/x gives
        // /build/bin.
        const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
        const fs::path source = ZARN_SOURCE_DIR;
        fs::copy_file(source / "boards/userspace/qxdemo/config/Zarn_VS.xml",
                      root / "zarn/Zarn_VS.xml");
        run({(bin / "zarnreg").string(), "import",
             (source / "boards/userspace/qxdemo/config/qxdemo.reg").string()});
        const fs::path log = root / "service.log";
        service = spawn({(bin / "QxRm").string(), "-debug"}, log);
        // Reads the log again from the start every 50 ms until the start message appears, for 200
        // rounds or about 10 seconds at most.
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(log);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            if (text.find("has started") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const fs::path lib = bin.parent_path() / "lib" / "libQxSsm.so";
        ssm = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL);
    }
    ~Bench() {
        if (service > 0) {
            ::kill(service, SIGTERM);
            ::waitpid(service, nullptr, 0);
        }
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(root, ec);
    }

    static pid_t spawn(const std::vector<std::string>& args, const fs::path& output) {
        std::vector<char*> argv;
        // The pointers borrow the strings in args, which must stay alive until the spawn call
        // returns.
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // File actions run in the order added, so standard error is joined to standard output
        // after that was redirected to the file.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        // No PATH search takes place, so the first argument has to be a usable path.
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    void run(const std::vector<std::string>& args) {
        const pid_t pid = spawn(args, root / "run.log");
        ::waitpid(pid, nullptr, 0);
    }

    ApiEntries api() const {
        return bindApiEntries(
            reinterpret_cast<QxSsmEntryByOrdinalFn*>(::dlsym(ssm, "QxSsmEntryByOrdinal")));
    }
};

inline Bench& bench() {
    // Being a local static of an inline function, it is shared by all sources of one program.
    static Bench b;
    return b;
}

} // namespace zarn::qxtest::benchsupport
