// One copy per session and key: a second `zarn_uihelper window --single` activates the first
// and exits 3; the first reports the activation and exits 0 when its window closes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

using zarn::test::ChildProcess;

namespace {

std::filesystem::path helper() { return zarn::test::binDir() / "zarn_uihelper"; }

void runSecondCopyActivatesFirst(const std::filesystem::path& program) {
    const std::vector<std::string> args = {"window", "Quadralynx Manager", "ZarnTestSingle", "--single"};
    ChildProcess first(program, args);
    ASSERT_TRUE(first.waitForLine("ready", std::chrono::seconds(20)));
    auto second = zarn::test::runProgram(program, args);
    EXPECT_EQ(second.exitCode, 3) << second.output;
    EXPECT_TRUE(first.waitForLine("activated"));
    first.closeInput();
    EXPECT_EQ(first.wait(), 0);
    // With the first gone, the next copy is the first again.
    ChildProcess again(program, args);
    EXPECT_TRUE(again.waitForLine("ready", std::chrono::seconds(20)));
    again.closeInput();
    EXPECT_EQ(again.wait(), 0);
}

TEST(SingleInstance, SecondCopyActivatesTheFirstOffscreen) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    runSecondCopyActivatesFirst(helper());
}

TEST(SingleInstance, SecondCopyActivatesTheFirstUnderXvfb) {
    const std::filesystem::path xvfbRun = "/usr/bin/xvfb-run";
    if (!std::filesystem::exists(xvfbRun))
        GTEST_SKIP() << "xvfb-run is not installed: the X server case is not run";
    unsetenv("QT_QPA_PLATFORM");
    ChildProcess first(xvfbRun, {"-a", helper().string(), "window", "Quadralynx Manager", "ZarnTestSingleX", "--single"});
    ASSERT_TRUE(first.waitForLine("ready", std::chrono::seconds(30)));
    // The second copy asks the first over the session's local socket; it needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto second = zarn::test::runProgram(helper(), {"window", "Quadralynx Manager", "ZarnTestSingleX", "--single"});
    EXPECT_EQ(second.exitCode, 3) << second.output;
    EXPECT_TRUE(first.waitForLine("activated"));
    first.closeInput();
    EXPECT_EQ(first.wait(), 0);
}

} // namespace
