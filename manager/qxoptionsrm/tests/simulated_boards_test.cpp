// The page in this process over the real service, the simulated hardware boards and the
// emulated systems: the firmware status of the erased boards and after a default image was
// written and the board powered up, and the auxiliary I/O dialog writing the board's
// connectors.
#include "manager/firmware/firmware_board.h"
#include "manager/firmware/image_files.h"
#include "manager/qxoptionsrm/aux_io_dialogs.h"
// Has to stand before the page_fixture.h include, because a macro defined after it could not
// affect that header.
#define ZARN_RM_TEST_WITH_FAKES 0
#include "manager/qxoptionsrm/tests/page_fixture.h"
#include "middle/qxrm/testsupport/simulated_systems.h"
#include "platform/ksim/tests/host_process.h"

#include <QFont>
#include <QStandardItemModel>
#include <fstream>
#include <gmock/gmock.h>

using namespace zarn::rmpage;
using namespace zarn::rmpage::test;
using zarn::test::SimulatedSystemsUnderTest;

namespace {

// Unlike the base fixture's cases, these run against a started service, so SetUp prepares the
// application, prompts and host itself instead of calling RmPageTest::SetUp, while TearDown still
// goes through the base.
class RmSimulatedBoardsTest : public RmPageTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(systems.start()); // a fresh case state first
        app();
        registerRmSettingsResources();
        prompts = std::make_shared<RecordingPrompts>();
        zarn::ui::setPromptHandler(prompts);
        host.CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 500), nullptr, 0);
        // The API is loaded only now, as the manager loads it, after the service started.
        apiModule = loadModule("QxSsm.dll");
        ASSERT_TRUE(apiModule.valid());
        api.bind(apiModule);
        auto initialize = apiModule.entry<int32_t (*)()>("QxInitialize");
        ASSERT_NE(initialize, nullptr);
        ASSERT_GT(initialize(), 0); // as the manager does before it loads its pages
    }
    // The base teardown runs while the service and the API module are still there. The module is
    // unloaded last, and the entries bound into api must not be called after that.
    void TearDown() override {
        RmPageTest::TearDown();
        systems.stop();
        apiModule.unload();
    }
    // The rebuild follows setDriversFolder so that the rows the tests read are made with that
    // folder in place.
    void openRealPage() {
        openPage({"QxRmDLL.dll", "QxSsm.dll"});
        page->setDriversFolder(zarn::firmware::driversFolderPath());
        page->rebuild();
    }
    // Matches the text of column 2 exactly and gives -1 when no row has it. Rows are looked up
    // again after a rebuild rather than remembered.
    int rowOf(const char* name) const {
        for (int r = 0; r < list()->GetItemCount(); ++r)
            if (list()->GetItemText(r, 2) == name)
                return r;
        return -1;
    }
    bool boldItalic(int r) const {
        const QFont f = list()->model()->item(r, 1)->font();
        return f.bold() && f.italic();
    }
    // Column 0 shows the handle as decimal text, which is what stoul parses here.
    uint32_t handleOf(const char* name) const {
        return uint32_t(std::stoul(list()->GetItemText(rowOf(name), 0)));
    }
    SimulatedSystemsUnderTest systems;
    zarn::sys::Module apiModule;
    AcquisitionApi api;
};

TEST_F(RmSimulatedBoardsTest, ErasedBoardsRunTheSafeImageAndADefaultImageMakesOneValid) {
    openRealPage();
    const int a = rowOf(SimulatedSystemsUnderTest::kGenerationAName);
    const int b = rowOf(SimulatedSystemsUnderTest::kGenerationBName);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    if (auto* dir = std::getenv("ZARN_RM_SCREENSHOT_DIR"))
        page->widget()->grab().save(QString(dir) + "/rm_page_simulated.png");
    for (int r : {a, b}) {
        EXPECT_EQ(list()->GetItemText(r, 1), "SAFE BOOT");
        EXPECT_TRUE(boldItalic(r));
        EXPECT_EQ(list()->GetItemData(r), 1u);
        EXPECT_EQ(page->systemList().GetItemToolTipText(r, 1),
                  "Firmware is not supported. Please update it from the Firmware page.");
    }
    // The rows that are not simulated boards, such as emulated systems, must show neither a
    // firmware state nor the warning font.
    for (int r = 0; r < list()->GetItemCount(); ++r)
        if (r != a && r != b) {
            EXPECT_EQ(list()->GetItemText(r, 1), "N/A");
            EXPECT_FALSE(boldItalic(r));
        }

    // The family's default image into slot 0 of the second board, as the Firmware page writes
    // it, then a power-up so that the board runs it and the service reads it again.
    const std::string images = zarn::firmware::driverFilePath("QxFwlUlmo.qxi");
    // The record says where in the image file the wanted firmware lies. Only the Size bytes from
    // Offset are read, not the whole file, and the version is kept for the header written later.
    const auto record = zarn::firmware::FindQxiRecord(images, 0x80000136u, 0xB);
    ASSERT_EQ(record.Result, 1);
    std::vector<uint8_t> bytes(record.Size);
    std::ifstream in(images, std::ios::binary);
    in.seekg(record.Offset);
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())));
    uint32_t held = 0;
    ASSERT_GE(api.getSystem(&held, SimulatedSystemsUnderTest::kGenerationBType, 0, 0, 0), 0);
    {
        // The inner block ends the board object's life before the system it works on is freed.
        zarn::firmware::CBaseBoard board(held, 0, zarn::firmware::FirmwarePlugin::Firmware,
                                         SimulatedSystemsUnderTest::kGenerationBType);
        // The && chain stops at the first step that fails, and statusText then reports on it. The
        // order matters: the two checksum calls enclose the image and the header, so the closing
        // call is reached only when both were written.
        ASSERT_TRUE(board.Initialize() && board.WriteChecksum(true) &&
                    board.WriteImage(uint32_t(bytes.size()), bytes.data()) &&
                    board.WriteHeader(record.Version, 0xB) && board.WriteChecksum(false))
            << board.statusText();
    }
    api.freeSystem(held);
    const auto power =
        ksim::test::runWithNamespace(zarn::test::binDir() / "zarnksim",
                                     {"ctl", "power", SimulatedSystemsUnderTest::kGenerationBName});
    ASSERT_EQ(power.exitCode, 0) << power.output;
    // The power-up alone does not refresh the page: first the API is re-initialised, then the list
    // is rebuilt, and only then is the row searched for again.
    ASSERT_GE(api.reInitialize(-1), 0);
    page->rebuild();
    const int after = rowOf(SimulatedSystemsUnderTest::kGenerationBName);
    ASSERT_GE(after, 0);
    EXPECT_EQ(list()->GetItemText(after, 1), "OK");
    EXPECT_FALSE(boldItalic(after));
    // The first board was not written, so it must still be in safe boot. This shows that the
    // update reached only the board it was meant for.
    EXPECT_EQ(list()->GetItemText(rowOf(SimulatedSystemsUnderTest::kGenerationAName), 1),
              "SAFE BOOT");
}

TEST_F(RmSimulatedBoardsTest, AuxIoDialogWritesTheBoardsConnectors) {
    openRealPage();
    const uint32_t handle = handleOf(SimulatedSystemsUnderTest::kGenerationBName);
    // Row 0 is deselected first so that the menu command acts on the wanted board's row and not on
    // an earlier selection.
    list()->SetItemState(0, 0, LVIS_SELECTED);
    list()->SetItemState(rowOf(SimulatedSystemsUnderTest::kGenerationBName), LVIS_SELECTED,
                         LVIS_SELECTED);
    // Answers in place of a popup menu, which would otherwise wait for a user.
    page->setMenuChooser([](CMenu&) { return ID_AUX_IO_CONFIGURATION; });
    bool shown = false;
    QObject scope;
    // OnSystemMenu blocks in the modal dialog, so the clicks are queued beforehand and run inside
    // the dialog's own event loop. The scope object ties the timer to this test: once it is
    // destroyed, the lambda with its references to locals can no longer fire.
    QTimer::singleShot(0, &scope, [&] {
        auto* d =
            dynamic_cast<CAuxIOConfigBase*>(CWnd::FromWidget(QApplication::activeModalWidget()));
        // With another window active, or none, shown stays false and the assertion after the menu
        // call fails.
        if (d == nullptr)
            return;
        shown = d->kind() == 3;
        static_cast<CComboBox*>(d->GetDlgItem(IDC_CLOCK_OUT_LIST))->userSelect(2);
        static_cast<CComboBox*>(d->GetDlgItem(IDC_TRIGGER_OUT_LIST))->userSelect(2);
        static_cast<CButton*>(d->GetDlgItem(IDC_TIMESTAMP_RESET))->userClick();
        static_cast<CComboBox*>(d->GetDlgItem(IDC_TIMESTAMP_RESET_LIST))->userSelect(1);
        static_cast<CComboBox*>(d->GetDlgItem(IDC_AUX_OUT_LIST))->userSelect(1);
        if (auto* path = std::getenv("ZARN_RM_SCREENSHOT_DIR"))
            d->widget()->grab().save(QString(path) + "/rm_aux_io_dialog.png");
        static_cast<CButton*>(d->GetDlgItem(IDOK))->userClick();
    });
    page->OnSystemMenu();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(prompts->asked.empty());

    // The settings are read back through the API and not from the dialog, so the checks cover what
    // reached the board. The handle comparison proves that this is the board whose row was
    // selected.
    uint32_t held = 0;
    ASSERT_GE(api.getSystem(&held, SimulatedSystemsUnderTest::kGenerationBType, 0, 0, 0), 0);
    EXPECT_EQ(held, handle);
    uint16_t clock[2] = {}, trigger[4] = {}, auxIn[2] = {}, auxOut[1] = {};
    ASSERT_GE(api.get(held, 0, QX_CLOCK_OUT, clock), 0);
    ASSERT_GE(api.get(held, 0, QX_TRIGGER_OUT, trigger), 0);
    ASSERT_GE(api.get(held, 0, QX_AUX_IN, auxIn), 0);
    ASSERT_GE(api.get(held, 0, QX_AUX_OUT, auxOut), 0);
    api.freeSystem(held);
    EXPECT_EQ(clock[0], 2);
    EXPECT_EQ(trigger[0], 1);
    EXPECT_EQ(trigger[2], 2);
    // The stored values are not simply list positions: auxIn[1] reads 8 although no list entry
    // above 2 was chosen.
    EXPECT_EQ(auxIn[0], 1);
    EXPECT_EQ(auxIn[1], 8);
    EXPECT_EQ(auxOut[0], 1);
}

TEST_F(RmSimulatedBoardsTest, WithTheServiceStoppedTheShownPageAnswersAClickAtOnce) {
    openRealPage();
    // Row 1 is the one clicked below, so at least two rows are needed.
    ASSERT_GE(list()->GetItemCount(), 2);
    page->ShowWindow(SW_SHOW);
    systems.service().stop();
    // The clock starts after the service has stopped and ends after the queued messages have run,
    // so work that the click defers counts towards the 200 ms as well. A steady clock is not
    // disturbed by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(list()->userSelect(1)); // the click, as the list reports it
    zarn::ui::ProcessPendingMessages();
    const auto answered = std::chrono::steady_clock::now() - start;
    EXPECT_LT(answered, std::chrono::milliseconds(200));
    EXPECT_EQ(list()->GetNextItem(-1, LVNI_SELECTED), 1);
}

} // namespace
