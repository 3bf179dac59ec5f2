// The Boot Firmware page over the real service, the acquisition API and the simulated
// boards: the image chosen on the page is the one the board runs after a power cycle, a slot
// whose marker was cleared makes the board fall back to the Safe Boot image, and a system
// that another process holds turns the page off until it is freed.
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsbootfw/bootfw_page.h"
#include "manager/testsupport/board_access.h"
#include "manager/testsupport/page_test_support.h"
#include "middle/qxrm/testsupport/simulated_systems.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/sync/named.h"
#include "platform/system/module.h"
#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "standins/qxssm/qxssm.h"

#include <array>
#include <chrono>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using zarn::test::SimulatedSystemsUnderTest;

namespace {

// Every message box is answered No; shutdown requests are only recorded.
using Prompts = pagetest::ScriptedPrompts;
using pagetest::app;

using namespace boardtest;

class BootFwBoardsTest : public ::testing::Test {
protected:
    // One service over the boards for the fixture; the cases leave the boards bootable.
    static void SetUpTestSuite() {
        systems = std::make_unique<SimulatedSystemsUnderTest>();
        started = systems->start();
        if (started)
            started = api.load() ? ::testing::AssertionSuccess()
                                 : ::testing::AssertionFailure() << api.module.error();
        if (started && api.initialize() <= 0)
            started = ::testing::AssertionFailure() << "no systems";
    }
    static void TearDownTestSuite() {
        api = AcquisitionApi{};
        systems.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(started);
        app();
        registerBootFwResources(ZARN_THIS_MODULE());
        prompts = std::make_shared<Prompts>();
        zarn::ui::setPromptHandler(prompts);
        host.CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 600, 400), nullptr, 0);
    }
    void TearDown() override {
        page.reset();
        zarn::ui::setPromptHandler(nullptr);
    }
    void openPage() {
        page = std::make_unique<CBootFwPage>();
        page->setResourceModule(ZARN_THIS_MODULE());
        ASSERT_TRUE(page->Create(IDD_BOOTFW_PAGE, &host));
    }
    CControl* control(UINT id) const { return static_cast<CControl*>(page->GetDlgItem(id)); }
    std::string textOf(UINT id) const { return page->GetDlgItemText(int(id)); }
    bool enabled(UINT id) const { return page->GetDlgItem(int(id))->IsWindowEnabled(); }
    bool checked(UINT id) const { return page->IsDlgButtonChecked(int(id)) == BST_CHECKED; }
    std::string string(UINT id) const { return LoadStringResource(id, ZARN_THIS_MODULE()); }
    // Chooses the line of the board named `name`; false when it is not listed.
    bool selectBoard(const char* name) {
        const QStringList lines = control(IDC_SYSTEM_HANDLE)->items();
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].endsWith(QString("(%1)").arg(name)))
                return control(IDC_SYSTEM_HANDLE)->userSelect(i);
        return false;
    }
    // Power-cycles the board and has the service enumerate again.
    void powerCycle(const char* link) {
        std::string output;
        ASSERT_EQ(powerCycleBoard(link, &output), 0) << output;
        ASSERT_GT(api.reInitialize(-1), 0);
    }

    static inline std::unique_ptr<SimulatedSystemsUnderTest> systems;
    static inline ::testing::AssertionResult started = ::testing::AssertionFailure();
    CWnd host;
    std::shared_ptr<Prompts> prompts;
    std::unique_ptr<CBootFwPage> page;
};

// The first image option the board type names: its bit and its text.
std::pair<uint32_t, std::string> firstImageOption(uint32_t boardType) {
    for (uint8_t bit = 0; bit < 32; ++bit) {
        QXOPTIONTEXT option{};
        option.Size = sizeof option;
        option.Kind = 1;
        option.Bit = bit;
        if (api.getOptionText(boardType, QX_OPTION_FIRMWARE, &option) < 0)
            continue;
        uint32_t mask = 0;
        std::memcpy(&mask, reinterpret_cast<const uint8_t*>(&option) + 8, sizeof mask);
        if (std::strcmp(option.Text, "??") != 0 && (mask & (1u << bit)) != 0)
            return {1u << bit, option.Text};
    }
    return {0, {}};
}

// Makes slot `slot` hold a valid image as far as the board's start is concerned: its header
// and its valid marker (the image bytes themselves are not looked at when the board starts).
// Flash writes are slow on the simulated chips, so the per-slot header, which holds the
// marker, goes in one write.
void validateSlot(uint32_t handle, const FlashLayout& layout, uint32_t slot, uint32_t version,
                  uint32_t options) {
    if (layout.perSlot()) {
        ASSERT_GE(
            flashWrite(handle, layout.header(slot), wordsOf({options, kValidMarker, version})), 0);
        return;
    }
    std::vector<uint8_t> table(32);
    ASSERT_GE(flashRead(handle, layout.header(slot), table), 0);
    std::memcpy(table.data() + 8 * slot, &version, 4);
    std::memcpy(table.data() + 8 * slot + 4, &options, 4);
    ASSERT_GE(flashWrite(handle, layout.header(slot), table), 0);
    ASSERT_GE(flashWrite(handle, layout.marker(slot), wordsOf({kValidMarker})), 0);
}

TEST_F(BootFwBoardsTest, ActivatedImageRunsAfterAPowerCycleAndAnInvalidSlotGivesSafeBoot) {
#if defined(__SANITIZE_ADDRESS__)
    // Each flash write reprograms a whole erase unit of the simulated chip, which takes many
    // seconds in the sanitized kernel host; the page's own code runs sanitized in the other
    // cases and in the page tests.
    GTEST_SKIP() << "flash writes of the simulated boards are too slow under the sanitizers";
#endif
    constexpr uint32_t type = SimulatedSystemsUnderTest::kGenerationAType;
    constexpr const char* name = SimulatedSystemsUnderTest::kGenerationAName;
    const auto [option, optionText] = firstImageOption(type);
    ASSERT_NE(option, 0u) << "the board type names no image option";
    FlashLayout layout;
    {
        LentSystem lent(type);
        ASSERT_TRUE(lent.ok());
        ASSERT_GE(api.get(lent.handle(), 0, kParamFlashLayout, layout.words.data()), 0);
        validateSlot(lent.handle(), layout, 1, (2u << 27) | (1u << 18), option);
    }
    ASSERT_GT(api.reInitialize(-1), 0); // the service reads the slots' headers again

    openPage();
    ASSERT_TRUE(selectBoard(name)) << control(IDC_SYSTEM_HANDLE)->items().join(',').toStdString();
    // The board came up erased: no valid image in any slot, so it runs the safe image.
    EXPECT_EQ(textOf(IDC_CURRENT_FIRMWARE), "Safe Boot");
    EXPECT_EQ(textOf(IDC_IMAGE1), "Image 1 (" + optionText + ")");
    ASSERT_TRUE(enabled(IDC_IMAGE1));
    EXPECT_FALSE(enabled(IDC_IMAGE2)); // an erased slot has no option word

    ASSERT_TRUE(control(IDC_IMAGE1)->userClick());
    ASSERT_TRUE(control(IDC_ACTIVATE)->userClick());
    EXPECT_THAT(prompts->messages, ElementsAre(string(IDS_ASK_SHUTDOWN)));
    EXPECT_THAT(prompts->shutdowns, IsEmpty());
    EXPECT_EQ(parameter(type, kParamNextBootImage), 1);
    // Nothing changes before the next power-up.
    EXPECT_EQ(parameter(type, kParamCurrentBootImage), kSafeBootImage);

    powerCycle(name);
    EXPECT_EQ(parameter(type, kParamCurrentBootImage), 1);
    EXPECT_EQ(page->SendMessage(UWM_ZARN_UPDATE_FPGA_LIST, 0, 0), 0);
    ASSERT_TRUE(selectBoard(name));
    EXPECT_EQ(textOf(IDC_CURRENT_FIRMWARE), "Image 1");
    EXPECT_TRUE(checked(IDC_IMAGE1));

    {
        LentSystem lent(type);
        ASSERT_TRUE(lent.ok());
        ASSERT_GE(flashWrite(lent.handle(), layout.marker(1), wordsOf({0})), 0);
    }
    powerCycle(name);
    EXPECT_EQ(parameter(type, kParamCurrentBootImage), kSafeBootImage);
    EXPECT_EQ(page->SendMessage(UWM_ZARN_UPDATE_FPGA_LIST, 0, 0), 0);
    ASSERT_TRUE(selectBoard(name));
    EXPECT_EQ(textOf(IDC_CURRENT_FIRMWARE), "Safe Boot");
    EXPECT_EQ(textOf(IDC_BOOT_STATUS), string(IDS_SAFE_BOOT));
    for (UINT id : {IDC_IMAGE0, IDC_IMAGE1, IDC_IMAGE2}) // Image 1 was checked before
        EXPECT_FALSE(checked(id)) << id;
    EXPECT_TRUE(enabled(IDC_IMAGE0));
    if (const char* folder = std::getenv("ZARN_BOOTFW_SHOTS"))
        page->widget()->grab().save(QString(folder) + "/bootfw-safe-boot.png");
}

TEST_F(BootFwBoardsTest, SystemHeldByAnotherProcessTurnsThePageOffUntilFreed) {
    openPage();
    ASSERT_TRUE(enabled(IDC_SYSTEM_HANDLE));
    ASSERT_FALSE(page->systems().empty());

    // Another program lends the first system (an emulated one) and keeps it until told.
    zarn::test::ChildProcess holder(ZARN_HOLDER_PATH, {"1"});
    ASSERT_TRUE(holder.waitForLine("held"));

    page->SendMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0, 0);
    EXPECT_EQ(textOf(IDC_BOOT_STATUS), string(IDS_SYSTEMS_ACTIVE));
    for (UINT id : {IDC_SYSTEM_HANDLE, IDC_IMAGE0, IDC_IMAGE1, IDC_IMAGE2, IDC_ACTIVATE})
        EXPECT_FALSE(enabled(id)) << id;

    holder.closeInput();
    ASSERT_TRUE(holder.waitForLine("freed"));
    page->SendMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0, 0);
    EXPECT_NE(textOf(IDC_BOOT_STATUS), string(IDS_SYSTEMS_ACTIVE));
    EXPECT_TRUE(enabled(IDC_SYSTEM_HANDLE));
    EXPECT_TRUE(enabled(IDC_IMAGE0));
    EXPECT_EQ(holder.wait(), 0);
}

TEST_F(BootFwBoardsTest, ManagerShowsTheTabForTheBootSelectableBoards) {
    const std::string socket = (zarn::test::testRoot() / "bootfw-manager.sock").string();
    ::unlink(socket.c_str());
    setenv("ZARN_UI_AUTOMATION", socket.c_str(), 1);
    // The manager's single-instance lock lives in this login session's object folder, which a
    // named object of ours makes sure exists.
    const auto session = zarn::named::Section::createOrOpen("bootfw-page-session", 16);
    zarn::test::ChildProcess manager(zarn::test::binDir() / "QuadralynxManager", {});
    unsetenv("ZARN_UI_AUTOMATION");
    const std::string window = zarn::test::askAutomation(
        socket, R"({"op":"wait","title":"Quadralynx Manager","ms":15000})");
    ASSERT_NE(window.find("\"ok\":true"), std::string::npos) << window;
    const std::string tabs = zarn::test::askAutomation(
        socket, R"({"op":"control","window":"Quadralynx Manager","control":1000})");
    const auto items = tabs.find("\"items\":[");
    ASSERT_NE(items, std::string::npos) << tabs;
    // The tab's index among the titles.
    int index = -1, at = 0;
    for (size_t quote = tabs.find('"', items + 9); quote < tabs.find(']', items);
         quote = tabs.find('"', tabs.find('"', quote + 1) + 1), ++at)
        if (tabs.compare(quote, 15, "\"Boot Firmware\"") == 0)
            index = at;
    ASSERT_GE(index, 0) << tabs;

    zarn::test::askAutomation(
        socket, R"({"op":"set","window":"Quadralynx Manager","control":1000,"select":)" +
                    std::to_string(index) + "}");
    zarn::test::askAutomation(socket, R"({"op":"idle"})");
    const char* folder = std::getenv("ZARN_BOOTFW_SHOTS");
    const auto shot = (folder != nullptr ? std::filesystem::path(folder) : zarn::test::testRoot()) /
                      "bootfw-manager.png";
    const std::string grabbed = zarn::test::askAutomation(
        socket, R"({"op":"grab","window":"Quadralynx Manager","path":")" + shot.string() + "\"}");
    EXPECT_NE(grabbed.find("\"ok\":true"), std::string::npos) << grabbed;
    zarn::test::askAutomation(socket, R"({"op":"close","window":"Quadralynx Manager"})");
    EXPECT_EQ(manager.wait(), 0);
    ::unlink(socket.c_str());
}

} // namespace
