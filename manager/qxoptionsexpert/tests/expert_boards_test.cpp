// The oMniva page over the real service, the acquisition API and the simulated boards: a
// library image chosen for slot 1 of the generation-A board is written by the progress
// dialog, and afterwards the page, the board's flash, the service's state and the event log
// (as the Diagnostics page reads it) all show it; a system another process holds turns the
// page off for as long as it is held.
#include "manager/firmware/image_files.h"
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsdiag/diag_events.h"
#include "manager/qxoptionsexpert/expert_page.h"
#include "manager/qxoptionsexpert/tests/progress_watch.h"
#include "manager/testsupport/board_access.h"
#include "manager/testsupport/page_test_support.h"
#include "middle/qxrm/testsupport/simulated_systems.h"
#include "middle/qxrmproto/system_state.h"
#include "platform/registry/registry.h"
#include "platform/system/module.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"
#include "standins/qxssm/qxssm.h"

#include <cstring>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using testing::ElementsAre;
using testing::HasSubstr;
using zarn::test::SimulatedSystemsUnderTest;

namespace {

// The resource manager's client, bound by name as the pages bind it.
struct ResourceManagerClient {
    zarn::sys::Module module;
    int32_t (*stateByIndex)(int16_t, void*) = nullptr;
    int32_t (*systemCount)() = nullptr;

    bool load() {
        module = zarn::sys::Module::load("QxRmDLL.dll");
        stateByIndex = module.entry<int32_t (*)(int16_t, void*)>("QxRmGetSystemStateByIndex");
        systemCount = module.entry<int32_t (*)()>("QxRmGetNumberOfSystems");
        return stateByIndex && systemCount;
    }
};
ResourceManagerClient rm;

// The service's state of the system named `name`.
bool serviceState(const char* name, QXSYSTEMSTATE& out) {
    const int32_t count = rm.systemCount();
    for (int16_t i = 1; i <= count; ++i) {
        QXSYSTEMSTATE state{};
        state.Size = sizeof state;
        if (rm.stateByIndex(i, &state) >= 0 && std::strcmp(state.BoardName, name) == 0) {
            out = state;
            return true;
        }
    }
    return false;
}

uint32_t firmwareWord(const QXSYSTEMSTATE& state, int word) {
    uint32_t value = 0;
    std::memcpy(&value, state.FirmwareInfo + 4 * word, sizeof value);
    return value;
}

std::vector<uint8_t> fileBytes(const std::string& path, uint32_t offset, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    const int fd = zarn::firmware::openImageFile(path);
    if (fd < 0)
        return {};
    const ssize_t n = ::pread(fd, bytes.data(), length, off_t(offset));
    ::close(fd);
    return n == ssize_t(length) ? bytes : std::vector<uint8_t>{};
}

class ExpertBoardsTest : public ::testing::Test {
protected:
    // One service over the boards for the whole suite.
    static void SetUpTestSuite() {
        systems = std::make_unique<SimulatedSystemsUnderTest>();
        started = systems->start();
        if (started && !(boardtest::api.load() && rm.load()))
            started = ::testing::AssertionFailure()
                      << boardtest::api.module.error() << rm.module.error();
        if (started && boardtest::api.initialize() <= 0)
            started = ::testing::AssertionFailure() << "no systems";
    }
    static void TearDownTestSuite() {
        boardtest::api = boardtest::AcquisitionApi{};
        rm = ResourceManagerClient{};
        systems.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(started);
        pagetest::app("manager_expert_boards_tests");
        registerExpertResources(ZARN_THIS_MODULE());
        prompts = std::make_shared<pagetest::ScriptedPrompts>();
        zarn::ui::setPromptHandler(prompts);
        host.CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 520), nullptr, 0);
        winApp.m_pMainWnd = &host;
    }
    void TearDown() override {
        page.reset();
        winApp.m_pMainWnd = nullptr;
        zarn::ui::setPromptHandler(nullptr);
    }
    void openPage() {
        page = std::make_unique<CExpertPage>();
        page->setResourceModule(ZARN_THIS_MODULE());
        ASSERT_TRUE(page->Create(IDD_EXPERT_PAGE, &host));
        page->MoveWindow(0, 0, 640, 520);
        page->ShowWindow(SW_SHOW);
    }
    CControl* control(UINT id) const { return static_cast<CControl*>(page->GetDlgItem(int(id))); }
    std::string textOf(UINT id) const { return page->GetDlgItemText(int(id)); }
    bool enabled(UINT id) const { return page->GetDlgItem(int(id))->IsWindowEnabled(); }
    std::string string(UINT id) const { return LoadStringResource(id, ZARN_THIS_MODULE()); }
    bool selectBoard(const char* name) {
        const QStringList lines = control(IDC_SYSTEM_LIST)->items();
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].endsWith(QString("(%1)").arg(name)))
                return control(IDC_SYSTEM_LIST)->userSelect(i);
        return false;
    }
    static void saveShot(const QImage& image, const char* name) {
        if (const char* folder = std::getenv("ZARN_EXPERT_SHOTS"))
            image.save(QString(folder) + "/" + name);
    }

    static inline std::unique_ptr<SimulatedSystemsUnderTest> systems;
    static inline ::testing::AssertionResult started = ::testing::AssertionFailure();
    CWinApp winApp{"manager_expert_boards_tests"};
    CWnd host;
    std::shared_ptr<pagetest::ScriptedPrompts> prompts;
    std::unique_ptr<CExpertPage> page;
};

TEST_F(ExpertBoardsTest, ListsTheHardwareBoardsWithTheirLibraryImages) {
    openPage();
    EXPECT_EQ(page->systems().size(), 2u); // the emulated systems have no alternative images
    ASSERT_TRUE(selectBoard(SimulatedSystemsUnderTest::kGenerationBName));
    // 116-byte entries built for the board's option word; the two-option entry by its options.
    EXPECT_THAT(control(IDC_IMAGE_LIST)->items(),
                ElementsAre("Histogram", "Averaging", "Histogram", "Averaging"));
    EXPECT_THAT(page->libraryPath(), HasSubstr("QxFwlUlmo.fwl"));
}

TEST_F(ExpertBoardsTest, ImageWrittenToSlotOneIsInstalledInFlashServiceStateAndEventLog) {
#if defined(__SANITIZE_ADDRESS__)
    // The simulated chip reprograms whole erase units, which takes most of a minute in the
    // sanitized kernel host; the page's own code runs sanitized in the page tests.
    GTEST_SKIP() << "flash writes of the simulated boards are too slow under the sanitizers";
#endif
    constexpr const char* name = SimulatedSystemsUnderTest::kGenerationAName;
    // The dialog stays open after its run, for its picture.
    zarn::reg::Registry::instance().setValue(
        zarn::reg::Hive::CurrentUser, zarn::firmware::kManagerSettingsKey,
        zarn::reg::Value::dword(zarn::firmware::kCloseOnSuccessValue, 0));
    openPage();
    ASSERT_TRUE(selectBoard(name)) << control(IDC_SYSTEM_LIST)->items().join(',').toStdString();
    EXPECT_THAT(page->libraryPath(), HasSubstr("QxFwlFendra.fwl"));
    ASSERT_THAT(control(IDC_IMAGE_LIST)->items(),
                ElementsAre("Histogram", "Peak Detect", "Histogram + Peak Detect"));
    EXPECT_EQ(textOf(IDC_IMAGE1_NAME), ""); // the board came up erased

    ASSERT_TRUE(control(IDC_IMAGE_LIST)->userSelect(1));
    EXPECT_EQ(textOf(IDC_EXPERT_STATUS), "Version: 2.1.0.3");
    ASSERT_TRUE(control(IDC_ADD1)->userClick());
    EXPECT_EQ(textOf(IDC_IMAGE1_NAME), "Peak Detect");
    EXPECT_EQ(textOf(IDC_IMAGE1_VERSION), "2.1.0.3");
    EXPECT_EQ(textOf(IDC_EXPERT_STATUS), string(IDS_ONLY_SELECTED)); // two systems listed
    saveShot(page->widget()->grab().toImage(), "expert-page-chosen.png");
    zarn::firmware::ImageLibraryEntry chosen;
    ASSERT_TRUE(page->FindChosenEntry(1, chosen));

    prompts->answers = {"Yes"};
    ProgressWatch watch;
    ASSERT_TRUE(control(IDC_WRITE)->userClick());
    EXPECT_EQ(watch.dialogsSeen, 1);
    EXPECT_TRUE(watch.stayedOpen);
    saveShot(watch.shot, "expert-progress-after-run.png");
    EXPECT_THAT(watch.lines,
                testing::Contains("Success: image 1 (Peak Detect) written to firmware"));
    ASSERT_FALSE(watch.lines.empty());
    EXPECT_EQ(watch.lines.back(), "All firmware images written successfully");
    // The board runs its safe image, so no slot it boots from was rewritten: no shutdown
    // question after the continue question.
    EXPECT_THAT(prompts->messages, ElementsAre(string(IDS_ASK_CONTINUE)));
    EXPECT_THAT(prompts->shutdowns, testing::IsEmpty());

    // The page shows the system again with the image installed.
    EXPECT_EQ(textOf(IDC_IMAGE1_NAME), "Peak Detect");
    EXPECT_EQ(textOf(IDC_IMAGE1_VERSION), "2.1.0.3");
    for (UINT id : {IDC_UNDO1, IDC_UNDO2, IDC_WRITE, IDC_ADD1, IDC_ADD2})
        EXPECT_FALSE(enabled(id)) << id;
    EXPECT_EQ(page->SendMessage(UWM_ZARN_APPLY, 0, 0), 0);
    saveShot(page->widget()->grab().toImage(), "expert-page-installed.png");

    // The flash holds the entry's first and last bytes in slot 1.
    {
        const uint32_t slot =
            boardtest::flashLayout(SimulatedSystemsUnderTest::kGenerationAType).image(1);
        const uint32_t tail = chosen.size() - 64;
        std::vector<uint8_t> head(64), end(64);
        boardtest::LentSystem lent(SimulatedSystemsUnderTest::kGenerationAType);
        ASSERT_TRUE(lent.ok());
        ASSERT_GE(boardtest::flashRead(lent.handle(), slot, head), 0);
        ASSERT_GE(boardtest::flashRead(lent.handle(), slot + tail, end), 0);
        EXPECT_EQ(head, fileBytes(page->libraryPath(), chosen.offset(), 64));
        EXPECT_EQ(end, fileBytes(page->libraryPath(), chosen.offset() + tail, 64));
    }
    // The service, which enumerated again at the end of the run, has slot 1's version and
    // option word and counts it valid.
    QXSYSTEMSTATE state{};
    ASSERT_TRUE(serviceState(name, state));
    EXPECT_EQ(firmwareWord(state, 20), chosen.version());
    EXPECT_EQ(firmwareWord(state, 4), 0x4u);
    EXPECT_EQ(state.ImageSignatureValid[1], 1);

    // The event log, read as the Diagnostics page reads it.
    zarn::diag::MessageTexts texts;
    std::vector<zarn::diag::DiagEventRecord> events;
    ASSERT_TRUE(
        zarn::diag::readEvents("Application", 0, zarn::diag::driverSources(), texts, events));
    std::vector<std::string> reports;
    for (const auto& e : events)
        if (e.sourceName == zarn::firmware::kEventSource &&
            e.eventId == zarn::firmware::kExpertFirmwareChanged)
            reports.push_back(e.messageText);
    EXPECT_THAT(reports, ElementsAre("Expert firmware changed.\r( Success: image 1 (Peak Detect) "
                                     "written to firmware )\r\n"));
}

TEST_F(ExpertBoardsTest, SystemHeldByAnotherProcessTurnsThePageOffUntilFreed) {
    openPage();
    ASSERT_TRUE(enabled(IDC_SYSTEM_LIST));
    zarn::test::ChildProcess holder(ZARN_HOLDER_PATH, {"1"});
    ASSERT_TRUE(holder.waitForLine("held"));

    page->SendMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0, 0);
    EXPECT_EQ(textOf(IDC_EXPERT_STATUS), string(IDS_SYSTEMS_ACTIVE));
    for (UINT id :
         {IDC_SYSTEM_LIST, IDC_IMAGE_LIST, IDC_ADD1, IDC_ADD2, IDC_IMAGE1_NAME, IDC_IMAGE2_NAME})
        EXPECT_FALSE(enabled(id)) << id;

    holder.closeInput();
    ASSERT_TRUE(holder.waitForLine("freed"));
    page->SendMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0, 0);
    EXPECT_EQ(textOf(IDC_EXPERT_STATUS), "");
    EXPECT_TRUE(enabled(IDC_SYSTEM_LIST));
    EXPECT_TRUE(enabled(IDC_IMAGE_LIST));
    EXPECT_EQ(control(IDC_SYSTEM_LIST)->items().size(), 2);
    EXPECT_EQ(holder.wait(), 0);
}

} // namespace
