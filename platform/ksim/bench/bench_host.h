/*
 * Spawns zarnksim with its standard output on a pipe, waits until it prints its ready line and
 * only then opens the device, so requests can follow construction at once. Nothing is thrown on
 * failure: callers must compare handle() with KSIM_INVALID_HANDLE_VALUE first.
 */
#pragma once
// The kernel host for one benchmark run: started from the build tree on a bus text, in a
// namespace of its own, with one handle open on a device; stopped at exit.

#include "platform/ksim/ksim_user.h"
#include "platform/system/process.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ksim::bench {

class BenchHost {
public:
    BenchHost(const std::string& busText, const std::string& link,
              const std::vector<std::string>& extraArguments = {}) {
        // The process id keeps concurrent runs apart. It must be in the environment before the
        // spawn, which passes environ on.
        const std::string ns = "ksimbench" + std::to_string(::getpid());
        ::setenv("ZARN_NAMESPACE", ns.c_str(), 1);
        // From build/bench/program, two parents up is build.
        const auto build = zarn::sys::currentExecutablePath().parent_path().parent_path();
        const std::string bus = "/tmp/" + ns + ".bus";
        std::ofstream(bus) << busText;
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string program = (build / "bin" / "zarnksim").string();
        std::vector<std::string> args = {program, "--bus", bus};
        args.insert(args.end(), extraArguments.begin(), extraArguments.end());
        // These pointers reach into the strings of args, which must stay unchanged until the
        // spawn.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string text;
        char chunk[64];
        // The ready line may arrive split over several reads, so the text is gathered. A host that
        // exits early ends the loop too, as this process has closed its own write end.
        for (ssize_t got; text.find("ready\n") == std::string::npos &&
                          (got = ::read(out[0], chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<size_t>(got));
        ::close(out[0]);
        ::unlink(bus.c_str());
        handle_ =
            KsimCreateFileA(("\\\\.\\" + link).c_str(), 0, 0, nullptr, KSIM_OPEN_EXISTING, 0, 0);
    }
    ~BenchHost() {
        // With pid_ still -1, kill would signal every process it may reach.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;
    KSIM_HANDLE handle() const { return handle_; }

private:
    pid_t pid_ = -1;
    KSIM_HANDLE handle_ = KSIM_INVALID_HANDLE_VALUE;
};

} // namespace ksim::bench
