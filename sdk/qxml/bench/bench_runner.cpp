// Runs the Octave transfer benchmark against the resource manager over the default emulated
// configuration, in a private registry, namespace, port and installation, and prints what the
// script measures.

#include "platform/registry/registry.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn, so the variables that main sets with setenv reach both the resource
// manager and Octave.
extern char** environ;

namespace {
namespace fs = std::filesystem;

// Answers the child's pid, or -1 when it could not be started. A negative outputTo leaves the
// child on the runner's own standard output; argv must end with a null pointer.
pid_t spawn(const std::string& program, char** argv, int outputTo) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputTo >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputTo, STDOUT_FILENO);
    pid_t pid = -1;
    // posix_spawn answers an error number instead of setting errno, so 0 is the only success.
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// The resource manager in its own installation; answers its pid once it listens.
pid_t startResourceManager(const fs::path& root, int& output) {
    fs::create_directories(root / "bin");
    fs::create_directories(root / "lib");
    for (const char* library : {QXML_PLATFORM_LIBRARY, QXML_DISPATCHER_LIBRARY, QXML_DEMO_LIBRARY})
        fs::copy_file(library, root / "lib" / fs::path(library).filename());
    fs::copy_file(QXML_RM_HOST, root / "bin" / "QxRm");
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const std::string program = (root / "bin" / "QxRm").string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // The parent's write end is closed right after the spawn; while it stayed open, the read loop
    // below would never see end of file if the child died early.
    const pid_t pid = spawn(program, argv, fds[1]);
    ::close(fds[1]);
    // The read end stays open for main to close after the service has ended; a service that still
    // prints would otherwise write to a pipe without a reader.
    output = fds[0];
    std::string line;
    for (char c = 0; ::read(output, &c, 1) == 1;) {
        if (c != '\n') {
            line += c;
            continue;
        }
        // A prefix test: "listening on 21000" matches, "not listening" does not. Other lines are
        // dropped.
        if (line.rfind("listening", 0) == 0)
            return pid;
        line.clear();
    }
    return -1;
}

} // namespace

// The environment is set before anything is spawned because a child gets its copy at the start.
// The port falls in 20000 to 39999: pid 45123 gives 20000 + 5123 = 25123.
int main() {
    char folder[] = "/tmp/qxml-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    const fs::path root(folder);
    for (const char* sub : {"registry", "eventlog", "zarn"})
        fs::create_directories(root / sub);
    ::setenv("ZARN_REGISTRY", (root / "registry").c_str(), 1);
    ::setenv("ZARN_EVENTLOG", (root / "eventlog").c_str(), 1);
    ::setenv("ZARN_NAMESPACE", ("qxmlbench" + std::to_string(::getpid()) + "-").c_str(), 1);
    ::setenv("ZARN_RM_PORT", std::to_string(20000 + ::getpid() % 20000).c_str(), 1);
    ::setenv("ZarnDir", (root / "zarn").c_str(), 1);
    fs::copy_file(fs::path(QXML_DEMO_CONFIG) / "Zarn_VS.xml", root / "zarn" / "Zarn_VS.xml");
    zarn::reg::Registry::instance().importFile(fs::path(QXML_DEMO_CONFIG) / "qxdemo.reg");

    int serviceOutput = -1;
    const pid_t service = startResourceManager(root / "install", serviceOutput);
    // Stays 1 unless Octave exits by itself, so a failed start or a death by signal also reports
    // failure.
    int status = 1;
    if (service < 0) {
        std::fprintf(stderr, "the resource manager did not start\n");
    } else {
        const std::string code = "addpath('" + std::string(QXML_MEX_DIR) + "'); addpath('" +
                                 QXML_HELPER_DIR + "'); addpath('" + QXML_SCRIPT_DIR +
                                 "'); qxml_transfer_bench";
        const char* args[] = {QXML_OCTAVE_CLI, "--norc",     "--no-history", "-q",
                              "--eval",        code.c_str(), nullptr};
        // With -1 Octave keeps the runner's standard output, which is how the measurements get
        // printed.
        const pid_t octave = spawn(QXML_OCTAVE_CLI, const_cast<char**>(args), -1);
        int exit = 0;
        if (octave > 0 && ::waitpid(octave, &exit, 0) == octave && WIFEXITED(exit))
            status = WEXITSTATUS(exit);
        ::kill(service, SIGTERM);
        ::waitpid(service, nullptr, 0);
        ::close(serviceOutput);
    }
    // The overload with an error code does not throw on a file it cannot remove, so a failed
    // cleanup leaves the benchmark's status as it is.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
