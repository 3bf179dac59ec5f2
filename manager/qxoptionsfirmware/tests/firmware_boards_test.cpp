// The Firmware page over the real service, the acquisition API, the simulated boards and the
// generated firmware files: the erased generation-B board is listed for a repair with its
// family's default image, the update writes that image and, once the board is powered up
// again, the page and the Resource Manager page's firmware check both find it up to date; a
// system that another process holds turns the page off for as long as it is held.
#include "manager/firmware/image_files.h"
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsfirmware/firmware_page.h"
#include "manager/qxoptionsfirmware/firmware_resources.h"
#include "manager/qxoptionsfirmware/tests/hooked_prompts.h"
#include "manager/qxoptionsrm/firmware_status.h"
#include "manager/qxoptionsrm/rm_rows.h"
#include "manager/testsupport/board_access.h"
#include "manager/testsupport/page_test_support.h"
#include "middle/qxrm/testsupport/simulated_systems.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "standins/qxssm/qxssm.h"

#include <QApplication>
#include <QPixmap>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

using testing::ElementsAre;
using zarn::firmware::FormatFirmwareVersion;
using zarn::test::SimulatedSystemsUnderTest;

namespace {

const std::string kShutdownQuestion =
    "Firmware changes will not take effect until the computer is powered down and started "
    "again (note: simply rebooting is not sufficient). Would you like to shut down the computer "
    "now?";

using boardtest::api;

// The family table of the acquisition API, which the firmware check asks as well.
QxGetFwlQxiInfoFn* familyTable() {
    return api.module.entry<QxGetFwlQxiInfoFn*>("QxGetFwlQxiInfo");
}

class FirmwareBoardsTest : public ::testing::Test {
protected:
    // One service over the boards for the suite.
    static void SetUpTestSuite() {
        systems = std::make_unique<SimulatedSystemsUnderTest>();
        started = systems->start();
        if (started && (!api.load() || familyTable() == nullptr))
            started = ::testing::AssertionFailure() << api.module.error();
        if (started && api.initialize() <= 0)
            started = ::testing::AssertionFailure() << "no systems";
    }
    static void TearDownTestSuite() {
        api = boardtest::AcquisitionApi{};
        systems.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(started);
        pagetest::app("manager_firmware_page_boards_tests");
        registerFirmwarePageResources(ZARN_THIS_MODULE());
        prompts = std::make_shared<fwpagetest::HookedPrompts>();
        zarn::ui::setPromptHandler(prompts);
        host.CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 420), nullptr, 0);
    }
    void TearDown() override {
        page.reset();
        zarn::ui::setPromptHandler(nullptr);
    }
    void openPage() {
        page = std::make_unique<CFirmwarePage>();
        page->setResourceModule(ZARN_THIS_MODULE());
        ASSERT_TRUE(page->Create(IDD_FIRMWARE_PAGE, &host));
        page->MoveWindow(CRect(0, 0, 620, 400)); // as the host places it in its tab area
    }
    CListCtrl* list() const { return static_cast<CListCtrl*>(page->GetDlgItem(IDC_FIRMWARE_LIST)); }
    bool enabled(UINT id) const { return page->GetDlgItem(int(id))->IsWindowEnabled(); }
    std::string status() const { return page->GetDlgItemText(IDC_FIRMWARE_STATUS); }
    static std::string text(UINT id) { return LoadStringResource(id, ZARN_THIS_MODULE()); }
    // The Resource Manager page's "FW Status" of the generation-B board.
    static std::string resourceManagerStatus() {
        const zarn::sys::Module client = zarn::sys::Module::load("QxRmDLL.dll");
        const auto count = client.entry<int32_t (*)()>("QxRmGetNumberOfSystems");
        const auto byIndex =
            client.entry<int32_t (*)(int16_t, QXSYSTEMSTATE*)>("QxRmGetSystemStateByIndex");
        if (count == nullptr || byIndex == nullptr)
            return "no client";
        zarn::rmpage::FirmwareQueries queries;
        queries.fwlQxiInfo = familyTable();
        queries.optionText = api.getOptionText;
        for (int16_t i = 1; i <= count(); ++i) {
            QXSYSTEMSTATE state{};
            state.Size = sizeof state;
            if (byIndex(i, &state) < 0 ||
                std::string(state.BoardName) != SimulatedSystemsUnderTest::kGenerationBName)
                continue;
            const auto row = zarn::rmpage::rowFromState(state, uint32_t(::getpid()));
            return zarn::rmpage::firmwareResultText(
                zarn::rmpage::checkFirmware(row, queries, zarn::firmware::driversFolderPath()));
        }
        return "not listed";
    }

    static inline std::unique_ptr<SimulatedSystemsUnderTest> systems;
    static inline ::testing::AssertionResult started = ::testing::AssertionFailure();
    CWnd host;
    std::shared_ptr<fwpagetest::HookedPrompts> prompts;
    std::unique_ptr<CFirmwarePage> page;
};

TEST_F(FirmwareBoardsTest, ErasedBoardGetsItsDefaultImageAndAgreesAfterAPowerCycle) {
    const auto defaultImage = zarn::firmware::FindQxiRecord(
        zarn::firmware::driverFilePath("QxFwlUlmo.qxi"), 0x80000136u, 0xB);
    ASSERT_EQ(defaultImage.Result, 1);
    const std::string recommended = FormatFirmwareVersion(defaultImage.Version);

    // The board came up erased: it runs the safe image, so it has no current slot, and the
    // default image is what repairs it. The generation-A board and the emulated systems are
    // of other types.
    openPage();
    const std::string handle =
        std::to_string(page->rows().empty() ? 0 : page->rows()[0].lookupHandle);
    EXPECT_THAT(list()->items(), ElementsAre(QString::fromStdString(
                                     handle + "\tQxUlmoWDF00\t00.00.00.00\t" + recommended)));
    EXPECT_EQ(status(), text(IDS_REPAIR_BOOT_IMAGE));
    EXPECT_TRUE(enabled(IDC_UPDATE_FIRMWARE));
    ASSERT_EQ(page->rows().size(), 1u);
    EXPECT_TRUE(page->rows()[0].unknownSlot);
    EXPECT_EQ(page->rows()[0].bootSlot, 0u);
    EXPECT_EQ(page->rows()[0].imageSize, defaultImage.Size);
    EXPECT_EQ(resourceManagerStatus(), "SAFE BOOT");
    if (const char* folder = std::getenv("ZARN_FIRMWARE_SHOTS"))
        page->widget()->grab().save(QString(folder) + "/firmware-page-erased-board.png");

#if defined(__SANITIZE_ADDRESS__)
    // Every header and marker write reprograms a 512 KiB erase block of the simulated chip,
    // which takes most of a minute in the sanitized kernel host; the page's run of the
    // progress dialog runs sanitized over the flash fake.
    GTEST_SKIP() << "flash writes of the simulated boards are too slow under the sanitizers";
#endif
    CWinApp winApp("manager_firmware_page_boards_tests");
    winApp.m_pMainWnd = &host;
    std::vector<std::string> lines;
    prompts->answers = {"Yes", "No"}; // run it; do not power off now
    prompts->onMessage = [&](const std::string& asked) {
        if (asked != kShutdownQuestion)
            return;
        auto* dialog = dynamic_cast<zarn::firmware::CFpgaProgressDlg*>(
            CWnd::FromWidget(QApplication::activeModalWidget()));
        if (dialog == nullptr)
            return;
        lines = dialog->lines();
        if (const char* folder = std::getenv("ZARN_FIRMWARE_SHOTS"))
            dialog->widget()->grab().save(QString(folder) + "/firmware-progress-board.png");
    };
    ASSERT_TRUE(static_cast<CControl*>(page->GetDlgItem(IDC_UPDATE_FIRMWARE))->userClick());
    prompts->onMessage = nullptr;
    winApp.m_pMainWnd = nullptr;
    EXPECT_THAT(prompts->messages, ElementsAre(text(IDS_TAKES_TIME), kShutdownQuestion));
    EXPECT_THAT(prompts->shutdowns, testing::IsEmpty());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "All firmware images written successfully");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Success: image 0 (QxFwlUlmo.qxi) written to firmware"),
              lines.end());

    // Powered down and up again, the board runs its new default image; a page opened anew
    // finds nothing left to recommend, and so does the Resource Manager page's check.
    std::string output;
    ASSERT_EQ(boardtest::powerCycleBoard(SimulatedSystemsUnderTest::kGenerationBName, &output), 0)
        << output;
    ASSERT_GT(api.reInitialize(-1), 0);
    page.reset();
    openPage();
    EXPECT_THAT(list()->items(),
                ElementsAre(QString::fromStdString(handle + "\tQxUlmoWDF00\t" + recommended + "\t" +
                                                   recommended)));
    EXPECT_EQ(status(), "");
    EXPECT_TRUE(page->sameVersion());
    EXPECT_EQ(resourceManagerStatus(), "OK");
}

TEST_F(FirmwareBoardsTest, SystemHeldByAnotherProcessTurnsThePageOffUntilFreed) {
    openPage();
    ASSERT_EQ(page->rows().size(), 1u);
    const std::string before = status();
    ASSERT_TRUE(enabled(IDC_FIRMWARE_LIST));

    // Another program holds the first system (an emulated one) until told to free it.
    zarn::test::ChildProcess holder(ZARN_HOLDER_PATH, {"1"});
    ASSERT_TRUE(holder.waitForLine("held"));
    page->SendMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0, 0); // one tick
    EXPECT_EQ(status(), text(IDS_SYSTEMS_ACTIVE));
    EXPECT_FALSE(enabled(IDC_FIRMWARE_LIST));
    EXPECT_FALSE(enabled(IDC_UPDATE_FIRMWARE));

    holder.closeInput();
    ASSERT_TRUE(holder.waitForLine("freed"));
    page->SendMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0, 0);
    EXPECT_TRUE(enabled(IDC_FIRMWARE_LIST));
    EXPECT_TRUE(enabled(IDC_UPDATE_FIRMWARE));
    EXPECT_EQ(status(), before);
    EXPECT_EQ(page->rows().size(), 1u);
    EXPECT_EQ(holder.wait(), 0);
}

TEST_F(FirmwareBoardsTest, TheLibraryMakesThePageForTheHost) {
    zarn::sys::Module library = zarn::sys::Module::load("QxOptionsFirmware.dll");
    ASSERT_TRUE(library.valid()) << library.error();
    const auto create = library.entry<QxOptionsGetClassPointerFn>(kGetClassPointerEntry);
    const auto destroy = library.entry<QxOptionsFreeClassPointerFn>(kFreeClassPointerEntry);
    const auto name = library.entry<QxOptionsGetPageNameFn>(kGetPageNameEntry);
    ASSERT_TRUE(create && destroy && name);
    QString title;
    EXPECT_EQ(name(&title), &title);
    EXPECT_EQ(title, "Firmware");
    EXPECT_EQ(*name(&title), "Firmware");
    destroy(nullptr);

    CDialog* made = create(host.m_hWnd);
    ASSERT_NE(made, nullptr);
    auto* rows = static_cast<CListCtrl*>(made->GetDlgItem(IDC_FIRMWARE_LIST));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->GetItemCount(), 1);
    EXPECT_EQ(rows->GetItemText(0, 1), SimulatedSystemsUnderTest::kGenerationBName);
    destroy(made);
}

} // namespace
