// The page inside QuadralynxManager started as a user starts it (offscreen, in a process of
// its own), with discovery aimed at the test responder: when the host loads the library,
// when the page gets its tab, and that the page refreshes as it is created.
#include "manager/qxoptionsremote/tests/responder.h"
#include "platform/registry/registry.h"
#include "platform/sync/named.h"
#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using zarn::reg::Hive;
using zarn::reg::Registry;
using zarn::reg::Value;

namespace {

constexpr const char* kRemoteKey = "SOFTWARE\\Zarn\\RemoteSystems";

uint16_t unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool mapsLibrary(pid_t pid, const std::string& name) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

TEST(RemotePageInManager, LoadedOnlyForADwordSwitchAndTabbedOnlyWhileRemoteIsActive) {
    struct Case {
        const char* name;
        Value show;
        uint32_t active;
        bool loaded;
        bool tabbed;
    };
    const Case cases[] = {
        {"both set", Value::dword("ShowRemotePage", 1), 1, true, true},
        {"switch stored as text", Value::string("ShowRemotePage", "1"), 1, false, false},
        {"remote inactive", Value::dword("ShowRemotePage", 1), 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zarn::test::freshCaseState();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("ZARN_RM_PORT", std::to_string(unusedPort()).c_str(), 1); // no service
        // A system folder with only the pages this case looks at: the other pages would each
        // wait out the resource manager's client, which finds no service here.
        const std::filesystem::path pages = zarn::test::testRoot() / "system";
        std::filesystem::create_directories(pages);
        for (const char* page : {"libQxOptionsRemote.so", "libQxOptionsDiag.so"})
            std::filesystem::create_symlink(zarn::test::libDir() / page, pages / page);
        setenv("ZARN_SYSTEM_DIR", pages.c_str(), 1);
        setenv("ZARN_UI_PROMPT_LOG", (zarn::test::testRoot() / "prompts.log").c_str(), 1);
        const std::string socket = (zarn::test::testRoot() / "manager.sock").string();
        setenv("ZARN_UI_AUTOMATION", socket.c_str(), 1);
        auto& registry = Registry::instance();
        ASSERT_EQ(registry.setValue(Hive::LocalMachine, kRemoteKey, c.show),
                  zarn::reg::Result::Success);
        registry.setValue(Hive::LocalMachine, kRemoteKey, Value::dword("RemoteActive", c.active));
        Responder responder;
        responder.aimDiscovery();
        // The manager's single-instance lock lives in this login session's object folder,
        // which a named object of ours makes sure exists.
        const auto session = zarn::named::Section::createOrOpen("remote-page-session", 16);

#ifdef ZARN_MANAGER_PRELOAD
        setenv("LD_PRELOAD", ZARN_MANAGER_PRELOAD, 1);
#endif
        zarn::test::ChildProcess manager(zarn::test::binDir() / "QuadralynxManager", {});
        unsetenv("LD_PRELOAD");
        const std::string window = zarn::test::askAutomation(
            socket, R"({"op":"wait","title":"Quadralynx Manager","ms":15000})");
        ASSERT_NE(window.find("\"ok\":true"), std::string::npos) << window;
        const std::string tabs = zarn::test::askAutomation(
            socket, R"({"op":"control","window":"Quadralynx Manager","control":1000})");
        EXPECT_EQ(tabs.find(R"("Remote Devices")") != std::string::npos, c.tabbed) << tabs;
        EXPECT_EQ(mapsLibrary(manager.pid(), "libQxOptionsRemote.so"), c.loaded);
        // A created page has refreshed once: its GETPORT call reached the responder.
        const auto log = responder.log();
        EXPECT_EQ(!log.empty() && log[0].rfind("call ", 0) == 0, c.loaded);
        if (c.loaded && c.active) {
            zarn::test::askAutomation(
                socket,
                R"({"op":"set","window":"Quadralynx Manager","control":1000,"select":"Remote Devices"})");
            zarn::test::askAutomation(socket, R"({"op":"idle"})");
            const auto shot = zarn::test::testRoot() / "remote-page.png";
            const std::string grabbed = zarn::test::askAutomation(
                socket,
                R"({"op":"grab","window":"Quadralynx Manager","path":")" + shot.string() + "\"}");
            EXPECT_NE(grabbed.find("\"ok\":true"), std::string::npos) << grabbed;
            // The page's rows came from the responder: it was asked for its identification.
            bool identified = false;
            for (const auto& line : responder.log())
                identified = identified || line == "destroy_link lid=7";
            EXPECT_TRUE(identified);
        }
        zarn::test::askAutomation(socket, R"({"op":"close","window":"Quadralynx Manager"})");
        EXPECT_EQ(manager.wait(), 0);
        unlink(socket.c_str());
    }
}

} // namespace
