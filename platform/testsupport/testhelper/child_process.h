#pragma once
// A child process that a test starts and talks to while it runs: its standard output is read
// line by line, its standard input stays open until closeInput() (the helper program's
// "--hold stdin" waits for that), and it is killed and reaped if the test forgets it. It
// also ends when the test process ends without tidying up (a crash, or SIGKILL), whichever
// thread started it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zarn::test {

class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // The next line of standard output (standard error goes to the test's own), or nothing
    // when the child closed it or the time ran out.
    std::optional<std::string>
    readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads lines until one equals `line`; false when none did in time.
    bool waitForLine(const std::string& line,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void closeInput();
    void kill(int signal);
    // The exit code, or -signal when killed by a signal.
    int wait();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<int> exitCode_;
};

// The helper program of the build tree.
std::filesystem::path testHelperPath();

} // namespace zarn::test
