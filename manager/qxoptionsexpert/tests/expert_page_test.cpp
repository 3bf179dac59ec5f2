// The oMniva page over scripted resource-manager states, the acquisition API's option texts
// and board families, and the flash fake for the progress dialog's writes: which systems and
// images are listed and how the slot controls follow them, the choice, its undo and the host's
// apply question, the write with its questions, the library errors, the choice of an entry of
// several options, the exports and the item colours of the list.
#include "manager/firmware/tests/flash_api_fake.h"
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsexpert/expert_page.h"
#include "manager/qxoptionsexpert/tests/progress_watch.h"
#include "manager/testsupport/firmware_page_fake.h"
#include "manager/testsupport/page_test_support.h"
#include "middle/qxrmproto/system_state.h"
#include "platform/system/module.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"
#include "standins/firmwarefiles/firmware_file_writer.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <QListWidget>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using zarn::firmware::ImageLibraryEntry;
using zarn::firmwarefiles::LibraryImage;

namespace {

// The page reads systems and option texts from the first fake, while the progress dialog writes
// through the second.
constexpr const char* kPageFake = "QxFirmwarePageTestFake.dll";
constexpr const char* kFlashFake = "QxFlashApiFake.dll";
// Board type and library id share a number here but travel apart: the type in BoardType, the id in
// firmware word 38.
constexpr uint32_t kType = 0x490;
constexpr uint32_t kWideType = 0xA02;
constexpr uint16_t kLibraryId = 0x490;
constexpr uint16_t kWideLibraryId = 0xA02;
// The system list prints the handle in decimal: 0x30001 appears as 196609.
constexpr uint32_t kHandle = 0x30001;
// Version words a.b.c.d.
constexpr uint32_t version(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 27 | b << 18 | c << 10 | d;
}

// The defaults describe a listed board with two alternative slots and nothing installed, so
// addSystem({}) is enough for many tests and the others name just what differs. Designated
// initialisers have to follow the order of these members.
struct StateSpec {
    const char* name = "QxBrenthWDF00";
    uint32_t type = kType;
    uint32_t handle = kHandle;
    uint32_t imageSlots = 3; // slot 0 included
    // Goes into word 38, whose low 16 bits the page takes as the library id.
    uint32_t libraryWord = kLibraryId;
    uint32_t baseOptions = 0x3;
    uint32_t option1 = 0, version1 = 0, option2 = 0, version2 = 0, version0 = 0;
    uint8_t state = 0;
};

// Turns a StateSpec into the record the resource manager would return. The word numbers have to
// agree with the accessors of ExpertSystemRecord: base board options in word 2, option words from
// 3 + slot, versions from 19 + slot.
QXSYSTEMSTATE makeState(const StateSpec& s) {
    QXSYSTEMSTATE state{};
    state.Size = sizeof state;
    // The record starts zeroed and the last byte is left alone, so a name that is too long is cut
    // but still terminated.
    std::strncpy(state.BoardName, s.name, sizeof state.BoardName - 1);
    state.BoardType = s.type;
    state.BoardCount = 1;
    state.LookupHandle = s.handle;
    state.State = s.state;
    state.FirmwareImageCount = s.imageSlots;
    auto word = [&](int n, uint32_t value) {
        // FirmwareInfo is addressed in bytes while `n` counts 32-bit words: word 20 starts at byte
        // 80.
        std::memcpy(state.FirmwareInfo + 4 * n, &value, sizeof value);
    };
    word(0, 160);
    word(2, s.baseOptions);
    word(4, s.option1);
    word(5, s.option2);
    word(19, s.version0);
    word(20, s.version1);
    word(21, s.version2);
    word(38, s.libraryWord);
    return state;
}

// The image options of the two board types, as the simulated families name them.
void addOptionTexts() {
    // The third argument is a bit number in the option word: bit 0 (0x1) reads "Histogram", bit 2
    // (0x4) "Peak Detect" and bit 3 (0x8) "Old Option". No library image is called "Old Option",
    // which lets a slot hold something the library does not offer.
    FwPageFakeAddOptionText(kType, 1, 0, "Histogram");
    FwPageFakeAddOptionText(kType, 1, 2, "Peak Detect");
    FwPageFakeAddOptionText(kType, 1, 3, "Old Option");
    FwPageFakeAddOptionText(kWideType, 1, 0, "Histogram");
    FwPageFakeAddOptionText(kWideType, 1, 4, "Averaging");
    // Matches the base board word 0xB of the wide entries that are meant to be listed.
    FwPageFakeSetHardwareMask(kWideType, 1, 0xB);
}

// The order matters: the tests choose by row, and row 1 has to stay "Peak Detect", whose bytes are
// later compared with the flash. Sizes and contents differ so that one image cannot pass for
// another. The third entry combines two options, 0x1 | 0x4 = 0x5, yet takes a single row under its
// own name.
const std::vector<LibraryImage>& narrowImages() {
    static const std::vector<LibraryImage> images = {
        {"Histogram", version(2, 1, 0, 5), 0x1, 0, zarn::firmwarefiles::imageBytes(3000, 1)},
        {"Peak Detect", version(2, 1, 0, 3), 0x4, 0, zarn::firmwarefiles::imageBytes(5000, 2)},
        {"Histogram + Peak Detect", version(2, 2, 0, 1), 0x5, 0,
         zarn::firmwarefiles::imageBytes(4000, 3)},
    };
    return images;
}

// The library as the driver installation might have cased it: the page finds it by the
// family's name all the same.
void installLibrary(const char* fileName, const std::vector<uint8_t>& bytes) {
    // Reads the folder from the environment, so SetUp has to set ZARN_SYSTEM_DIR first. A failed
    // ASSERT in this helper records the failure and leaves the helper, but the calling test goes
    // on.
    const auto drivers = std::filesystem::path(std::getenv("ZARN_SYSTEM_DIR")) / "drivers";
    std::filesystem::create_directories(drivers);
    ASSERT_TRUE(zarn::firmwarefiles::writeFile((drivers / fileName).string(), bytes));
}

// Scripted prompts that also let a test look at the page while a message is asked.
struct WatchedPrompts : pagetest::ScriptedPrompts {
    std::function<void(const std::string&)> onMessage;
    QString ask(zarn::ui::PromptRequest& request) override {
        // The hook runs before the scripted answer is given, so it sees the page exactly as it
        // stands while the question is open. Prompts of another kind, such as the shutdown
        // request, do not reach it.
        if (request.kind == zarn::ui::PromptKind::Message && onMessage)
            onMessage(request.text.toStdString());
        return ScriptedPrompts::ask(request);
    }
};

// Runs each test with a fresh page over scripted fakes. The usual order is addSystem, then
// openPage, because the page reads the systems while it is being created; a state changed later
// shows up at the next refresh.
class ExpertPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        pagetest::app("manager_expert_tests");
        const auto system = zarn::test::testRoot() / "system";
        std::filesystem::create_directories(system);
        // Has to come before installLibrary below and before a page is opened, as both look for
        // the drivers folder under this path.
        setenv("ZARN_SYSTEM_DIR", system.c_str(), 1);
        registerExpertResources(ZARN_THIS_MODULE());
        prompts = std::make_shared<WatchedPrompts>();
        zarn::ui::setPromptHandler(prompts);
        host.CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 520), nullptr, 0);
        winApp.m_pMainWnd = &host;
        // The fakes live outside the fixture and would otherwise carry the previous test's systems
        // into this one.
        FwPageFakeReset();
        FlashFakeReset();
        addOptionTexts();
        FwPageFakeAddFamily(kLibraryId, 0xBE, 0xBF, "QxFwlTest");
        // No library file is installed for the wide family here; the test that needs it writes its
        // own.
        FwPageFakeAddFamily(kWideLibraryId, 0x136, 0x137, "QxFwlWide");
        installLibrary("qxfwltest.FWL",
                       zarn::firmwarefiles::buildLibrary("test", 0x10000, narrowImages()));
    }
    void TearDown() override {
        // The page goes first, while its host window, the prompt handler and the fakes it talks to
        // are still in place.
        page.reset();
        winApp.m_pMainWnd = nullptr;
        zarn::ui::setPromptHandler(nullptr);
        FlashFakeReset();
        FwPageFakeReset();
    }
    static void addSystem(const StateSpec& spec) {
        const QXSYSTEMSTATE state = makeState(spec);
        FwPageFakeAddState(&state);
    }
    // Names the fakes before Create, because creating the page already loads the client and lists
    // the systems. `rmClient` can be replaced to try a client that does not load.
    void openPage(const char* rmClient = kPageFake) {
        page = std::make_unique<CExpertPage>();
        page->setResourceModule(ZARN_THIS_MODULE());
        page->setResourceManagerClient(rmClient);
        page->setAcquisitionApi(kPageFake);
        page->setProgressDialogApi(kFlashFake);
        ASSERT_TRUE(page->Create(IDD_EXPERT_PAGE, &host));
    }
    CControl* control(UINT id) const { return static_cast<CControl*>(page->GetDlgItem(int(id))); }
    std::string textOf(UINT id) const { return page->GetDlgItemText(int(id)); }
    bool enabled(UINT id) const { return page->GetDlgItem(int(id))->IsWindowEnabled(); }
    std::string string(UINT id) const { return LoadStringResource(id, ZARN_THIS_MODULE()); }
    std::string status() const { return textOf(IDC_EXPERT_STATUS); }
    QStringList images() const { return control(IDC_IMAGE_LIST)->items(); }
    bool choose(int item) { return control(IDC_IMAGE_LIST)->userSelect(item); }
    bool click(UINT id) { return control(id)->userClick(); }

    CWinApp winApp{"manager_expert_tests"};
    CWnd host;
    std::shared_ptr<WatchedPrompts> prompts;
    // Declared last so that it is destroyed before the host window, should a test end without
    // TearDown's reset.
    std::unique_ptr<CExpertPage> page;
};

TEST_F(ExpertPageTest, ListsTheLibraryImagesAndTheInstalledOnes) {
    // The page leaves out the first two systems because of their types. The third one added
    // therefore becomes record 0, so a record's index is not the resource manager's index.
    addSystem({.name = "QxDemo00", .type = 0x801, .handle = 0x40001});
    addSystem({.name = "QxOld00", .type = 7, .handle = 0x11});
    addSystem({.option1 = 0x4,
               .version1 = version(2, 1, 0, 3),
               .option2 = 0x8,
               .version2 = version(1, 9, 0, 0)});
    openPage();

    ASSERT_EQ(page->systems().size(), 1u);
    EXPECT_THAT(control(IDC_SYSTEM_LIST)->items(), ElementsAre("196609 (QxBrenthWDF00)"));
    EXPECT_EQ(control(IDC_SYSTEM_LIST)->selectedIndex(), 0);
    // Found in any case in the system folder's drivers folder.
    EXPECT_EQ(std::filesystem::path(page->libraryPath()).filename(), "QxFwlTest.fwl");
    EXPECT_THAT(images(), ElementsAre("Histogram", "Peak Detect", "Histogram + Peak Detect"));
    // Slot 1 holds option word 0x4, bit 2, hence "Peak Detect". Slot 2 holds 0x8, bit 3: its name
    // comes from the board's option texts, so it appears although the library has no such image.
    EXPECT_EQ(textOf(IDC_IMAGE1_NAME), "Peak Detect");
    EXPECT_EQ(textOf(IDC_IMAGE1_VERSION), "2.1.0.3");
    EXPECT_EQ(textOf(IDC_IMAGE2_NAME), "Old Option");
    EXPECT_EQ(textOf(IDC_IMAGE2_VERSION), "1.9.0.0");
    // No row is selected and no slot is changed, so there is nothing to add, undo or write.
    for (UINT id : {IDC_ADD1, IDC_ADD2, IDC_UNDO1, IDC_UNDO2, IDC_WRITE})
        EXPECT_FALSE(enabled(id)) << id;
    EXPECT_EQ(status(), "");
}

TEST_F(ExpertPageTest, OneAlternativeSlotKeepsTheSecondSlotOff) {
    // Slot 0 is part of the count, so 2 leaves slot 1 as the sole alternative.
    addSystem({.imageSlots = 2});
    openPage();
    ASSERT_TRUE(choose(1));
    EXPECT_TRUE(enabled(IDC_ADD1));
    ASSERT_TRUE(click(IDC_ADD1));
    EXPECT_EQ(textOf(IDC_IMAGE1_NAME), "Peak Detect");
    // Checked after the Add: a change in slot 1 must not switch on the controls of slot 2.
    for (UINT id : {IDC_IMAGE2_NAME, IDC_IMAGE2_VERSION, IDC_ADD2, IDC_UNDO2})
        EXPECT_FALSE(enabled(id)) << id;
    EXPECT_TRUE(enabled(IDC_UNDO1));
    EXPECT_TRUE(enabled(IDC_WRITE));
}

TEST_F(ExpertPageTest, DataStreamingSystemShowsItsImageOnly) {
    addSystem({.libraryWord = 0x750 | kLibraryId, .version0 = version(3, 0, 0, 7)});
    openPage();
    EXPECT_THAT(images(), ElementsAre("Data Streaming"));
    EXPECT_EQ(textOf(IDC_IMAGE1_NAME), "Data Streaming");
    EXPECT_EQ(textOf(IDC_IMAGE1_VERSION), "3.0.0.7");
    EXPECT_FALSE(enabled(IDC_IMAGE_LIST));
    // The list is disabled, so a user could not select the row. Selecting it in code and calling
    // the handler directly shows that the handler itself keeps the buttons off.
    page->imageList().list()->SetCurSel(0);
    page->SelectImage();
    for (UINT id : {IDC_ADD1, IDC_ADD2, IDC_WRITE})
        EXPECT_FALSE(enabled(id)) << id;
}

TEST_F(ExpertPageTest, HistogramIsAlreadyPresent) {
    addSystem({});
    openPage();
    // Both slots are empty, yet plain "Histogram" counts as present and cannot be added.
    ASSERT_TRUE(choose(0));
    EXPECT_FALSE(enabled(IDC_ADD1));
    EXPECT_FALSE(enabled(IDC_ADD2));
    EXPECT_EQ(status(), string(IDS_ALREADY_PRESENT) + "\nVersion: 2.1.0.5");
    // This image contains the histogram option too (0x5), but together with another one, so it can
    // be added to either slot.
    ASSERT_TRUE(choose(2));
    EXPECT_TRUE(enabled(IDC_ADD1));
    EXPECT_TRUE(enabled(IDC_ADD2));
    EXPECT_EQ(status(), "Version: 2.2.0.1");
}

TEST_F(ExpertPageTest, ChoiceUndoAndTheHostsApplyQuestion) {
    // The second system's family has a library of a wrong magic.
    FwPageFakeAddFamily(0x491, 0xBE, 0xBF, "QxFwlBad");
    std::vector<uint8_t> bad = zarn::firmwarefiles::buildLibrary("bad", 0x10000, narrowImages());
    // XOR with 0xFF flips all eight bits, so the byte is sure to differ from the good one.
    bad[140] ^= 0xFF;
    installLibrary("QxFwlBad.fwl", bad);
    addSystem({});
    // 0x30002 prints as 196610 and sorts after 196609, which puts this system in row 1 of the
    // list.
    addSystem({.name = "QxBrenthWDF01", .handle = 0x30002, .libraryWord = 0x491});
    openPage();
    // Zero tells the host that nothing is pending; the answer is nonzero as long as at least one
    // slot has an unwritten choice.
    EXPECT_EQ(page->SendMessage(UWM_ZARN_APPLY, 0, 0), 0);
    ASSERT_TRUE(choose(1));
    ASSERT_TRUE(click(IDC_ADD1));
    EXPECT_EQ(status(), string(IDS_ONLY_SELECTED)); // two systems: every Add says so
    // A second, different image goes into the other slot, so the undo steps below can show that
    // the slots are tracked separately.
    ASSERT_TRUE(choose(2));
    ASSERT_TRUE(click(IDC_ADD2));
    EXPECT_EQ(status(), string(IDS_ONLY_SELECTED));
    EXPECT_EQ(textOf(IDC_IMAGE2_NAME), "Histogram + Peak Detect");
    EXPECT_EQ(textOf(IDC_IMAGE2_VERSION), "2.2.0.1");
    EXPECT_NE(page->SendMessage(UWM_ZARN_APPLY, 0, 0), 0);

    // Undo returns to what was installed, not to an earlier choice; slot 1's option word is 0, so
    // its name becomes empty.
    ASSERT_TRUE(click(IDC_UNDO1));
    EXPECT_EQ(textOf(IDC_IMAGE1_NAME), ""); // slot 1 holds no image
    EXPECT_FALSE(enabled(IDC_UNDO1));
    EXPECT_TRUE(enabled(IDC_WRITE)); // slot 2 still changed
    EXPECT_NE(page->SendMessage(UWM_ZARN_APPLY, 0, 0), 0);
    ASSERT_TRUE(click(IDC_UNDO2));
    EXPECT_FALSE(enabled(IDC_WRITE));
    EXPECT_EQ(page->SendMessage(UWM_ZARN_APPLY, 0, 0), 0);

    // Another system discards the choice, also when its library cannot be used: nothing of
    // the first system's library is left to write.
    ASSERT_TRUE(choose(1));
    ASSERT_TRUE(click(IDC_ADD1));
    ASSERT_TRUE(control(IDC_SYSTEM_LIST)->userSelect(1));
    EXPECT_EQ(page->SendMessage(UWM_ZARN_APPLY, 0, 0), 0);
    EXPECT_EQ(textOf(IDC_IMAGE1_NAME), "");
    // Had the first library's entries stayed, a name could still be matched against the wrong
    // system's library.
    EXPECT_THAT(page->storedEntries(), IsEmpty());
    for (UINT id : {IDC_UNDO1, IDC_UNDO2, IDC_WRITE})
        EXPECT_FALSE(enabled(id)) << id;
}

TEST_F(ExpertPageTest, WriteOfNamesAbsentFromTheLibraryStopsBeforeAnyQuestion) {
    FwPageFakeAddOptionText(kType, 1, 5, "Gone");
    // 0x8 is bit 3, "Old Option", and 0x20 is bit 5, "Gone": both have option texts but no library
    // entry.
    addSystem({.option1 = 0x8, .option2 = 0x20});
    openPage();
    ASSERT_EQ(textOf(IDC_IMAGE1_NAME), "Old Option");
    ASSERT_EQ(textOf(IDC_IMAGE2_NAME), "Gone");
    ProgressWatch watch;
    // Called directly because the Write button is disabled while no slot has been changed.
    page->WriteImages();
    EXPECT_EQ(status(), string(IDS_IMAGE_NOT_FOUND));
    EXPECT_THAT(prompts->messages, IsEmpty());
    EXPECT_EQ(watch.dialogsSeen, 0);
}

// A flash-fake board behind the scripted state, for the progress dialog's run.
void addFlashBoard(uint32_t handle, int32_t currentBootImage) {
    static const uint32_t layout[9] = {0, 1, 3, 0x100000, 0, 0xF0000, 0, 0, 0xF0000};
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.BoardType = kType;
    info.BoardCount = 1;
    info.ChannelCount = 1;
    std::snprintf(info.BoardName, sizeof info.BoardName, "QxBrenthWDF00");
    // Registered under the handle of the scripted state, since the progress dialog reaches the
    // board through the handle the page gives it.
    QxSsmFakeAddSystem(handle, &info);
    FlashFakeAddFlash(handle, 5u << 20, layout, 1024, 1);
    // The boards record has a variable length, so it is laid out in a zeroed byte buffer sized for
    // one board and its entry is found through the helper.
    std::vector<uint8_t> boards(qxBoardsInfoSize(1));
    auto* record = reinterpret_cast<QXBOARDSINFO*>(boards.data());
    record->BoardCount = 1;
    QXBOARDINFO* board = qxBoardsInfoEntry(record, 0);
    board->Size = sizeof(QXBOARDINFO);
    board->BoardIndex = 1;
    std::snprintf(board->SerialNumber, sizeof board->SerialNumber, "SN-1");
    QxSsmFakeSetRecord(handle, QX_GET_BOARDS_INFO, 2, 0, boards.data(), uint32_t(boards.size()));
    // The slot the board boots from is supplied as a 4-byte system parameter; the shutdown
    // question depends on it.
    QxSsmFakeSetRecord(handle, QX_GET_SYSTEM_PARAM, 81, 0, &currentBootImage, 4);
    const uint32_t supported = 1;
    QxSsmFakeSetCaps(handle, 0x150000, &supported, 4, 1);
    QxSsmFakeSetAnswer("QxReInitialize", 0, 1);
}

TEST_F(ExpertPageTest, RewrittenBootSlotAsksToShutDownAfterTheRefresh) {
    // `asked` is true exactly where the written slot is the one the board boots from: 1 and 1, or
    // 2 and 2. A board that boots slot 0 is not affected by a write to slot 2.
    struct Case {
        int32_t current;
        int slot;
        bool asked;
    };
    for (const Case c :
         {Case{1, 1, true}, Case{2, 1, false}, Case{2, 2, true}, Case{0, 2, false}}) {
        SCOPED_TRACE(testing::Message() << "boots " << c.current << ", slot " << c.slot);
        // SetUp ran once for the whole loop, so each case clears the fakes and scripts option
        // texts, family and system again. The library file is on disk and stays.
        FwPageFakeReset();
        FlashFakeReset();
        addOptionTexts();
        FwPageFakeAddFamily(kLibraryId, 0xBE, 0xBF, "QxFwlTest");
        addSystem({});
        addFlashBoard(kHandle, c.current);
        // A new object starts with empty message and shutdown lists, so a case is not judged by
        // the prompts of the one before.
        prompts = std::make_shared<WatchedPrompts>();
        zarn::ui::setPromptHandler(prompts);
        // Makes the shutdown fail, which is why the failure text is expected after a "Yes" to the
        // shutdown question.
        prompts->shutdownAnswer = "Cancel"; // the login manager refuses
        openPage();
        ASSERT_TRUE(choose(1));
        // The installed option word is changed below, after the page has read the old state and
        // before Write, because the dialog run and the refresh both happen inside that click. For
        // slot 1 it is byte 16, the low byte of word 4; for slot 2 byte 20. The version word stays
        // 0, so the image still counts as one that needs writing.
        ASSERT_TRUE(click(c.slot == 1 ? IDC_ADD1 : IDC_ADD2));
        // What the service shows once the run has rebuilt the systems.
        FwPageFakeState(1)->FirmwareInfo[4 * (3 + c.slot)] = 0x4;
        bool refreshedBeforeQuestion = false;
        // The first answer is for the continue question, the second for the shutdown question;
        // where that is not asked, the second is left over.
        prompts->answers = {"Yes", "Yes"};
        prompts->onMessage = [&](const std::string& text) {
            // Looks at the page at the moment of the shutdown question: the slot must already show
            // the new image and Write must be off again, which proves that the refresh came first.
            if (text == string(IDS_ASK_SHUTDOWN))
                refreshedBeforeQuestion =
                    textOf(c.slot == 1 ? IDC_IMAGE1_NAME : IDC_IMAGE2_NAME) == "Peak Detect" &&
                    !enabled(IDC_WRITE);
        };
        ProgressWatch watch;
        ASSERT_TRUE(click(IDC_WRITE));
        EXPECT_EQ(watch.dialogsSeen, 1);
        std::vector<std::string> expected = {string(IDS_ASK_CONTINUE)};
        // The whole message list is compared, so the order counts: continue, shut down, shutdown
        // failed.
        if (c.asked)
            expected.insert(expected.end(),
                            {string(IDS_ASK_SHUTDOWN), string(IDS_SHUTDOWN_FAILED)});
        EXPECT_EQ(prompts->messages, expected);
        EXPECT_EQ(prompts->shutdowns.size(), c.asked ? 1u : 0u);
        // The flag starts false, so it also has to stay false when no question came.
        EXPECT_EQ(refreshedBeforeQuestion, c.asked);
        EXPECT_EQ(page->SendMessage(UWM_ZARN_APPLY, 0, 0), 0); // the run ended the choice
        // The image went into the chosen slot of the board's flash.
        std::vector<uint8_t> flash(5000);
        // Slot 1 starts at 0x100000 and slot 2 at 0x200000 in the fake's flash; 5000 bytes is the
        // full length of "Peak Detect".
        FlashFakePeek(kHandle, uint32_t(c.slot) * 0x100000, flash.data(), 5000);
        EXPECT_EQ(flash, narrowImages()[1].bytes);
        page.reset();
    }
}

TEST_F(ExpertPageTest, LibraryErrorsAreShownInTheStatus) {
    std::vector<uint8_t> badMagic = zarn::firmwarefiles::buildLibrary("t", 0x10000, narrowImages());
    badMagic[140] ^= 0xFF;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes; // empty: no file
        UINT message;
        // A missing file turns the image list off, while a file that is there but cannot be used
        // leaves the list enabled and empty.
        bool listUsable;
    };
    const std::vector<uint8_t> good =
        zarn::firmwarefiles::buildLibrary("t", 0x10000, narrowImages());
    const Case cases[] = {
        {"missing", {}, IDS_LIBRARY_MISSING, false},
        {"cut short in the header", std::vector<uint8_t>(good.begin(), good.begin() + 100),
         IDS_LIBRARY_UNREADABLE, true},
        {"wrong magic", badMagic, IDS_BAD_LIBRARY, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file =
            std::filesystem::path(std::getenv("ZARN_SYSTEM_DIR")) / "drivers" / "qxfwltest.FWL";
        // SetUp has installed a good library under this name; without the removal the "missing"
        // case would find it.
        std::filesystem::remove(file);
        if (!c.bytes.empty())
            installLibrary("qxfwltest.FWL", c.bytes);
        FwPageFakeReset();
        addOptionTexts();
        FwPageFakeAddFamily(kLibraryId, 0xBE, 0xBF, "QxFwlTest");
        addSystem({});
        openPage();
        const std::string path = page->libraryPath();
        char expected[512];
        // The path fills the `%s` of the texts that have one. The checksum text has none, and
        // printf ignores the surplus argument.
        std::snprintf(expected, sizeof expected, string(c.message).c_str(), path.c_str());
        EXPECT_THAT(status(), testing::StartsWith(expected));
        if (c.message == IDS_LIBRARY_UNREADABLE) {
            // One more character than the text is just the newline, so the status has to be longer
            // than that for a reason to be there.
            EXPECT_GT(status().size(), std::strlen(expected) + 1); // a newline and the reason
        }
        EXPECT_THAT(images(), IsEmpty());
        EXPECT_EQ(enabled(IDC_IMAGE_LIST), c.listUsable);
        EXPECT_FALSE(enabled(IDC_ADD1));
        EXPECT_FALSE(enabled(IDC_ADD2));
        page.reset();
    }
}

// Every failure here has to leave an empty, disabled page with the cause in the status line.
TEST_F(ExpertPageTest, StartUpErrorsLeaveThePageInert) {
    struct Case {
        const char* what;
        std::function<void()> script;
        std::string status;
    };
    const Case cases[] = {
        {"no systems", [] { FwPageFakeSetSystemCount(0); }, "No Quadralynx systems found."},
        {"count fails", [] { FwPageFakeSetSystemCount(-20); },
         "Error: Could not retrieve number of systems. Error code: -20."},
        {"state fails",
         [] {
             // A system is needed so that the count succeeds and the page gets as far as asking
             // for state 1; indices start at 1.
             addSystem({});
             FwPageFakeFailStateByIndex(1, -21);
         },
         "Error: Could not retrieve system state. Error code: -21."},
        {"only emulated systems", [] { addSystem({.name = "QxDemo00", .type = 0x8000}); },
         "No oMniva compatible Quadralynx systems found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FwPageFakeReset();
        // Runs after the reset, so it alone decides what this case's page meets.
        c.script();
        openPage();
        EXPECT_EQ(status(), c.status);
        EXPECT_FALSE(enabled(IDC_SYSTEM_LIST));
        EXPECT_FALSE(enabled(IDC_IMAGE_LIST));
        EXPECT_THAT(control(IDC_SYSTEM_LIST)->items(), IsEmpty());
        page.reset();
    }
    openPage("QxNoSuchClient.dll");
    // The text names QxRm.dll although another module name was set, so the name shown does not
    // follow that setting.
    EXPECT_THAT(status(), testing::StartsWith("Error: Could not load QxRm.dll. "));
    const std::string shown = status();
    // Neither the button nor the status message may start another scan or clear the error while
    // the client is not loaded.
    ASSERT_TRUE(click(IDC_REFRESH));
    page->SendMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0, 0);
    EXPECT_EQ(status(), shown); // inert
}

// Entries of the 116-byte form: 0x1 "Histogram", 0x10 "Averaging"; the board's base-board
// option word is 0xB.
TEST_F(ExpertPageTest, EntryOfSeveralOptionsIsChosenByTheOptionsText) {
    // The page makes one row per option of an entry: 0x1 gives "Histogram", 0x11 gives "Histogram"
    // and "Averaging". The third entry was built for base board word 0x1 instead of 0xB and is
    // left out, so rows 0, 1 and 2 belong to entries 0, 1 and 1.
    const std::vector<LibraryImage> wide = {
        {"Histogram", version(3, 0, 1, 2), 0x1, 0xB, zarn::firmwarefiles::imageBytes(100, 1)},
        {"Histogram Averaging", version(3, 1, 0, 0), 0x11, 0xB,
         zarn::firmwarefiles::imageBytes(100, 2)},
        {"Other base board", version(3, 0, 0, 9), 0x10, 0x1,
         zarn::firmwarefiles::imageBytes(100, 3)},
    };
    installLibrary("QxFwlWide.fwl", zarn::firmwarefiles::buildLibrary("wide", 0x20000, wide));
    addSystem({.name = "QxUlmoWDF00",
               .type = kWideType,
               .libraryWord = kWideLibraryId,
               .baseOptions = 0xB,
               .option1 = 0x10,
               .version1 = version(3, 1, 0, 0)});
    openPage();
    ASSERT_THAT(images(), ElementsAre("Histogram", "Histogram", "Averaging"));
    // Slot 1 runs the two-option image by its "Averaging" option.
    EXPECT_EQ(textOf(IDC_IMAGE1_NAME), "Averaging");
    ImageLibraryEntry entry;
    // The box holds just the option's text "Averaging", which has to lead back to the entry that
    // contains it, whose own name is longer.
    ASSERT_TRUE(page->FindChosenEntry(1, entry));
    EXPECT_EQ(entry.name(), "Histogram Averaging");
    // Its version is the one installed: nothing to write; the header alone is rewritten.
    EXPECT_FALSE(page->ImageNeedsWriting(kHandle, 1));

    // Row 1 is the histogram option of the two-option entry, not the plain histogram image.
    ASSERT_TRUE(choose(1));
    EXPECT_FALSE(enabled(IDC_ADD2)); // "Histogram" is not to be chosen, of either entry
}

// An 80-byte library whose longer name comes first: the entry of the box's exact name is
// compared, never the first one that begins with it, so different image bytes are always
// written.
TEST_F(ExpertPageTest, ImageNeedsWritingComparesTheEntryOfTheExactName) {
    // Both entries have option word 0x4, so they can be told apart by name and version alone.
    const std::vector<LibraryImage> images = {
        {"Peak Detect Plus", version(2, 2, 0, 1), 0x4, 0, zarn::firmwarefiles::imageBytes(100, 1)},
        {"Peak Detect", version(2, 1, 0, 3), 0x4, 0, zarn::firmwarefiles::imageBytes(100, 2)},
    };
    installLibrary("qxfwltest.FWL", zarn::firmwarefiles::buildLibrary("t", 0x10000, images));
    // The installed version equals that of "Peak Detect Plus". A search by the beginning of the
    // name would stop at that entry, find the versions equal and wrongly report nothing to write.
    addSystem({.option1 = 0x1, .version1 = version(2, 2, 0, 1)});
    openPage();
    ASSERT_TRUE(choose(1));
    ASSERT_TRUE(click(IDC_ADD1));
    ASSERT_EQ(textOf(IDC_IMAGE1_NAME), "Peak Detect");
    EXPECT_TRUE(page->ImageNeedsWriting(kHandle, 1));
    uint32_t installed = version(2, 1, 0, 3);
    // Word 20 is slot 1's version. It is changed in the service's state without refreshing the
    // page, so the next result shows that the comparison asks for the current state instead of
    // using the page's record.
    std::memcpy(FwPageFakeState(1)->FirmwareInfo + 4 * 20, &installed, 4); // now installed
    EXPECT_FALSE(page->ImageNeedsWriting(kHandle, 1));
}

TEST(ExpertPageLibrary, ExportsThePageByItsName) {
    pagetest::app("manager_expert_tests");
    // Loads the built library and looks its entries up by name, as a host would, so a wrong export
    // name or linkage shows here.
    const zarn::sys::Module library = zarn::sys::Module::load("QxOptionsExpert.dll");
    ASSERT_TRUE(library.valid()) << library.error();
    auto* name = library.entry<QxOptionsGetPageNameFn>(kGetPageNameEntry);
    auto* release = library.entry<QxOptionsFreeClassPointerFn>(kFreeClassPointerEntry);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(release, nullptr);
    // Looked up but not called, because creating a page needs the host's tab control.
    ASSERT_NE(library.symbol(kGetClassPointerEntry), nullptr);
    QString title;
    EXPECT_EQ(name(&title), &title);
    EXPECT_EQ(title, "oMniva");
    // Releasing null has to be harmless.
    release(nullptr);
}

TEST(ExtendedListBox, ItemsAreDrawnByTheirEnabledBit) {
    pagetest::app("manager_expert_tests");
    // A small dialog of its own lets the list be tried without a page. Its list box is created
    // without extra styles, so LBS_HASSTRINGS, checked below, can only come from SubclassDlgItem.
    zarn::ui::ResourceTable::of(ZARN_THIS_MODULE())
        .addDialog(7001, DialogTemplate{"", WS_CHILD, {ControlTemplate::listBox(7002)}, 0, 0});
    CWnd host;
    host.CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 200), nullptr, 0);
    CDialog dialog(7001);
    dialog.setResourceModule(ZARN_THIS_MODULE());
    ASSERT_TRUE(dialog.Create(7001, &host));
    CExtendedListBox list;
    ASSERT_TRUE(list.SubclassDlgItem(7002, &dialog));
    EXPECT_TRUE(list.list()->GetStyle() & LBS_HASSTRINGS);
    list.list()->AddString("on");
    list.list()->SetItemData(0, kItemEnabled);
    list.list()->AddString("off");
    // Bit 0 is clear here, so a value that is not zero still means disabled.
    list.list()->SetItemData(1, 0x40000000); // an entry index, but not enabled
    EXPECT_TRUE(list.IsItemEnabled(0));
    EXPECT_FALSE(list.IsItemEnabled(1));
    EXPECT_TRUE(list.IsItemEnabled(2)); // beyond the items

    // The expected colours come from the list's own palette, so the test does not depend on the
    // desktop theme.
    const QPalette palette = list.list()->list()->palette();
    const QColor grey = palette.color(QPalette::Disabled, QPalette::Text);
    const QColor window = palette.color(QPalette::Active, QPalette::Base);
    EXPECT_EQ(list.colours(0, false).text, QColor(Qt::black));
    EXPECT_EQ(list.colours(0, false).background, window);
    EXPECT_EQ(list.colours(0, true).text,
              palette.color(QPalette::Active, QPalette::HighlightedText));
    EXPECT_EQ(list.colours(0, true).background,
              palette.color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(list.colours(1, true).text, grey); // a disabled item is never highlighted
    EXPECT_EQ(list.colours(1, true).background, window);
    // Disabling the whole list greys even an item whose enabled bit is set.
    list.list()->EnableWindow(FALSE);
    EXPECT_EQ(list.colours(0, false).text, grey);
    // Still the standard list for assistive technology.
    EXPECT_EQ(list.list()->items(), (QStringList{"on", "off"}));
    EXPECT_NE(qobject_cast<QListWidget*>(list.list()->widget()), nullptr);
}

} // namespace
