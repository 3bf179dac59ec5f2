/*
 * Runs a resource-manager program as a child process for a test. The static steps prepare its
 * surroundings first: files under the test root, environment variables and registry values.
 * Starting then picks a port, launches the program and reads its output until the ready text
 * appears. Stopping asks politely, then kills, and leaves the object ready for another start.
 */
#include "middle/qxrm/testsupport/service_under_test.h"

#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zarn::test {
namespace fs = std::filesystem;

uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0 here, which makes bind choose a free one; getsockname then reads it back.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

ServiceProgram ServiceProgram::coreHost(const fs::path& path) {
    return {path, {}, "listening", true, std::chrono::seconds(10)};
}

ServiceProgram ServiceProgram::debugService(const fs::path& path) {
    return {path, {"-debug"}, "has started", false, std::chrono::seconds(30)};
}

bool stopProcess(pid_t pid, std::chrono::milliseconds patience) {
    if (::kill(pid, SIGSTOP) != 0)
        return false;
    const auto end = std::chrono::steady_clock::now() + patience;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    for (;;) {
        bool allStopped = true;
        std::error_code ec;
        // Each thread has its own entry under /proc/<pid>/task, and one that still runs makes the
        // whole pass fail.
        for (const auto& task : fs::directory_iterator(tasks, ec)) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // The thread name stands in parentheses and may itself contain some, so the state is
            // sought after the last one: "41 (a) b) T 1" gives 'T'. An unreadable line gives '?',
            // which counts as not stopped.
            const size_t close = line.rfind(')');
            const char state =
                close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
            if (state != 'T' && state != 't')
                allStopped = false;
        }
        // The task folder cannot be listed, for example because the process is gone.
        if (ec)
            return false;
        if (allStopped)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

fs::path ServiceUnderTest::privateInstallation(const fs::path& hostProgram,
                                               const std::vector<fs::path>& libraries) {
    const fs::path root = testRoot() / "install";
    fs::create_directories(root / "bin");
    fs::create_directories(root / "lib");
    for (const fs::path& library : libraries)
        fs::copy_file(library, root / "lib" / library.filename());
    // Copying without an overwrite option throws when the target exists, so this works once per
    // test root.
    fs::copy_file(hostProgram, root / "bin" / "QxRm");
    return root / "bin" / "QxRm";
}

::testing::AssertionResult ServiceUnderTest::configure(const fs::path& systemsFile,
                                                       const fs::path& registryFile) {
    const fs::path zarnDir = testRoot() / "zarn";
    fs::create_directories(zarnDir);
    fs::copy_file(systemsFile, zarnDir / "Zarn_VS.xml", fs::copy_options::overwrite_existing);
    ::setenv("ZarnDir", zarnDir.c_str(), 1);
    std::string why;
    if (reg::Registry::instance().importFile(registryFile, why) != reg::Result::Success)
        return ::testing::AssertionFailure() << why;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ServiceUnderTest::start(const ServiceProgram& program) {
    ::setenv("ZARN_RM_PORT", std::to_string(freeLoopbackPort()).c_str(), 1);
    process_ = std::make_unique<ChildProcess>(program.path, program.arguments);
    for (;;) {
        // The time limit applies to each line anew, not to the whole start. On failure process_ is
        // kept, so stop() still ends the child.
        const auto line = process_->readLine(program.startTimeout);
        if (!line)
            return ::testing::AssertionFailure() << "the resource manager did not start";
        const size_t at = line->find(program.readyText);
        if (program.readyTextStartsTheLine ? at == 0 : at != std::string::npos)
            return ::testing::AssertionSuccess();
    }
}

void ServiceUnderTest::stop() {
    if (!process_)
        return;
    // A child frozen by stopProcess cannot act on SIGTERM; SIGKILL ends it even then.
    process_->kill(SIGTERM);
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    std::thread deadline([&] {
        std::unique_lock guard(lock);
        // The predicate covers a child that ends before this thread begins to wait, when the
        // notification would otherwise be missed.
        if (!changed.wait_for(guard, std::chrono::seconds(10), [&] { return ended; }))
            process_->kill(SIGKILL);
    });
    process_->wait();
    {
        std::lock_guard guard(lock);
        ended = true;
    }
    changed.notify_one();
    // Joined before the reset, because the deadline thread uses process_.
    deadline.join();
    process_.reset();
}

} // namespace zarn::test
