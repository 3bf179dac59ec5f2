// The page inside the manager program as a user starts it, over the real service and its
// emulated systems: rows against the service's state records, a lock taken and lost by
// another process, and a virtual system added through the dialog. The service and the
// manager start once for the suite; every case reads what it needs from their present state.
#include "manager/qxoptionsrm/rm_rows.h"
#include "middle/qxrm/testsupport/service_under_test.h"
#include "middle/qxrmdll/qxrmdll.h"
#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kManager = "Quadralynx Manager";

// Sends one request and parses the answer. An answer that is not a JSON object yields an empty
// object, so reading ok from it gives false and reading text gives an empty string.
QJsonObject ask(const std::string& socketPath, const QJsonObject& request) {
    const std::string answer = zarn::test::askAutomation(
        socketPath, QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString());
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
}

// The list's rows, one text per row with its cells joined by tabs.
std::vector<std::vector<std::string>> splitRows(const QJsonObject& control) {
    std::vector<std::vector<std::string>> rows;
    for (const QJsonValue& item : control.value("items").toArray()) {
        std::vector<std::string> cells;
        std::stringstream in(item.toString().toStdString());
        // std::getline yields no cell after a trailing tab, so a row whose last cell is empty
        // comes out shorter. The cases therefore check for nine cells before they read column 8 in
        // a wait.
        for (std::string cell; std::getline(in, cell, '\t');)
            cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

// The running service and manager are static and shared, so what one case changes, such as an
// added virtual system, is there for the cases after it.
class ManagerRmProgram : public ::testing::Test {
protected:
    // The order matters: the service is configured before it starts, runs before the client
    // library is initialised, and all that precedes the manager. A failed assertion before the
    // manager is created leaves manager_ null, and SetUp then skips the cases.
    static void SetUpTestSuite() {
        zarn::test::freshCaseState();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("ZARN_SYSTEM_DIR");
        unsetenv("ZARN_UI_PROMPT_LOG");
        const fs::path demo = zarn::test::sourceDir() / "boards/userspace/qxdemo/config";
        ASSERT_TRUE(
            zarn::test::ServiceUnderTest::configure(demo / "Zarn_VS.xml", demo / "qxdemo.reg"));
        service_ = new zarn::test::ServiceUnderTest;
        ASSERT_TRUE(service_->start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
        // Every client process starts its socket layer with an initialisation, as the
        // manager and the acquisition API do.
        ASSERT_GT(QxRmInitialize(), 0);
        socket_ = (zarn::test::testRoot() / "manager.sock").string();
        // Set only while the manager is created, so that child processes started later, such as
        // the lock holder, do not inherit its socket path.
        setenv("ZARN_UI_AUTOMATION", socket_.c_str(), 1);
        manager_ = new zarn::test::ChildProcess(zarn::test::binDir() / "QuadralynxManager", {});
        unsetenv("ZARN_UI_AUTOMATION");
        const QJsonObject window =
            ask(socket_, {{"op", "wait"}, {"title", kManager}, {"ms", 15000}});
        ASSERT_TRUE(window.value("ok").toBool()) << QJsonDocument(window).toJson().toStdString();
    }
    static void TearDownTestSuite() {
        if (manager_ != nullptr) {
            ask(socket_, {{"op", "close"}, {"window", kManager}});
            manager_->wait();
        }
        delete manager_;
        manager_ = nullptr;
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override {
        if (manager_ == nullptr || service_ == nullptr)
            GTEST_SKIP() << "the suite could not start";
    }
    static QJsonObject control(int id, const char* window = kManager) {
        return ask(socket_, {{"op", "control"}, {"window", window}, {"control", id}});
    }
    static std::vector<std::vector<std::string>> rows() { return splitRows(control(17001)); }
    // Fetches the rows again on each call and looks for the decimal handle text in column 0,
    // because a rebuilt list can move a system. Answers -1 when the handle is not shown.
    static int rowOf(const std::string& handle) {
        const auto all = rows();
        for (size_t r = 0; r < all.size(); ++r)
            if (!all[r].empty() && all[r][0] == handle)
                return int(r);
        return -1;
    }
    // Waits until `done` holds for the rows, up to `limit`; answers how long it took.
    template <typename Done>
    static std::chrono::milliseconds waitForRows(Done done, std::chrono::milliseconds limit) {
        // Running out of time is no failure here: the function then returns at least the limit,
        // and the caller has to check the rows or the duration afterwards.
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < limit) {
            if (done(rows()))
                break;
            std::this_thread::sleep_for(50ms);
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }
    static void screenshot(const char* window, const char* name) {
        if (const char* dir = std::getenv("ZARN_RM_SCREENSHOT_DIR"))
            ask(socket_, {{"op", "grab"},
                          {"window", window},
                          {"path", QString::fromStdString((fs::path(dir) / name).string())}});
    }

    static inline zarn::test::ServiceUnderTest* service_ = nullptr;
    static inline zarn::test::ChildProcess* manager_ = nullptr;
    static inline std::string socket_;
};

// Builds the expected rows from the service's records with the page's own acceptsSystem and
// memoryText, so the case checks that the program shows the right records in the right columns and
// not those rules themselves.
TEST_F(ManagerRmProgram, RowsMatchTheServiceStateRecordsColumnByColumn) {
    std::vector<std::vector<std::string>> expected;
    const int32_t n = QxRmGetNumberOfSystems();
    ASSERT_GE(n, 4);
    for (int16_t i = 1; i <= n; ++i) {
        QXSYSTEMSTATE s{};
        s.Size = sizeof s;
        ASSERT_GE(QxRmGetSystemStateByIndex(i, &s), 0);
        if (!zarn::rmpage::acceptsSystem(s))
            continue;
        expected.push_back({std::to_string(s.LookupHandle), "N/A", s.BoardName,
                            std::string(s.SerialNumber[0]), std::to_string(s.BoardCount),
                            std::to_string(s.ChannelCount), std::to_string(s.SampleBits),
                            zarn::rmpage::memoryText(s.MaxMemory),
                            s.State == 0 ? "Inactive" : "Active"});
    }
    std::vector<std::vector<std::string>> shown;
    waitForRows(
        [&](const auto& r) {
            shown = r;
            return r == expected;
        },
        3s);
    EXPECT_EQ(shown, expected) << control(17011).value("text").toString().toStdString();
}

TEST_F(ManagerRmProgram, ALockOfAnotherProcessShowsActiveWithItsOwnerUntilTheProcessEnds) {
    zarn::test::ChildProcess holder(QXSSM_CLIENT, {"hold"});
    ASSERT_TRUE(holder.readLine());
    const auto got = holder.readLine();
    ASSERT_TRUE(got);
    ASSERT_EQ(got->rfind("get ", 0), 0u) << *got;
    // The line starts with get and a number that must not be negative, and ends with the handle:
    // get 1 262145 would give 1 and the text 262145, ready to compare with column 0.
    const std::string handle = got->substr(got->rfind(' ') + 1);
    ASSERT_GE(std::stoi(got->substr(4)), 0) << *got;
    const auto activeAfter = waitForRows(
        [&](const auto& r) {
            const int row = rowOf(handle);
            return row >= 0 && r[size_t(row)].size() == 9 && r[size_t(row)][8] == "Active";
        },
        4s);
    // The wait may last 4 s but the limit here is 2500 ms, so a run into the timeout fails as
    // well.
    EXPECT_LT(activeAfter, 2500ms) << "Active within a tick";
    const int row = rowOf(handle);
    ASSERT_GE(row, 0);
    ask(socket_, {{"op", "set"}, {"window", kManager}, {"control", 17001}, {"select", row}});
    const std::string owner = control(17006).value("text").toString().toStdString();
    EXPECT_NE(owner.find("Owner: "), std::string::npos) << owner;
    EXPECT_NE(owner.find("Process ID:  " + std::to_string(holder.pid())), std::string::npos)
        << owner;
    screenshot(kManager, "rm_page_active.png");

    // SIGKILL gives the holder no chance to free the system, so the change back to Inactive must
    // come from the service noticing that the process is gone.
    holder.kill(SIGKILL);
    holder.wait();
    waitForRows(
        [&](const auto& r) {
            const int at = rowOf(handle);
            return at >= 0 && r[size_t(at)].size() == 9 && r[size_t(at)][8] == "Inactive";
        },
        4s);
    const auto after = rows();
    ASSERT_GE(rowOf(handle), 0);
    EXPECT_EQ(after[size_t(rowOf(handle))][8], "Inactive");
}

TEST_F(ManagerRmProgram, AFourteenBitVirtualSystemAppearsWithoutARestart) {
    // Counts 14-bit rows that also have 8 channels, whereas total14 counts 14-bit rows with any
    // channel count. With one 14-bit row before, two matching rows are expected after, so the
    // older one must have 8 channels too.
    const auto fourteenBit = [](const auto& r) {
        int n = 0;
        for (const auto& cells : r)
            n += cells.size() == 9 && cells[6] == "14" && cells[5] == "8" ? 1 : 0;
        return n;
    };
    const auto before = rows();
    int total14 = 0;
    for (const auto& cells : before)
        total14 += cells.size() == 9 && cells[6] == "14" ? 1 : 0;

    // The button runs the dialog modally: its click answers only once the dialog closed.
    std::thread clicker([] {
        ask(socket_, {{"op", "click"}, {"window", kManager}, {"control", 17012}});
    });
    // Asked from this thread while the clicker still waits for its own answer, since the dialog
    // has to be operated before that click can return.
    const QJsonObject dialog =
        ask(socket_, {{"op", "wait"}, {"title", "Create Virtual System"}, {"ms", 5000}});
    EXPECT_TRUE(dialog.value("ok").toBool());
    ask(socket_, {{"op", "click"}, {"window", "Create Virtual System"}, {"control", 17017}});
    screenshot("Create Virtual System", "rm_virtual_system_dialog.png");
    ask(socket_, {{"op", "click"}, {"window", "Create Virtual System"}, {"control", 1}});
    // Returns once the dialog has closed, so the configuration file is read only afterwards.
    clicker.join();

    const fs::path file = fs::path(std::getenv("ZarnDir")) / "Zarn_VS.xml";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The new entry's number is one more than the count of 14-bit systems shown before: with one
    // of them, the text looked for ends in QxDemo14-2.
    EXPECT_NE(text.str().find("<QxDemo14-" + std::to_string(total14 + 1)), std::string::npos);
    std::vector<std::vector<std::string>> after;
    waitForRows(
        [&](const auto& r) {
            after = r;
            return fourteenBit(r) == total14 + 1;
        },
        5s);
    EXPECT_EQ(fourteenBit(after), total14 + 1) << "every 14-bit system now has 8 channels";
    EXPECT_EQ(after.size(), before.size() + 1);
    screenshot(kManager, "rm_page.png");
}

} // namespace
