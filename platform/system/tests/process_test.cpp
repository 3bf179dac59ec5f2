/*
 * Checks what the process functions report against facts obtained another way: getpid(), a second
 * thread, a program started with known arguments, and a forked child. The child in the list test
 * goes through fork, exec, kill and reaping, and its checks depend on that order. Exec and the end
 * of a process take effect at moments the test does not control, so it polls for them with a
 * bounded number of tries.
 */
#include "platform/system/process.h"
#include "platform/testsupport/test_environment.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zarn::sys {
namespace {

TEST(ProcessIdentity, PidTidExecutableAndCommandLine) {
    EXPECT_EQ(currentProcessId(), static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(currentThreadId(), currentProcessId()) << "the test body runs on the main thread";
    uint32_t otherThread = 0;
    std::thread([&] { otherThread = currentThreadId(); }).join();
    EXPECT_NE(otherThread, currentThreadId());

    const auto exe = currentExecutablePath();
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(exe));
    EXPECT_EQ(currentExecutableName(), "zarn_system_tests");

    const auto args = currentCommandLine();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(std::filesystem::path(args[0]).filename(), "zarn_system_tests");
}

TEST(ProcessIdentity, CommandLineKeepsEveryArgumentAsGiven) {
    const std::filesystem::path child =
        currentExecutablePath().parent_path() / "zarn_command_line_child";
    const std::vector<std::string> args{
        "two words", "", "--flag=x", "tab\there", "line\nbreak", "\xc3\xa9t\xc3\xa9", ""};
    const auto result = test::runProgram(child, args);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Each text ends in a NUL, so an empty argument still leaves one byte: the last two entries
    // give the accented word, its NUL, and one more NUL.
    std::string expected = child.string() + '\0';
    for (const std::string& arg : args)
        expected += arg + '\0';
    EXPECT_EQ(result.output, expected);
}

TEST(ProcessList, ListsThisProcessAndAChild) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until the child has become "sleep".
    ProcessEntry childEntry;
    // Until exec the child is a copy of the test program and carries its name. The 200 tries with
    // 10 ms sleeps bound the wait to about two seconds plus the time of the listings.
    for (int i = 0; i < 200 && childEntry.name != "sleep"; ++i) {
        for (const ProcessEntry& e : processList())
            if (e.pid == static_cast<uint32_t>(child))
                childEntry = e;
        if (childEntry.name != "sleep")
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(childEntry.name, "sleep");
    EXPECT_EQ(childEntry.executable.filename(), "sleep");

    const auto list = processList();
    const auto self = std::find_if(list.begin(), list.end(), [](const ProcessEntry& e) {
        return e.pid == currentProcessId();
    });
    ASSERT_NE(self, list.end());
    EXPECT_EQ(self->executable, currentExecutablePath());
    // Linux keeps 15 characters of a process name, so the 17 of zarn_system_tests are cut to
    // zarn_system_tes.
    EXPECT_EQ(self->name, std::string("zarn_system_tests").substr(0, 15));

    EXPECT_TRUE(processAlive(static_cast<uint32_t>(child)));
    ::kill(child, SIGKILL);
    // Ended but not yet reaped: no longer alive.
    for (int i = 0; i < 200 && processAlive(static_cast<uint32_t>(child)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(processAlive(static_cast<uint32_t>(child)));
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(processAlive(static_cast<uint32_t>(child)));
}

TEST(ProcessList, AliveRejectsImpossiblePids) {
    EXPECT_TRUE(processAlive(currentProcessId()));
    EXPECT_TRUE(processAlive(1));
    EXPECT_FALSE(processAlive(0));
    // As a signed pid_t this is -1, which kill() takes as every process the caller may signal, not
    // as one process.
    EXPECT_FALSE(processAlive(0xFFFFFFFFu));
    EXPECT_FALSE(processAlive(0x7FFFFFFFu));
}

} // namespace
} // namespace zarn::sys
