// ZarnRemoteDiscovery started as a user starts it (offscreen, a process of its own), read and
// driven through its automation channel with discovery aimed at the test instrument.
#include "manager/qxoptionsremote/tests/responder.h"
#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"
#include "util/remotediscovery/discovery_dialog.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Drives the real executable from outside: the environment is prepared first, then the program
// starts, and every later step is a request over the automation socket. The order matters, because
// the child takes its platform, socket path and discovery target from what is set before it
// starts.
TEST(RemoteDiscoveryProgram, ListsTheInstrumentRefreshesAndEnds) {
    zarn::test::freshCaseState();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZARN_UI_PROMPT_LOG", (zarn::test::testRoot() / "prompts.log").c_str(), 1);
    const std::string socket = (zarn::test::testRoot() / "discovery.sock").string();
    setenv("ZARN_UI_AUTOMATION", socket.c_str(), 1);
    Responder responder({"--id", "Zarn Instruments,QxNet 1608,SN0001,1.2.0\n"});
    responder.aimDiscovery();

    zarn::test::ChildProcess program(zarn::test::binDir() / "ZarnRemoteDiscovery", {});
    // Waits up to 15000 ms for the window. This is an assertion that ends the test, since each
    // later request addresses that window by title.
    const std::string window = zarn::test::askAutomation(
        socket, R"({"op":"wait","title":"ZarnRemoteDiscovery","ms":15000})");
    ASSERT_NE(window.find("\"ok\":true"), std::string::npos) << window;
    const std::string request = R"({"op":"control","window":"ZarnRemoteDiscovery","control":1001})";
    std::string list = zarn::test::askAutomation(socket, request);
    // In this raw string \t and \n are a backslash and a letter, matching the escapes in the JSON
    // reply rather than real tabs. The four comma-separated fields of the responder's identity
    // follow the address it answered from.
    EXPECT_NE(list.find(R"("127.0.0.1\tZarn Instruments\tQxNet 1608\tSN0001\t1.2.0\n")"),
              std::string::npos)
        << list;

    zarn::test::askAutomation(socket,
                              R"({"op":"click","window":"ZarnRemoteDiscovery","control":1002})");
    // The list is read again only after the idle request, so that the refresh started by the click
    // can finish first.
    zarn::test::askAutomation(socket, R"({"op":"idle"})");
    list = zarn::test::askAutomation(socket, request);
    EXPECT_NE(list.find("SN0001"), std::string::npos) << list;
    // Two calls are expected, one from the program's own start and one from the click. The list
    // text alone could not show this, as it would look the same without a refresh.
    int calls = 0;
    for (const auto& line : responder.log())
        calls += line.rfind("call ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(calls, 2);

    const char* shots = std::getenv("ZARN_REMOTEDISCOVERY_SHOTS");
    const std::filesystem::path shot =
        std::filesystem::path(shots != nullptr ? shots : zarn::test::testRoot().c_str()) /
        "remote_discovery.png";
    const std::string grabbed = zarn::test::askAutomation(
        socket, R"({"op":"grab","window":"ZarnRemoteDiscovery","path":")" + shot.string() + "\"}");
    EXPECT_NE(grabbed.find("\"ok\":true"), std::string::npos) << grabbed;
    EXPECT_TRUE(std::filesystem::exists(shot));

    // Closing the window must also end the process, with exit code 0.
    zarn::test::askAutomation(socket, R"({"op":"close","window":"ZarnRemoteDiscovery"})");
    EXPECT_EQ(program.wait(), 0);
    unlink(socket.c_str());

    // The about box's version text of the real program.
    const std::string version = zarn::remotediscovery::versionTextOf(
        (zarn::test::binDir() / "ZarnRemoteDiscovery").string());
    EXPECT_EQ(version.find("Unknown"), std::string::npos);
    // The first opening bracket must be third from the end, so the text closes with a bracketed
    // single character: in a text of 10 characters it stands at index 7.
    EXPECT_EQ(version.find('('), version.size() - 3) << version;
}

} // namespace
