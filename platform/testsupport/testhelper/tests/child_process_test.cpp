/*
 * Checks that a helper process ends with the process that started it, yet outlives the mere thread
 * that did. The first test runs zarn_abandoning_test_parent once per mode, reads the helper's pid
 * from its output, lets the parent die by abort or SIGKILL, and polls until the helper is gone.
 * The second starts a helper on a short-lived thread, waits for the kernel to drop that thread,
 * and then ends the helper by closing its input.
 */
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <cerrno>
#include <chrono>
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

// True once the process is gone or only its exit status is left.
bool gone(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    // Signal 0 still reaches a zombie, so the state letter decides. If the process vanishes before
    // the read, the text is empty and counts as gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name in parentheses may itself hold a ")", so the last one counts: in "12 (a) b)
    // Z 1" the state is two characters after it.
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

struct EndingCase {
    const char* mode;
    bool killed; // ended by SIGKILL from outside, as a run that overstays its time
};

constexpr EndingCase kEndingCases[] = {
    {"crash", false},
    {"crash-from-thread", false},
    {"wait", true},
};

TEST(ChildProcessEnding, ChildrenEndWithTheTestProcessHoweverItEnds) {
    for (const EndingCase& c : kEndingCases) {
        SCOPED_TRACE(c.mode);
        ChildProcess parent(zarn::test::binDir() / "zarn_abandoning_test_parent", {c.mode});
        std::optional<pid_t> child;
        while (!child) {
            // Other output lines are skipped; no line within a minute ends the search.
            const auto line = parent.readLine(60s);
            if (!line)
                break;
            if (line->rfind("child=", 0) == 0)
                child = static_cast<pid_t>(std::stol(line->substr(6)));
        }
        ASSERT_TRUE(child.has_value()) << "the parent named no child";
        if (c.killed)
            parent.kill(SIGKILL);
        // A death by signal is expected as the negated signal number.
        EXPECT_EQ(parent.wait(), c.killed ? -SIGKILL : -SIGABRT);
        EXPECT_TRUE(goneWithin(*child, 10s)) << "child " << *child << " outlived its parent";
        // Keeps a failed case from leaving its helper running for the rest of its 30 seconds.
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
    // Exit status 0 shows the helper was still there to see its input close; a signal at the
    // thread's end would give a negative value.
    child->closeInput();
    EXPECT_EQ(child->wait(), 0);
}

} // namespace
