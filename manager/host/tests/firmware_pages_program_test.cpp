// The three firmware tabs of the manager as a user starts it, over the real service, the
// emulated systems and the simulated boards, which start erased. On "Firmware" the
// generation-B board is brought up to its family's default image; after the power cycle its
// versions agree and the Resource Manager tab calls its firmware "OK". On "oMniva" a library
// image goes into slot 1 of the generation-A board: the flash holds its bytes, the service
// reports it, and "Diagnostics" shows the record of the change. On "Boot Firmware" that board
// is told to boot image 1, runs it after a power cycle, and falls back to the safe image once
// the slot's marker is gone. The user's answers are scripted: Yes to each "continue?", No to
// each shutdown question, and the computer is never asked to power off.
#include "manager/firmware/image_files.h"
#include "manager/testsupport/board_access.h"
#include "middle/qxrm/testsupport/simulated_systems.h"
#include "middle/qxrmdll/qxrmdll.h"
#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace boardtest;
using testing::Contains;
using testing::HasSubstr;
namespace fs = std::filesystem;
using zarn::test::SimulatedSystemsUnderTest;

namespace {

constexpr const char* kManager = "Quadralynx Manager";
constexpr uint32_t kTypeA = SimulatedSystemsUnderTest::kGenerationAType;
constexpr uint32_t kTypeB = SimulatedSystemsUnderTest::kGenerationBType;
constexpr const char* kNameA = SimulatedSystemsUnderTest::kGenerationAName;
constexpr const char* kNameB = SimulatedSystemsUnderTest::kGenerationBName;
constexpr int32_t kNextBootImage = 82;
constexpr int32_t kSafeBoot = -1;

// Control ids of the tabs.
constexpr int kTabs = 1000;
constexpr int kRmList = 17001;
constexpr int kDiagEvents = 21000, kDiagMessage = 21002, kDiagRefresh = 21003;
constexpr int kBootSystems = 1006, kBootImage1 = 1001, kBootActivate = 1004, kBootCurrent = 1003,
              kBootStatus = 1005;
constexpr int kExpertSystems = 3009, kExpertImages = 3000, kExpertAdd1 = 3005, kExpertBox1 = 3003,
              kExpertVersion1 = 3007, kExpertWrite = 3010;
constexpr int kFirmwareRows = 4023, kFirmwareStatus = 4011, kFirmwareUpdate = 4010;

// The texts the user reads.
constexpr const char* kRepairText = "Update your firmware to repair a corrupt boot image";
constexpr const char* kUpdateQuestion =
    "This task may take some time to complete. Do you wish to continue?";
constexpr const char* kPowerDownQuestion =
    "Firmware changes will not take effect until the computer is powered down and started "
    "again (note: simply rebooting is not sufficient). Would you like to shut down the computer "
    "now?";
constexpr const char* kWriteQuestion =
    "This task may take some time to complete and the computer may need to be shut down and "
    "restarted at the end. Do you wish to continue?";
constexpr const char* kActivateQuestion =
    "Firmware changes will not take effect until the computer is powered down and restarted. "
    "Would you like to shut down the computer now?";
constexpr const char* kSafeBootText =
    "Could not set requested image, so hardware was started with the Safe Boot image.";

uint32_t versionWord(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 27 | b << 18 | c << 10 | d;
}

// The cells of a list control's rows, split at the tabs that join them.
std::vector<std::vector<std::string>> rowsOf(const QJsonObject& control) {
    std::vector<std::vector<std::string>> rows;
    for (const QJsonValue& item : control.value("items").toArray()) {
        std::vector<std::string> cells;
        std::stringstream in(item.toString().toStdString());
        for (std::string cell; std::getline(in, cell, '\t');)
            cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

std::vector<std::string> itemsOf(const QJsonObject& control) {
    std::vector<std::string> items;
    for (const QJsonValue& item : control.value("items").toArray())
        items.push_back(item.toString().toStdString());
    return items;
}

// The state record the service gives the system of `boardType`.
QXSYSTEMSTATE serviceState(uint32_t boardType) {
    const int32_t n = QxRmGetNumberOfSystems();
    for (int16_t i = 1; i <= n; ++i) {
        QXSYSTEMSTATE s{};
        s.Size = sizeof s;
        if (QxRmGetSystemStateByIndex(i, &s) >= 0 && s.BoardType == boardType)
            return s;
    }
    return {};
}

uint32_t firmwareWord(const QXSYSTEMSTATE& s, int word) {
    uint32_t value = 0;
    std::memcpy(&value, s.FirmwareInfo + 4 * word, sizeof value);
    return value;
}

// The manager program, started as a user starts it, with its prompts answered from a script.
class ManagerUnderTest {
public:
    ManagerUnderTest(const std::string& name, const std::vector<std::string>& answers) {
        const fs::path root = zarn::test::testRoot();
        log_ = root / (name + "-prompts.log");
        const fs::path answerFile = root / (name + "-answers.jsonl");
        std::ofstream out(answerFile);
        for (const std::string& answer : answers)
            out << R"({"kind":"message","answer":")" << answer << "\"}\n";
        out.close();
        socket_ = (root / (name + ".sock")).string();
        setenv("ZARN_UI_PROMPT_LOG", log_.c_str(), 1);
        setenv("ZARN_UI_PROMPT_ANSWERS", answerFile.c_str(), 1);
        setenv("ZARN_UI_AUTOMATION", socket_.c_str(), 1);
        process_ = std::make_unique<zarn::test::ChildProcess>(
            zarn::test::binDir() / "QuadralynxManager", std::vector<std::string>{});
        unsetenv("ZARN_UI_AUTOMATION");
        started_ = ask({{"op", "wait"}, {"title", kManager}, {"ms", 15000}}).value("ok").toBool();
    }
    ~ManagerUnderTest() { close(); }

    bool started() const { return started_; }
    int close() {
        if (!process_)
            return -1;
        ask({{"op", "close"}, {"window", kManager}});
        const int code = process_->wait();
        process_.reset();
        fs::remove(socket_);
        return code;
    }

    QJsonObject ask(const QJsonObject& request) const {
        const std::string answer = zarn::test::askAutomation(
            socket_, QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString());
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    }
    QJsonObject control(int id) const {
        return ask({{"op", "control"}, {"window", kManager}, {"control", id}});
    }
    std::string text(int id) const { return control(id).value("text").toString().toStdString(); }
    bool enabled(int id) const { return control(id).value("enabled").toBool(); }
    bool select(int id, const QJsonValue& item) const {
        const bool ok =
            ask({{"op", "set"}, {"window", kManager}, {"control", id}, {"select", item}})
                .value("ok")
                .toBool();
        ask({{"op", "idle"}});
        return ok;
    }
    bool click(int id) const {
        const bool ok =
            ask({{"op", "click"}, {"window", kManager}, {"control", id}}).value("ok").toBool();
        ask({{"op", "idle"}});
        return ok;
    }
    bool showTab(const char* title) const { return select(kTabs, title); }
    // Chooses the line of a system list that names the board `name`. A page turns its list off
    // while a status tick finds a system in use, a write run's own included, and back on at the
    // first tick that finds all free.
    bool selectBoard(int id, const char* name) const {
        const std::vector<std::string> items = itemsOf(control(id));
        const std::string suffix = std::string("(") + name + ")";
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].size() >= suffix.size() &&
                items[i].compare(items[i].size() - suffix.size(), suffix.size(), suffix) == 0)
                return select(id, int(i));
        return false;
    }
    void screenshot(const char* name) const {
        if (const char* folder = std::getenv("ZARN_FIRMWARE_PAGES_SHOTS"))
            ask({{"op", "grab"},
                 {"window", kManager},
                 {"path", QString::fromStdString((fs::path(folder) / name).string())}});
    }
    // The texts of the message boxes asked so far, and whether a shutdown was requested.
    std::vector<std::string> questions() const { return promptField("message"); }
    bool shutdownRequested() const { return !promptField("shutdown").empty(); }

private:
    std::vector<std::string> promptField(const char* kind) const {
        std::vector<std::string> texts;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            const QJsonObject entry =
                QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (entry.value("kind").toString() == kind)
                texts.push_back(entry.value("text").toString().toStdString());
        }
        return texts;
    }

    fs::path log_;
    std::string socket_;
    std::unique_ptr<zarn::test::ChildProcess> process_;
    bool started_ = false;
};

// Waits up to `limit` for `done`.
template <typename Done> bool eventually(Done done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Powers the board off and on and has the service enumerate again, as after a restart.
::testing::AssertionResult restartBoard(const char* name) {
    std::string output;
    if (powerCycleBoard(name, &output) != 0)
        return ::testing::AssertionFailure() << output;
    if (api.reInitialize(-1) <= 0)
        return ::testing::AssertionFailure() << "re-enumeration failed";
    return ::testing::AssertionSuccess();
}

TEST(FirmwarePagesInManager, UpdateWriteAndBootChoiceReachTheBoards) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "flash writes of the simulated boards are too slow under the sanitizers";
#endif
    SimulatedSystemsUnderTest systems;
    ASSERT_TRUE(systems.start());
    ASSERT_TRUE(api.load()) << api.module.error();
    ASSERT_GT(api.initialize(), 0);
    if (std::getenv("DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("ZARN_SYSTEM_DIR");

    // ---- First start: the generation-B board's default image.
    {
        ManagerUnderTest manager("update", {"Yes", "No"});
        ASSERT_TRUE(manager.started());
        const std::vector<std::string> tabs = itemsOf(manager.control(kTabs));
        for (const char* tab : {"Boot Firmware", "oMniva", "Firmware"})
            EXPECT_THAT(tabs, Contains(tab));

        ASSERT_TRUE(manager.showTab("Firmware"));
        const auto rows = rowsOf(manager.control(kFirmwareRows));
        ASSERT_EQ(rows.size(), 1u); // only the generation-B board is of an updatable type
        ASSERT_EQ(rows[0].size(), 4u);
        EXPECT_EQ(rows[0][1], kNameB);
        EXPECT_EQ(rows[0][2], "00.00.00.00"); // erased
        EXPECT_EQ(rows[0][3], " 2.04.00.001");
        EXPECT_EQ(manager.text(kFirmwareStatus), kRepairText);
        EXPECT_TRUE(manager.enabled(kFirmwareUpdate));
        manager.screenshot("firmware-before.png");

        ASSERT_TRUE(manager.click(kFirmwareUpdate));
        EXPECT_THAT(manager.questions(), testing::ElementsAre(kUpdateQuestion, kPowerDownQuestion));
        EXPECT_FALSE(manager.shutdownRequested());
        EXPECT_EQ(parameter(kTypeB, kNextBootImage), 0);
        EXPECT_EQ(manager.close(), 0);
    }
    ASSERT_TRUE(restartBoard(kNameB));

    // ---- Second start: the update is in force; a library image for the generation-A board.
    const std::vector<zarn::firmware::ImageLibraryEntry> library = [] {
        zarn::firmware::FwlHeader header{};
        std::vector<zarn::firmware::ImageLibraryEntry> entries;
        zarn::firmware::ReadLibraryEntries(zarn::firmware::driverFilePath("QxFwlFendra.fwl"),
                                           header, entries);
        return entries;
    }();
    ASSERT_EQ(library.size(), 3u);
    const zarn::firmware::ImageLibraryEntry& chosen = library[1];
    ASSERT_EQ(chosen.name(), "Peak Detect");
    {
        ManagerUnderTest manager("write", {"Yes", "No"});
        ASSERT_TRUE(manager.started());
        ASSERT_TRUE(manager.showTab("Firmware"));
        const auto rows = rowsOf(manager.control(kFirmwareRows));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][2], " 2.04.00.001");
        EXPECT_EQ(rows[0][3], " 2.04.00.001");
        manager.screenshot("firmware-after.png");

        ASSERT_TRUE(manager.showTab("Resource Manager"));
        std::string status;
        EXPECT_TRUE(eventually([&] {
            for (const auto& row : rowsOf(manager.control(kRmList)))
                if (row.size() > 2 && row[2] == kNameB)
                    status = row[1];
            return status == "OK";
        })) << status;

        ASSERT_TRUE(manager.showTab("oMniva"));
        ASSERT_TRUE(eventually([&] { return manager.selectBoard(kExpertSystems, kNameA); }));
        const std::vector<std::string> images = itemsOf(manager.control(kExpertImages));
        ASSERT_THAT(images, Contains(chosen.name()));
        ASSERT_TRUE(manager.select(kExpertImages, QString::fromStdString(chosen.name())));
        ASSERT_TRUE(manager.click(kExpertAdd1));
        EXPECT_EQ(manager.text(kExpertBox1), chosen.name());
        EXPECT_EQ(manager.text(kExpertVersion1), "2.1.0.3");
        manager.screenshot("omniva-chosen.png");
        ASSERT_TRUE(manager.click(kExpertWrite));
        EXPECT_THAT(manager.questions(), testing::ElementsAre(kWriteQuestion));
        // The run put the system back together and the page shows what the slot holds now.
        EXPECT_EQ(manager.text(kExpertBox1), chosen.name());
        EXPECT_EQ(manager.text(kExpertVersion1), "2.1.0.3");
        EXPECT_FALSE(manager.enabled(kExpertWrite));
        manager.screenshot("omniva-written.png");

        ASSERT_TRUE(manager.showTab("Diagnostics"));
        ASSERT_TRUE(manager.click(kDiagRefresh));
        const auto events = rowsOf(manager.control(kDiagEvents));
        int row = -1;
        for (size_t r = 0; r < events.size() && row < 0; ++r)
            if (events[r].size() > 3 && events[r][3] == "QuadralynxManager")
                row = int(r);
        ASSERT_GE(row, 0) << "no record of the manager";
        ASSERT_TRUE(manager.select(kDiagEvents, row));
        EXPECT_THAT(manager.text(kDiagMessage), HasSubstr("Expert firmware changed."));
        manager.screenshot("diagnostics.png");

        // The boot page was told of the new images by the run.
        ASSERT_TRUE(manager.showTab("Boot Firmware"));
        ASSERT_TRUE(eventually([&] { return manager.selectBoard(kBootSystems, kNameA); }));
        EXPECT_EQ(manager.text(kBootImage1), "Image 1 (Peak Detect)");
        ASSERT_TRUE(manager.click(kBootImage1));
        ASSERT_TRUE(manager.click(kBootActivate));
        EXPECT_THAT(manager.questions(), testing::ElementsAre(kWriteQuestion, kActivateQuestion));
        EXPECT_FALSE(manager.shutdownRequested());
        manager.screenshot("boot-activated.png");
        EXPECT_EQ(manager.close(), 0);
    }

    // The flash holds the entry's bytes in slot 1, and the service reports the slot.
    const FlashLayout layout = flashLayout(kTypeA);
    ASSERT_NE(layout.words[3], 0u);
    {
        std::vector<uint8_t> expected(chosen.size()), written(chosen.size());
        std::ifstream file(zarn::firmware::driverFilePath("QxFwlFendra.fwl"), std::ios::binary);
        file.seekg(chosen.offset());
        ASSERT_TRUE(
            file.read(reinterpret_cast<char*>(expected.data()), std::streamsize(expected.size())));
        LentSystem lent(kTypeA);
        ASSERT_TRUE(lent.ok());
        ASSERT_GE(flashRead(lent.handle(), layout.image(1), written), 0);
        EXPECT_TRUE(written == expected) << "slot 1 does not hold the image's bytes";
    }
    const QXSYSTEMSTATE stateA = serviceState(kTypeA);
    EXPECT_EQ(firmwareWord(stateA, 20), versionWord(2, 1, 0, 3));
    EXPECT_EQ(firmwareWord(stateA, 4), chosen.optionMask());
    EXPECT_NE(stateA.ImageSignatureValid[1], 0);
    EXPECT_EQ(parameter(kTypeA, kNextBootImage), 1);

    // ---- Third start, after a power cycle: the board runs image 1.
    ASSERT_TRUE(restartBoard(kNameA));
    EXPECT_EQ(parameter(kTypeA, kParamCurrentBootImage), 1);
    {
        ManagerUnderTest manager("booted", {});
        ASSERT_TRUE(manager.started());
        ASSERT_TRUE(manager.showTab("Boot Firmware"));
        ASSERT_TRUE(eventually([&] { return manager.selectBoard(kBootSystems, kNameA); }));
        EXPECT_EQ(manager.text(kBootCurrent), "Image 1");
        EXPECT_EQ(manager.close(), 0);
    }

    // ---- Fourth start: slot 1's marker cleared, the next power-up falls back to Safe Boot.
    {
        LentSystem lent(kTypeA);
        ASSERT_TRUE(lent.ok());
        ASSERT_GE(flashWrite(lent.handle(), layout.marker(1), wordsOf({0})), 0);
    }
    ASSERT_TRUE(restartBoard(kNameA));
    EXPECT_EQ(parameter(kTypeA, kParamCurrentBootImage), kSafeBoot);
    {
        ManagerUnderTest manager("safe", {});
        ASSERT_TRUE(manager.started());
        ASSERT_TRUE(manager.showTab("Boot Firmware"));
        ASSERT_TRUE(eventually([&] { return manager.selectBoard(kBootSystems, kNameA); }));
        EXPECT_EQ(manager.text(kBootCurrent), "Safe Boot");
        EXPECT_EQ(manager.text(kBootStatus), kSafeBootText);
        manager.screenshot("boot-safe.png");
        EXPECT_EQ(manager.close(), 0);
    }
    api = AcquisitionApi{};
}

} // namespace
