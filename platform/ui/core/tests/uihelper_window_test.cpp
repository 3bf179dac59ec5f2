// One copy per session and key: a second `zarn_uihelper window --single` activates the first
// and exits 3; the first reports the activation and exits 0 when its window closes.
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using zarn::test::ChildProcess;

namespace {

std::filesystem::path helper() {
    return zarn::test::binDir() / "zarn_uihelper";
}

void runSecondCopyActivatesFirst(const std::filesystem::path& program) {
    const std::vector<std::string> args = {"window", "Quadralynx Manager", "ZarnTestSingle",
                                           "--single"};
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

TEST(SingleInstance, TheFirstCopyOfANewSessionIsTheFirst) {
    // A new session has no folder for its objects yet; the first copy makes it.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ChildProcess first("/usr/bin/setsid", {helper().string(), "window", "Quadralynx Manager",
                                           "ZarnTestSingleNew", "--single"});
    EXPECT_TRUE(first.waitForLine("ready", std::chrono::seconds(20)));
    first.closeInput();
    EXPECT_EQ(first.wait(), 0);
    // Without an audit session the session is the new one setsid made: its folder goes.
    std::ifstream audit("/proc/self/sessionid");
    unsigned long long session = 0;
    if (audit >> session && session == 0xFFFFFFFFull)
        std::filesystem::remove_all("/dev/shm/zarn-" + std::to_string(::geteuid()) + "-s" +
                                    std::to_string(first.pid()));
}

TEST(SingleInstance, SecondCopyActivatesTheFirstUnderXvfb) {
    const std::filesystem::path xvfbRun = "/usr/bin/xvfb-run";
    if (!std::filesystem::exists(xvfbRun))
        GTEST_SKIP() << "xvfb-run is not installed: the X server case is not run";
    unsetenv("QT_QPA_PLATFORM");
    ChildProcess first(xvfbRun, {"-a", helper().string(), "window", "Quadralynx Manager",
                                 "ZarnTestSingleX", "--single"});
    ASSERT_TRUE(first.waitForLine("ready", std::chrono::seconds(30)));
    // The second copy asks the first over the session's local socket; it needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto second = zarn::test::runProgram(
        helper(), {"window", "Quadralynx Manager", "ZarnTestSingleX", "--single"});
    EXPECT_EQ(second.exitCode, 3) << second.output;
    EXPECT_TRUE(first.waitForLine("activated"));
    first.closeInput();
    EXPECT_EQ(first.wait(), 0);
}

// The program's automation channel, asked from another process as a test tool would.
std::string ask(int fd, const std::string& request) {
    std::string line = request + "\n";
    if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
        return {};
    std::string answer;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        answer.push_back(c);
    return answer;
}

TEST(WindowProgram, IsDrivenThroughItsAutomationSocket) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string path = (zarn::test::testRoot() / "window.sock").string();
    setenv("ZARN_UI_AUTOMATION", path.c_str(), 1);
    ChildProcess program(helper(), {"window", "Data Viewer", "ZarnViewerFrame"});
    unsetenv("ZARN_UI_AUTOMATION");
    ASSERT_TRUE(program.waitForLine("ready", std::chrono::seconds(20)));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string found = ask(fd, R"({"op":"wait","title":"Viewer","ms":5000})");
    EXPECT_NE(found.find(R"("ok":true)"), std::string::npos) << found;
    std::string id = found.substr(found.find(R"("id":)") + 5);
    id = id.substr(0, id.find_first_of(",}"));
    std::string windows = ask(fd, R"({"op":"windows"})");
    EXPECT_NE(windows.find(R"("class":"ZarnViewerFrame")"), std::string::npos) << windows;
    EXPECT_NE(windows.find(R"("title":"Data Viewer")"), std::string::npos) << windows;
    EXPECT_NE(ask(fd, "not json").find(R"("ok":false)"), std::string::npos);
    EXPECT_NE(ask(fd, R"({"op":"close","window":12345})").find("no such window"),
              std::string::npos);
    EXPECT_NE(ask(fd, R"({"op":"close","window":)" + id + "}").find(R"("ok":true)"),
              std::string::npos);
    ::close(fd);
    EXPECT_EQ(program.wait(), 0);
}

} // namespace
