// QuadralynxManager started as a user starts it, in processes of its own: the window and its
// tabs, and a second start that brings the first to the front and ends.
#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A second start hands over to the first copy and ends at once (about a second here). The
// limit only tells that from a second copy that stays or hangs: a program under the
// sanitizers loads and starts Qt several times slower, and a starved machine slower still.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kSecondStartLimit = std::chrono::seconds(30);
#else
constexpr auto kSecondStartLimit = std::chrono::seconds(10);
#endif

TEST(ManagerProgram, ShowsItsPagesAndASecondStartActivatesTheFirst) {
    zarn::test::freshCaseState();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // No service on the port: no systems.
    setenv("ZARN_RM_PORT", std::to_string(zarn::test::freeLoopbackPort()).c_str(), 1);
    unsetenv("ZARN_SYSTEM_DIR");
    unsetenv("ZARN_UI_PROMPT_LOG");
    const std::string socket = (zarn::test::testRoot() / "manager.sock").string();
    setenv("ZARN_UI_AUTOMATION", socket.c_str(), 1);
    const auto program = zarn::test::binDir() / "QuadralynxManager";
    zarn::test::ChildProcess first(program, {});
    const std::string window = zarn::test::askAutomation(
        socket, R"({"op":"wait","title":"Quadralynx Manager","ms":10000})");
    ASSERT_NE(window.find("\"ok\":true"), std::string::npos) << window;
    // The installation's pages, each tabbed by its name.
    const std::string tabs = zarn::test::askAutomation(
        socket, R"({"op":"control","window":"Quadralynx Manager","control":1000})");
    for (const char* page : {"\"Resource Manager\"", "\"Diagnostics\""})
        EXPECT_NE(tabs.find(page), std::string::npos) << tabs;

    unsetenv("ZARN_UI_AUTOMATION"); // the second copy must not take the socket
    const auto before = std::chrono::steady_clock::now();
    const auto second = zarn::test::runProgram(program, {});
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_LT(std::chrono::steady_clock::now() - before, kSecondStartLimit);
    const std::string windows = zarn::test::askAutomation(socket, R"({"op":"windows"})");
    EXPECT_NE(windows.find("\"visible\":true"), std::string::npos) << windows;

    zarn::test::askAutomation(socket, R"({"op":"close","window":"Quadralynx Manager"})");
    EXPECT_EQ(first.wait(), 0);
}

} // namespace
