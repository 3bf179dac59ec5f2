/*
 * Starts programs with posix_spawn for the tests, collects what they print and reports how they
 * ended. HostProcess, Child and runWithNamespace() each make a close-on-exec pipe, give its write
 * end to spawn() and close their own copy, so that the end of the output can be seen once the
 * child is gone. The first two read lines against a time limit through readLineFrom();
 * runWithNamespace() reads to the end and then reaps the child. Exit statuses are the exit code,
 * or the negated signal number.
 */
#include "platform/ksim/tests/host_process.h"

#include "platform/testsupport/test_environment.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ksim::test {

namespace {

// Copies this process's environment. A given name space takes the place of the inherited entry, so
// the child never sees two; an empty one leaves the copy unchanged.
std::vector<std::string> environmentWith(const std::string& nameSpace) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // The 15 characters include the equals sign, so a variable whose name merely begins the
        // same way is kept.
        if (!nameSpace.empty() && std::strncmp(*e, "ZARN_NAMESPACE=", 15) == 0)
            continue;
        env.emplace_back(*e);
    }
    if (!nameSpace.empty())
        env.push_back("ZARN_NAMESPACE=" + nameSpace);
    return env;
}

// The pointers lead into the strings of `items`, which must stay alive and unchanged while they
// are used. The closing null ends the array, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& items) {
    std::vector<char*> out;
    for (auto& item : items)
        out.push_back(item.data());
    out.push_back(nullptr);
    return out;
}

// Spawns with stdout to `outFd` and stderr to `errFd` (-1: stdout's).
int spawn(const std::filesystem::path& program, std::vector<std::string> args,
          const std::string& nameSpace, int outFd, int errFd) {
    args.insert(args.begin(), program.string());
    auto env = environmentWith(nameSpace);
    auto argv = pointers(args);
    auto envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not inherit close-on-exec, so the child keeps descriptors 1 and 2
    // while the originals close at exec.
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd >= 0 ? errFd : outFd, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Takes one line without its newline and leaves the rest for the next call: "ready\nab" gives
// "ready" and keeps "ab". The time limit covers the whole call, not each read. Text without a
// newline at end of file stays in `buffered`, and the answer is false.
bool readLineFrom(int fd, std::string& buffered, std::string& line, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto newline = buffered.find('\n');
        if (newline != std::string::npos) {
            line = buffered.substr(0, newline);
            buffered.erase(0, newline + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        char chunk[256];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        buffered.append(chunk, static_cast<size_t>(got));
    }
}

// Gives each HostProcess of this test process its own bus and error file names.
std::atomic<int> gHostNumber{0};

} // namespace

HostProcess::HostProcess(const std::string& busText, const std::vector<std::string>& extra,
                         const std::string& nameSpace) {
    const int number = gHostNumber.fetch_add(1);
    busFile_ = zarn::test::testRoot() / ("bus" + std::to_string(number) + ".txt");
    errorFile_ = zarn::test::testRoot() / ("host" + std::to_string(number) + ".err");
    // The temporary stream is closed at the end of this statement, so the bus file is complete
    // before the host starts.
    std::ofstream(busFile_) << busText;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    const int err = ::open(errorFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> args = {"--bus", busFile_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = spawn(zarn::test::binDir() / "zarnksim", args, nameSpace, pipeFds[1], err);
    ::close(pipeFds[1]);
    ::close(err);
    std::string buffered, line;
    // Lines other than "ready" are skipped, each with its own ten seconds. If the host ends or
    // falls silent first, `ready_` stays false.
    while (pid_ > 0 && readLineFrom(pipeFds[0], buffered, line, 10000)) {
        if (line == "ready") {
            ready_ = true;
            break;
        }
    }
    ::close(pipeFds[0]);
}

// Does nothing once waitExit() has reaped the host, since its pid may by then belong to another
// process.
HostProcess::~HostProcess() {
    if (pid_ <= 0 || exited_)
        return;
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
}

// Polls every 10 ms. The status is kept because a child can be reaped only once; -1000 means it
// was still running when the time ran out.
int HostProcess::waitExit(int timeoutMs) {
    if (exited_)
        return status_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        int status;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            // An exit with code 3 gives 3, an end by SIGTERM gives -15.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return status_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1000;
}

std::string HostProcess::errorOutput() const {
    std::ifstream in(errorFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Run runWithNamespace(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::string& nameSpace) {
    Run run;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    const int pid = spawn(program, args, nameSpace, pipeFds[1], -1);
    ::close(pipeFds[1]);
    char chunk[512];
    // Read to the end before waitpid(): a child that fills the pipe would otherwise block in its
    // write and never exit.
    for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        run.output.append(chunk, static_cast<size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    pid_ = spawn(program, args, {}, pipeFds[1], -1);
    ::close(pipeFds[1]);
    out_ = pipeFds[0];
}

Child::~Child() {
    kill();
    if (out_ >= 0)
        ::close(out_);
}

// Answers an empty string on a timeout or at end of file, which a caller cannot tell from an empty
// line.
std::string Child::readLine(int timeoutMs) {
    std::string line;
    if (out_ < 0 || !readLineFrom(out_, buffered_, line, timeoutMs))
        return {};
    return line;
}

void Child::kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
    // Makes a second call harmless, such as the destructor's after an explicit kill().
    pid_ = -1;
}

} // namespace ksim::test
