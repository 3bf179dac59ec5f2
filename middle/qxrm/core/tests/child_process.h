#pragma once
// A child process of a test with its standard output on a pipe, read line by line.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zarn::qxrm::test {

class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args);
    ~ChildProcess(); // kills and reaps a child that still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of output, nullopt on end of output or after `timeoutMs`.
    std::optional<std::string> readLine(int timeoutMs = 10000);
    void kill(int signal);
    // Waits for the end; the exit code, or -signal.
    int wait();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

// The program's result line for an operation: status and handle.
struct ClientResult {
    std::string op;
    int32_t status = 0;
    uint32_t handle = 0;
    long long ms = 0;
};
std::optional<ClientResult> parseClientLine(const std::string& line);

} // namespace zarn::qxrm::test
