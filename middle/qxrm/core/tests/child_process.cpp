/*
 * Starts a program with its standard output redirected into a pipe and hands that output back line
 * by line. The constructor spawns, readLine() collects what read() delivers in pending_, and
 * wait() reaps the child and sets pid_ to -1, after which kill() and the destructor send no
 * signal. A separate parser splits one such line into its fields.
 */
#include "middle/qxrm/core/tests/child_process.h"

#include <cstdio>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zarn::qxrm::test {

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    // posix_spawn takes plain pointers into the strings of `all`, so `all` must not change from
    // here on.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed as well; while it stayed open, read() would not report end
    // of output after the child's exit.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (rc != 0)
        throw std::runtime_error("cannot start " + program.string());
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (out_ >= 0)
        ::close(out_);
}

std::optional<std::string> ChildProcess::readLine(int timeoutMs) {
    for (;;) {
        const size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        // An unfinished line stays in pending_ when this gives up, so the next call continues it.
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return std::nullopt;
        char buf[512];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0)
            return std::nullopt;
        pending_.append(buf, static_cast<size_t>(n));
    }
}

void ChildProcess::kill(int signal) {
    if (pid_ > 0)
        ::kill(pid_, signal);
}

int ChildProcess::wait() {
    if (pid_ <= 0)
        return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // An exit code of 3 gives 3, an end by SIGKILL gives -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::optional<ClientResult> parseClientLine(const std::string& line) {
    std::istringstream in(line);
    ClientResult r;
    std::string handle;
    if (!(in >> r.op >> r.status >> handle >> r.ms))
        return std::nullopt;
    r.handle = static_cast<uint32_t>(std::stoul(handle, nullptr, 0));
    return r;
}

} // namespace zarn::qxrm::test
