// The page inside QuadralynxManager started as a user starts it (offscreen, a process of its
// own) over the real service with the emulated systems and the simulated boards, driven
// through the program's automation socket.
#include "middle/qxrm/testsupport/simulated_systems.h"
#include "platform/sync/named.h"
#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"
#include "platform/version/version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// One request line to the program's automation socket, its answer as JSON.
QJsonObject ask(const std::string& socketPath, const std::string& request) {
    // An answer that is not a JSON object becomes an empty object, so a failed request shows up as
    // missing fields in the checks that follow.
    const std::string answer = zarn::test::askAutomation(socketPath, request);
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
}

std::string control(int id) {
    return R"({"op":"control","window":"Quadralynx Manager","control":)" + std::to_string(id) + "}";
}

// An answer without "items" gives an empty list, because a missing JSON value converts to an empty
// array.
QStringList itemsOf(const QJsonObject& answer) {
    QStringList out;
    for (const QJsonValue& v : answer.value("items").toArray())
        out << v.toString();
    return out;
}

// The environment is prepared first and the manager started after it, then every step goes through
// the socket: find the tab, select it, read the tree, select a module, read its fields, take a
// picture and close. The fatal assertions guard the steps without which the later requests would
// have no target.
TEST(InfoPageInManager, ShowsTheInstalledModulesAndTheSimulatedBoards) {
    zarn::test::SimulatedSystemsUnderTest systems;
    ASSERT_TRUE(systems.start());
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("ZARN_SYSTEM_DIR");
    // The path names a database that is not there, which is what the "Version database not found"
    // check on control 18029 relies on.
    setenv("ZARN_VERSIONDB", (zarn::test::testRoot() / "no-database.ini").c_str(), 1);
    setenv("ZARN_UI_PROMPT_LOG", (zarn::test::testRoot() / "prompts.log").c_str(), 1);
    const std::string socket = (zarn::test::testRoot() / "manager.sock").string();
    setenv("ZARN_UI_AUTOMATION", socket.c_str(), 1);
    // The manager's single-instance lock lives in this login session's object folder, which
    // a named object of ours makes sure exists.
    const auto session = zarn::named::Section::createOrOpen("info-page-session", 16);

    zarn::test::ChildProcess manager(zarn::test::binDir() / "QuadralynxManager", {});
    // The process has just been started, so the request waits up to 15 seconds for the window
    // instead of expecting it at once.
    const QJsonObject window =
        ask(socket, R"({"op":"wait","title":"Quadralynx Manager","ms":15000})");
    ASSERT_TRUE(window.value("ok").toBool());
    const QStringList tabs = itemsOf(ask(socket, control(1000)));
    // indexOf answers -1 for a missing tab, which the next check turns into a failure that lists
    // the tabs found.
    const int tab = int(tabs.indexOf("Information"));
    ASSERT_GE(tab, 0) << tabs.join(",").toStdString();
    ask(socket, R"({"op":"set","window":"Quadralynx Manager","control":1000,"select":)" +
                    std::to_string(tab) + "}");

    const QStringList tree = itemsOf(ask(socket, control(18002)));
    for (const char* expected :
         {"Quadralynx Manager", "QxOptionsInfo.dll", "High-level", "Mid-level", "QxDisp.dll",
          "QxFs.dll", "QxSsm.dll", "QxRmDLL.dll", "QxRm.exe", "Board-level", "QxUlmoWdf.dll",
          "Driver", "QxUlmoWdf.sys", "Firmware", "Hardware", "PCIe Link", "Board 1"})
        EXPECT_TRUE(tree.contains(expected)) << expected << " in " << tree.join(",").toStdString();
    EXPECT_EQ(tree.count("PCIe Link"), 1); // only the 0xA02 board is a PCIe board
    EXPECT_EQ(tree.count("AddOn Board"), 2);
    // filter matches part of an item's text, so the number in front of the board name does not
    // matter here.
    EXPECT_EQ(tree.filter(" - QxBrenthWDF00").size(), 2); // a firmware and a hardware item
    EXPECT_EQ(tree.filter(" - QxUlmoWDF00").size(), 2);

    ask(socket,
        R"({"op":"set","window":"Quadralynx Manager","control":18002,"select":"QxDisp.dll"})");
    // The selection has to be worked off before the detail fields are read, or they could still
    // show the item selected before.
    ask(socket, R"({"op":"idle"})");
    auto record = zarn::version::readVersionRecord(zarn::test::libDir() / "libQxDisp.so");
    ASSERT_TRUE(record);
    // Each 32-bit half of the version holds two 16-bit numbers, the upper one first: 0x00050003
    // and 0x00010000 give "5.03.01". The expected text comes from the built library itself, so a
    // new version number needs no change here.
    const VS_FIXEDFILEINFO f = record->fixed();
    char version[32];
    std::snprintf(version, sizeof version, "%d.%02d.%02d", f.dwFileVersionMS >> 16,
                  f.dwFileVersionMS & 0xFFFF, f.dwFileVersionLS >> 16);
    EXPECT_EQ(ask(socket, control(18006)).value("text").toString().toStdString(), version);
    EXPECT_EQ(ask(socket, control(18029)).value("text").toString(), "Version database not found");

    // With ZARN_INFO_SHOTS set the picture goes to that folder; otherwise it goes to the test's
    // own folder.
    const char* folder = std::getenv("ZARN_INFO_SHOTS");
    const fs::path shot =
        fs::path(folder ? folder : zarn::test::testRoot().c_str()) / "manager-information-tab.png";
    EXPECT_TRUE(ask(socket, R"({"op":"grab","window":"Quadralynx Manager","path":")" +
                                shot.string() + "\"}")
                    .value("ok")
                    .toBool());
    // Closing the window has to end the whole program, and with exit code 0; wait would report a
    // crash on the way out as another value.
    ask(socket, R"({"op":"close","window":"Quadralynx Manager"})");
    EXPECT_EQ(manager.wait(), 0);
    unlink(socket.c_str());
}

} // namespace
