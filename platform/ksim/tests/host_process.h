#pragma once
// The kernel host as a child process of a test: started on a bus file, ready once it prints
// "ready", stopped with SIGTERM.

#include <filesystem>
#include <string>
#include <vector>

namespace ksim::test {

class HostProcess {
public:
    // `nameSpace` replaces $ZARN_NAMESPACE for the host (empty: inherit).
    HostProcess(const std::string& busText, const std::vector<std::string>& extraArguments = {},
                const std::string& nameSpace = {});
    ~HostProcess();

    bool ready() const { return ready_; }
    // Waits for the host to end by itself; answers its exit status (-signal when killed).
    int waitExit(int timeoutMs);
    std::string errorOutput() const; // what the host wrote to stderr
    const std::filesystem::path& busFile() const { return busFile_; }

private:
    int pid_ = -1;
    bool ready_ = false;
    bool exited_ = false;
    int status_ = 0;
    std::filesystem::path busFile_;
    std::filesystem::path errorFile_;
};

// Runs a program with an environment that may replace $ZARN_NAMESPACE; waits for it.
struct Run {
    int exitCode = -1;
    std::string output;
};
Run runWithNamespace(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::string& nameSpace = {});

// Starts a program whose standard output is read line by line; see readLine.
class Child {
public:
    Child(const std::filesystem::path& program, const std::vector<std::string>& args);
    ~Child();
    std::string readLine(int timeoutMs);
    void kill();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int out_ = -1;
    std::string buffered_;
};

} // namespace ksim::test
