#include "platform/testsupport/testhelper/child_process.h"

#include "platform/testsupport/test_environment.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace zarn::test {

namespace {

// What the forked child needs, all prepared before the fork: between fork and exec the child
// calls only functions that are safe there.
struct Launch {
    char* const* argv;
    int input;
    int output;
    sigset_t mask; // the starting thread's signal mask, which the program inherits as before
};

// Forks and runs the program; the child ends with the test process however that ends (a
// crash, or SIGKILL when it overstays its time), so no stray program keeps the output pipe
// the test runner reads open after the test.
pid_t forkAndExec(const Launch& launch) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // A parent that ended before the signal was asked for has left the child to another.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(127);
    ::pthread_sigmask(SIG_SETMASK, &launch.mask, nullptr);
    ::dup2(launch.input, STDIN_FILENO);
    ::dup2(launch.output, STDOUT_FILENO);
    ::execv(launch.argv[0], launch.argv);
    ::_exit(127);
}

// The parent-death signal comes when the thread that forked ends, not the process. A test
// may start a child on a worker thread and keep it after that thread ends, so every child is
// forked on this one thread, which lives until the program ends.
class ForkThread {
public:
    ForkThread() : owner_(::getpid()) {
        // The thread takes no signals meant for the process; it gets the full mask at birth.
        sigset_t all;
        sigset_t previous;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        thread_ = std::thread([this] { serve(); });
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    ForkThread(const ForkThread&) = delete;
    ForkThread& operator=(const ForkThread&) = delete;
    ~ForkThread() {
        // A process forked from the owner without exec (a death test) has no such thread.
        if (::getpid() != owner_) {
            thread_.detach();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    bool ownedByThisProcess() const { return ::getpid() == owner_; }

    // Runs `work` on the thread and returns once it has run.
    void run(const std::function<void()>& work) {
        std::lock_guard one(callers_);
        std::unique_lock lock(mutex_);
        work_ = &work;
        changed_.notify_all();
        changed_.wait(lock, [this] { return work_ == nullptr; });
    }

private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || work_ != nullptr; });
            if (stop_)
                return;
            (*work_)();
            work_ = nullptr;
            changed_.notify_all();
        }
    }

    const pid_t owner_;
    std::mutex callers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* work_ = nullptr;
    bool stop_ = false;
    std::thread thread_;
};

pid_t start(const Launch& launch, int& error) {
    static ForkThread forkThread;
    pid_t pid = -1;
    const std::function<void()> work = [&] {
        pid = forkAndExec(launch);
        error = errno;
    };
    if (forkThread.ownedByThisProcess())
        forkThread.run(work);
    else
        work();
    return pid;
}

} // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args) {
    std::array<int, 2> in{};
    std::array<int, 2> out{};
    if (::pipe2(in.data(), O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    if (::pipe2(out.data(), O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    std::vector<std::string> argvText;
    argvText.push_back(program.string());
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    Launch launch{argv.data(), in[0], out[1], {}};
    ::pthread_sigmask(SIG_SETMASK, nullptr, &launch.mask);
    int error = 0;
    pid_ = start(launch, error);
    if (pid_ < 0) {
        for (const int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
}

ChildProcess::~ChildProcess() {
    closeInput();
    if (!exitCode_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (output_ >= 0)
        ::close(output_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const size_t end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        if (output_ < 0)
            return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{output_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        std::array<char, 512> chunk{};
        const ssize_t n = ::read(output_, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(output_);
            output_ = -1;
            continue;
        }
        buffered_.append(chunk.data(), static_cast<size_t>(n));
    }
}

bool ChildProcess::waitForLine(const std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const auto next = readLine(std::max(left, std::chrono::milliseconds(0)));
        if (!next)
            return false;
        if (*next == line)
            return true;
    }
}

void ChildProcess::closeInput() {
    if (input_ >= 0)
        ::close(input_);
    input_ = -1;
}

void ChildProcess::kill(int signal) {
    if (!exitCode_ && pid_ > 0)
        ::kill(pid_, signal);
}

int ChildProcess::wait() {
    if (exitCode_)
        return *exitCode_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR)
            return *(exitCode_ = -1);
    }
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return *exitCode_;
}

std::filesystem::path testHelperPath() {
    return binDir() / "zarn_testhelper";
}

} // namespace zarn::test
