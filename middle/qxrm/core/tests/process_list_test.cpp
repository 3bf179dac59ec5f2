// A process's start time as the lock owner check reads it: unchanged by a command name that
// holds spaces and parentheses, gone once the process has ended (zombie) or been reaped.

#include "middle/qxrm/core/process_list.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zarn::qxrm::test {
namespace {

// Follows one forked child through its life and checks what startTime() reports at each stage. A
// byte through the pipe lets the child rename itself only after the first reading, so both
// readings are of one process under two names. The child is then killed and looked up first as a
// zombie, then after reaping.
TEST(QxRmProcessList, StartTimeSurvivesOddNamesAndEndsWithTheProcess) {
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte = 0;
        if (::read(go[0], &byte, 1) == 1)
            ::prctl(PR_SET_NAME, "x) 1 2 (y) ", 0, 0, 0);
        for (;;)
            ::pause();
    }
    ::close(go[0]);
    const ProcProcessList processes;
    const std::optional<uint64_t> before = processes.startTime(static_cast<uint32_t>(child));
    ASSERT_TRUE(before.has_value());
    EXPECT_GT(*before, 0u);

    ASSERT_EQ(::write(go[1], "r", 1), 1);
    ::close(go[1]);
    std::optional<uint64_t> renamed;
    // The child renames itself at its own pace, so its comm file is polled for about a second.
    // Should the name never appear, renamed stays empty and the comparison after the loop fails.
    for (int i = 0; i < 200; ++i) {
        char name[32] = {};
        FILE* comm = std::fopen(("/proc/" + std::to_string(child) + "/comm").c_str(), "r");
        ASSERT_NE(comm, nullptr);
        const bool read = std::fgets(name, sizeof name, comm) != nullptr;
        std::fclose(comm);
        if (read && std::string_view(name).starts_with("x) 1 2 (y)")) {
            renamed = processes.startTime(static_cast<uint32_t>(child));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(renamed, before);

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child unreaped, so the next check meets a real
    // zombie.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(processes.startTime(static_cast<uint32_t>(child)).has_value()) << "zombie";
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(processes.startTime(static_cast<uint32_t>(child)).has_value()) << "reaped";
    EXPECT_FALSE(processes.startTime(0).has_value());
}

} // namespace
} // namespace zarn::qxrm::test
