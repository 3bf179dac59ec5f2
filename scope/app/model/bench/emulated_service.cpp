/*
 * Runs a child process with its output on a pipe, then binds and initialises the acquisition API.
 * The steps of a start have a fixed order: folders, environment variables, registry import, child,
 * API. The child receives the environment at the moment it is spawned, so a variable set later
 * would not reach it. A successful start leaves a thread reading the pipe, and the destructor
 * tests each field before it releases what the field holds.
 */
#include "scope/app/model/bench/emulated_service.h"

#include "platform/registry/registry.h"
#include "scope/app/model/acquisition_api_table.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
namespace fs = std::filesystem;

// The port in address stays 0, so bind lets the kernel pick a free one and getsockname reads the
// choice back. The result is in host byte order, ready to be written as decimal text.
uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Reads the child's output until a line holds `text`; false at its end.
bool waitForLine(int fd, const std::string& text) {
    std::string line;
    char c = 0;
    // Reading one byte at a time takes nothing beyond the matching line, so later output stays in
    // the pipe for the drain thread.
    while (::read(fd, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.find(text) != std::string::npos)
            return true;
        line.clear();
    }
    return false;
}

} // namespace

VTEmulatedService::~VTEmulatedService() {
    if (system_ != 0)
        VTAcq().FreeSystem(system_);
    if (service_ > 0) {
        ::kill(service_, SIGTERM);
        ::waitpid(service_, nullptr, 0);
    }
    // The thread's read returns 0 only when the write end is closed, so the child is ended before
    // the join. The descriptor is closed after the join because the thread reads from it until
    // then.
    if (drain_.joinable())
        drain_.join();
    if (output_ >= 0)
        ::close(output_);
    std::error_code ignored;
    if (!root_.empty())
        fs::remove_all(root_, ignored);
}

bool VTEmulatedService::start(std::string& why) {
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/vt-service-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        why = "no temporary folder";
        return false;
    }
    root_ = pattern;
    for (const auto& [variable, sub] : {std::pair{"ZARN_REGISTRY", "registry"},
                                        {"ZARN_EVENTLOG", "eventlog"},
                                        {"ZARN_SYSTEMD_DIR", "systemd"},
                                        {"XDG_CONFIG_HOME", "config"},
                                        {"ZarnDir", "zarn"}}) {
        fs::create_directories(root_ / sub);
        ::setenv(variable, (root_ / sub).c_str(), 1);
    }
    ::setenv("ZARN_NAMESPACE", ("bench-" + root_.filename().string() + "-").c_str(), 1);
    ::setenv("ZARN_REGISTRY_SYNC", "0", 1);
    ::setenv("ZARN_RM_PORT", std::to_string(freeLoopbackPort()).c_str(), 1);
    std::error_code ec;
    fs::copy_file(fs::path(VT_BENCH_SYSTEMS) / "Zarn_VS.xml", root_ / "zarn" / "Zarn_VS.xml", ec);
    if (ec) {
        why = "cannot copy the systems file: " + ec.message();
        return false;
    }
    if (zarn::reg::Registry::instance().importFile(VT_BENCH_DEMO_REGISTRY, why) !=
        zarn::reg::Result::Success)
        return false;

    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child, while the copy that dup2 places on its
    // stdout stays open. The parent closes its own write end after the spawn, or reads would not
    // see the end of the output when the child exits.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        why = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    const std::string program = VT_BENCH_SERVICE;
    char debug[] = "-debug";
    char* argv[] = {const_cast<char*>(program.c_str()), debug, nullptr};
    const int spawned = posix_spawn(&service_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    output_ = pipeFds[0];
    if (spawned != 0 || !waitForLine(output_, "has started")) {
        why = "the resource-manager service did not start";
        return false;
    }
    // The service keeps writing its log; a full pipe would stop it.
    drain_ = std::thread([fd = output_] {
        char buffer[4096];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
    });
    if (!VTLoadAcquisitionApi(&why))
        return false;
    if (VTAcq().Initialize() <= 0) {
        why = "the acquisition API found no system";
        return false;
    }
    return true;
}

uint32_t VTEmulatedService::system(uint32_t bits) {
    uint32_t handle = 0;
    if (VTAcq().GetSystem(&handle, 0, 0, bits, 0) < 0)
        return 0;
    // Kept for the destructor, which hands the system back.
    system_ = handle;
    return handle;
}
