#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using zarn::test::ChildProcess;
using zarn::test::testHelperPath;
namespace fs = std::filesystem;

// A helper that lives half a minute on its own, whatever happens to its standard input.
std::unique_ptr<ChildProcess> startLongLivedHelper() {
    auto child = std::make_unique<ChildProcess>(
        testHelperPath(), std::vector<std::string>{"event-wait", "longlived", "manual", "30000"});
    EXPECT_TRUE(child->readLine(60s).has_value()) << "the helper did not start";
    return child;
}

// Tells the case that started this program which child to look for.
void announce(const ChildProcess& child) {
    std::printf("child=%d\n", static_cast<int>(child.pid()));
    std::fflush(stdout);
}

// True once the process is gone or only its exit status is left.
bool gone(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
           text[close + 2] == 'X';
}

bool goneWithin(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!gone(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The cases below run only when the outer cases start this program for one of them: each
// starts a helper, names it on standard output and ends without tidying up.
TEST(ChildProcessEnding, DISABLED_CrashesWithChild) {
    const auto child = startLongLivedHelper();
    announce(*child);
    std::abort();
}

TEST(ChildProcessEnding, DISABLED_CrashesWithChildOfEndedThread) {
    std::unique_ptr<ChildProcess> child;
    std::thread([&] { child = startLongLivedHelper(); }).join();
    announce(*child);
    std::abort();
}

TEST(ChildProcessEnding, DISABLED_WaitsWithChildToBeKilled) {
    const auto child = startLongLivedHelper();
    announce(*child);
    std::this_thread::sleep_for(60s);
}

struct EndingCase {
    const char* inner;
    bool killed; // ended by SIGKILL from outside, as a run that overstays its time
};

constexpr EndingCase kEndingCases[] = {
    {"DISABLED_CrashesWithChild", false},
    {"DISABLED_CrashesWithChildOfEndedThread", false},
    {"DISABLED_WaitsWithChildToBeKilled", true},
};

// Puts the temporary folder of the programs started meanwhile inside this test's own, so
// what a crashed one leaves behind goes with it.
class TemporaryFolderInTestRoot {
public:
    TemporaryFolderInTestRoot() {
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        ::setenv("TMPDIR", zarn::test::testRoot().c_str(), 1);
    }
    ~TemporaryFolderInTestRoot() {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> old_;
};

TEST(ChildProcessEnding, ChildrenEndWithTheTestProcessHoweverItEnds) {
    for (const EndingCase& c : kEndingCases) {
        SCOPED_TRACE(c.inner);
        const TemporaryFolderInTestRoot temporary;
        ChildProcess inner(fs::read_symlink("/proc/self/exe"),
                           {"--gtest_also_run_disabled_tests",
                            std::string("--gtest_filter=ChildProcessEnding.") + c.inner});
        std::optional<pid_t> child;
        while (!child) {
            const auto line = inner.readLine(60s);
            if (!line)
                break;
            if (line->rfind("child=", 0) == 0)
                child = static_cast<pid_t>(std::stol(line->substr(6)));
        }
        ASSERT_TRUE(child.has_value()) << "the inner case named no child";
        if (c.killed)
            inner.kill(SIGKILL);
        EXPECT_NE(inner.wait(), 0);
        EXPECT_TRUE(goneWithin(*child, 10s)) << "child " << *child << " outlived its parent";
        if (!gone(*child))
            ::kill(*child, SIGKILL);
    }
}

// The child of a thread that has ended stays until its owner lets it go.
TEST(ChildProcessEnding, ChildOutlivesTheThreadThatStartedIt) {
    std::unique_ptr<ChildProcess> child;
    pid_t thread = 0;
    std::thread([&] {
        thread = static_cast<pid_t>(::syscall(SYS_gettid));
        child = std::make_unique<ChildProcess>(
            testHelperPath(),
            std::vector<std::string>{"section", "outlives", "16", "--hold", "stdin"});
        EXPECT_TRUE(child->waitForLine("ready", 60s));
    }).join();
    // The thread's end is complete once the system has let go of it.
    const fs::path task = "/proc/self/task/" + std::to_string(thread);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (fs::exists(task) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    child->closeInput();
    EXPECT_EQ(child->wait(), 0);
}

} // namespace
