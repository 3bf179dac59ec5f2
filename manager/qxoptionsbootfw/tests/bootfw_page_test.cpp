// The Boot Firmware page over scripted resource-manager states and the recording fake of the
// acquisition API: which systems are listed and how, the Safe Boot record, the radio texts,
// Activate and its shutdown question, the page going idle while a system is held, and the
// failures of the start-up and of the write.
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsbootfw/bootfw_page.h"
#include "manager/testsupport/firmware_page_fake.h"
#include "manager/testsupport/page_test_support.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

using Prompts = pagetest::ScriptedPrompts;
using pagetest::app;

constexpr uint32_t kBoardType = 0xA02;
// Decimal 33, the number the page shows in its list and in its error text.
constexpr uint32_t kHandle = 0x21;
// One module name serves as both the resource manager's client and the acquisition API in
// openPage().
constexpr const char* kFakeModule = "QxFirmwarePageTestFake.dll";

// Firmware-information words the page reads, as offsets of the block.
constexpr size_t kImage1Option = 16, kImage2Option = 20, kMarkerA = 144, kRunning = 152;

// What a case wants to vary about one system. The defaults give a system the page lists, running
// image 0 with image 0 next, no alternative images and nobody holding it. Cases use designated
// initializers, which must follow the order of the fields here.
struct StateSpec {
    const char* name = "QxUlmoWDF00";
    uint32_t type = kBoardType;
    uint32_t handle = kHandle;
    uint8_t caps = 1;
    int32_t current = 0, next = 0;
    uint32_t version = 0;
    uint32_t image1Option = 0, image2Option = 0;
    uint32_t running = 0, marker = 0;
    uint8_t state = 0;
};

// Builds the state the fake client will answer. The zeroed start matters: words of the firmware
// block that no field of the spec covers read as 0, and the name stays terminated because at most
// size - 1 characters are copied.
QXSYSTEMSTATE makeState(const StateSpec& s) {
    QXSYSTEMSTATE state{};
    state.Size = sizeof state;
    std::strncpy(state.BoardName, s.name, sizeof state.BoardName - 1);
    state.BoardType = s.type;
    state.BoardCount = 1;
    state.LookupHandle = s.handle;
    state.State = s.state;
    // Copies the word bytewise, as the block is addressed by byte offsets.
    auto put = [&](size_t offset, uint32_t value) {
        std::memcpy(state.FirmwareInfo + offset, &value, sizeof value);
    };
    put(0, 160);
    put(kImage1Option, s.image1Option);
    put(kImage2Option, s.image2Option);
    put(kMarkerA, s.marker);
    put(kRunning, s.running);
    state.CapsSupported = s.caps;
    // The cast keeps the bit pattern, so kSafeBootImage (-1) travels as 0xFFFFFFFF and turns back
    // into -1 when read as a signed word.
    state.Param81 = uint32_t(s.current);
    state.Param82 = uint32_t(s.next);
    state.Param83 = s.version;
    return state;
}

// Registers the system with both fakes under the same handle. The page lists systems from the
// resource manager's state but borrows them through the acquisition API, so a system known to only
// one side could be shown but not written, or the reverse.
void addSystem(const StateSpec& spec) {
    const QXSYSTEMSTATE state = makeState(spec);
    FwPageFakeAddState(&state);
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.BoardType = spec.type;
    info.BoardCount = 1;
    info.ChannelCount = 1;
    QxSsmFakeAddSystem(spec.handle, &info);
}

// Gives each case fresh fakes, a host window to put the page in and a prompt handler that records
// message boxes and shutdown requests. A case first scripts its systems and option names, then
// calls openPage(), because the page scans while it is being created.
class BootFwPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        app();
        registerBootFwResources(ZARN_THIS_MODULE());
        prompts = std::make_shared<Prompts>();
        zarn::ui::setPromptHandler(prompts);
        host.CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 600, 400), nullptr, 0);
        resetFakes();
    }
    // Separate from SetUp() so that table-driven cases can start each round empty; addSystem()
    // appends, and leftovers would change the list and its indexes.
    static void resetFakes() {
        FwPageFakeReset();
        QxSsmFakeSetRecordSize(kParamNextBootImage, 4); // QxSet keeps a copy of the image word
    }
    void TearDown() override {
        // The page goes first, while the prompt handler and the host window it was created in
        // still exist.
        page.reset();
        zarn::ui::setPromptHandler(nullptr);
    }
    // Module names are set before Create(), since the start-up scan already uses them. Calling
    // this again replaces the previous page. The ASSERT leaves only this helper when it fails, not
    // the calling test.
    void openPage(const char* rmClient = kFakeModule) {
        page = std::make_unique<CBootFwPage>();
        page->setResourceModule(ZARN_THIS_MODULE());
        page->setResourceManagerClient(rmClient);
        page->setAcquisitionApi(kFakeModule);
        ASSERT_TRUE(page->Create(IDD_BOOTFW_PAGE, &host));
    }
    CControl* control(UINT id) const { return static_cast<CControl*>(page->GetDlgItem(id)); }
    std::string textOf(UINT id) const { return page->GetDlgItemText(int(id)); }
    bool enabled(UINT id) const { return page->GetDlgItem(int(id))->IsWindowEnabled(); }
    bool checked(UINT id) const { return page->IsDlgButtonChecked(int(id)) == BST_CHECKED; }
    std::string status() const { return textOf(IDC_BOOT_STATUS); }
    std::string string(UINT id) const { return LoadStringResource(id, ZARN_THIS_MODULE()); }
    bool click(UINT id) { return control(id)->userClick(); }
    // The values QxSet of parameter 82 was given, in call order.
    static std::vector<uint32_t> nextImageWrites() {
        std::vector<uint32_t> values;
        const std::vector<QxSsmFakeCall> calls = qxSsmFakeCalls();
        for (uint32_t i = 0; i < calls.size(); ++i) {
            // For QxSet the first logged argument is the parameter number, so writes of other
            // parameters are passed over.
            if (std::string(calls[i].Operation) != "QxSet" ||
                calls[i].Args[0] != kParamNextBootImage)
                continue;
            // The copied record is found by the call's position in the whole log, which is why the
            // loop counts through unfiltered calls.
            const std::vector<uint8_t> record = qxSsmFakeCallRecord(i);
            // Stays in the result when fewer than four bytes were recorded, so a write without its
            // data fails the comparison instead of passing as image 0.
            uint32_t value = 0xFFFFFFFF;
            if (record.size() >= 4)
                std::memcpy(&value, record.data(), 4);
            values.push_back(value);
        }
        return values;
    }
    // Reduces the log to borrowing, writing and giving back, in call order, so that a case can
    // check the sequence without depending on other queries the page makes.
    static std::vector<std::string> lockingCalls() {
        std::vector<std::string> names;
        for (const std::string& op : qxSsmFakeOperations())
            if (op == "QxGetSystem" || op == "QxFreeSystem" || op == "QxSet")
                names.push_back(op);
        return names;
    }

    CWnd host;
    std::shared_ptr<Prompts> prompts;
    std::unique_ptr<CBootFwPage> page;
};

// Four systems that must be left out surround nothing but one that must stay: three differ from it
// by board type and one by having no capability bit. The single entry therefore also shows that
// list positions are not the client's indexes.
TEST_F(BootFwPageTest, ListsOnlyBootSelectableSystemsOfNewerBoardTypes) {
    addSystem({.name = "QxDemo00", .type = 0x8000, .handle = 0x40001});
    addSystem({.name = "QxNoCaps00", .type = 0x901, .handle = 0x11, .caps = 0});
    addSystem({.name = "QxUsb00", .type = 0x10A02, .handle = 0x12});
    addSystem({.name = "QxOld00", .type = 7, .handle = 0x13});
    addSystem({.current = 2, .next = 2, .version = (3u << 27) | (5u << 18) | (7u << 10) | 42u});
    openPage();

    ASSERT_EQ(page->systems().size(), 1u);
    EXPECT_THAT(control(IDC_SYSTEM_HANDLE)->items(), ElementsAre("33 (QxUlmoWDF00)"));
    EXPECT_EQ(control(IDC_SYSTEM_HANDLE)->selectedIndex(), 0);
    EXPECT_TRUE(enabled(IDC_SYSTEM_HANDLE));
    EXPECT_EQ(textOf(IDC_CURRENT_FIRMWARE), "Image 2");
    EXPECT_EQ(textOf(IDC_BOOT_VERSION), "3.05.07.042");
    EXPECT_TRUE(checked(IDC_IMAGE2));
    EXPECT_FALSE(checked(IDC_IMAGE0));
    EXPECT_TRUE(enabled(IDC_IMAGE0));
    // The checked image 2 is already the next image, so there is nothing to write.
    EXPECT_FALSE(enabled(IDC_ACTIVATE));
    EXPECT_EQ(status(), "");
}

// The next image is 1 here, yet no button may be checked: a board in Safe Boot shows no choice
// until the user makes one. Image 0 stays available as the way out.
TEST_F(BootFwPageTest, SafeBootRecordShowsTheFallbackWithNoImageChosen) {
    addSystem({.current = kSafeBootImage, .next = 1, .image1Option = 0x4});
    openPage();

    EXPECT_EQ(textOf(IDC_CURRENT_FIRMWARE), "Safe Boot");
    EXPECT_EQ(status(), string(IDS_SAFE_BOOT));
    EXPECT_FALSE(checked(IDC_IMAGE0));
    EXPECT_FALSE(checked(IDC_IMAGE1));
    EXPECT_FALSE(checked(IDC_IMAGE2));
    EXPECT_TRUE(enabled(IDC_IMAGE0));
    EXPECT_FALSE(enabled(IDC_ACTIVATE));
}

// An alternative image can be chosen only if its option word equals exactly one named bit. With
// bits 2 and 5 named, 0x4 gives "Histogram" and 0x20 "Peak Detect", while 0x8 has no name and 0x24
// is two bits at once, so both leave the plain text and a disabled button. Streaming firmware is
// the exception: its text depends on the marker word, and the button stays disabled either way.
TEST_F(BootFwPageTest, RadioTextsNameTheAlternativeImages) {
    struct Case {
        const char* what;
        StateSpec spec;
        bool named; // bits 2 "Histogram" and 5 "Peak Detect" of the board type are named
        const char* image1;
        bool image1Enabled;
        const char* image2;
        bool image2Enabled;
    };
    const Case cases[] = {
        {"streaming firmware with its marker",
         {.image1Option = 0x4, .image2Option = 0x20, .running = 0x750, .marker = 1},
         true,
         "Image 1 (Data Streaming)",
         false,
         "Image 2",
         false},
        {"streaming firmware without a marker",
         {.image1Option = 0x4, .running = 0x7F0},
         true,
         "Image 1",
         false,
         "Image 2",
         false},
        {"no alternative images", {}, true, "Image 1", false, "Image 2", false},
        {"options matched and not",
         {.image1Option = 0x4, .image2Option = 0x8, .running = 0x710},
         true,
         "Image 1 (Histogram)",
         true,
         "Image 2",
         false},
        {"both options matched",
         {.image1Option = 0x20, .image2Option = 0x4},
         true,
         "Image 1 (Peak Detect)",
         true,
         "Image 2 (Histogram)",
         true},
        {"an option word of two options matches no single one",
         {.image1Option = 0x24},
         true,
         "Image 1",
         false,
         "Image 2",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the systems of earlier rounds would still be listed and the size check
        // below would fail.
        resetFakes();
        if (c.named) {
            FwPageFakeAddOptionText(kBoardType, 1, 2, "Histogram");
            FwPageFakeAddOptionText(kBoardType, 1, 5, "Peak Detect");
        }
        addSystem(c.spec);
        openPage();
        EXPECT_EQ(textOf(IDC_IMAGE1), c.image1);
        EXPECT_EQ(enabled(IDC_IMAGE1), c.image1Enabled);
        EXPECT_EQ(textOf(IDC_IMAGE2), c.image2);
        EXPECT_EQ(enabled(IDC_IMAGE2), c.image2Enabled);
        ASSERT_EQ(page->systems().size(), 1u);
        // Both names are kept for the system even when none of its images matches; the 2 holds
        // because all the cases set `named`.
        EXPECT_EQ(page->systems()[0].optionTexts.size(), 2u);
    }
}

// Activate compares the choice with the next image, not with the running one. Here image 0 runs
// and image 1 is next, so choosing 1 offers nothing, while choosing 0 enables the button although
// 0 is what runs now.
TEST_F(BootFwPageTest, ChoosingTheImageAlreadyNextWritesNothing) {
    FwPageFakeAddOptionText(kBoardType, 1, 2, "Histogram");
    addSystem({.current = 0, .next = 1, .image1Option = 0x4});
    openPage();
    // Drops the calls made while opening, so the empty list below speaks for Activate alone.
    QxSsmFakeClearLog();

    ASSERT_TRUE(click(IDC_IMAGE1));
    EXPECT_FALSE(enabled(IDC_ACTIVATE));
    // Pressed anyway (the button is only disabled): the choice equals the next image.
    page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_ACTIVATE, BN_CLICKED),
                      LPARAM(control(IDC_ACTIVATE)->m_hWnd));
    EXPECT_THAT(lockingCalls(), IsEmpty());
    EXPECT_THAT(prompts->messages, IsEmpty());

    ASSERT_TRUE(click(IDC_IMAGE0));
    EXPECT_TRUE(enabled(IDC_ACTIVATE));
}

// A slot is a radio button to assistive technology, and its action chooses it as a click does.
TEST_F(BootFwPageTest, ChoosingASlotThroughAssistiveTechnologyEnablesActivate) {
    // Bit 2 is 0x4, the option word of image 1; without this name the slot would be disabled and
    // could not be chosen.
    FwPageFakeAddOptionText(kBoardType, 1, 2, "Histogram");
    addSystem({.current = 0, .next = 0, .image1Option = 0x4});
    openPage();
    QAccessibleInterface* slot =
        QAccessible::queryAccessibleInterface(control(IDC_IMAGE1)->widget());
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->role(), QAccessible::RadioButton);
    EXPECT_EQ(slot->text(QAccessible::Name), "Image 1 (Histogram)");
    ASSERT_NE(slot->actionInterface(), nullptr);
    // The first action offered is the one performed, so the case does not depend on how the action
    // is called.
    const QStringList actions = slot->actionInterface()->actionNames();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_FALSE(enabled(IDC_ACTIVATE));
    slot->actionInterface()->doAction(actions.front());
    EXPECT_TRUE(checked(IDC_IMAGE1));
    EXPECT_FALSE(checked(IDC_IMAGE0));
    EXPECT_TRUE(enabled(IDC_ACTIVATE));
}

// The same through the accessibility bus of a desktop, as a screen reader user does.
TEST_F(BootFwPageTest, ChoosingASlotThroughAtSpiEnablesActivateOnAnXServer) {
    // Needs a real X server and a session bus, since the request has to arrive from another
    // process.
    if (QGuiApplication::platformName() != "xcb" ||
        std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        GTEST_SKIP() << "not on a desktop with an accessibility bus (see on_desktop.sh)";
    FwPageFakeAddOptionText(kBoardType, 1, 2, "Histogram");
    addSystem({.current = 0, .next = 0, .image1Option = 0x4});
    openPage();
    host.SetWindowText("Boot Firmware host");
    host.ShowWindow(SW_SHOW);
    page->MoveWindow(0, 0, 500, 300);
    page->ShowWindow(SW_SHOW);
    // The script looks for the button from outside, so the window has to be on screen before it
    // starts.
    ASSERT_TRUE(zarn::ui::test::waitUntilExposed(page->widget()));
    QProcess reader;
    // Puts the script's error output into `said`, which is printed when a check fails.
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start("/usr/bin/python3", {ZARN_CHOOSE_SLOT_SCRIPT, QCoreApplication::applicationName(),
                                      "Image 1 (Histogram)"});
    // Keeps messages flowing while the script runs, because its accessibility requests are
    // answered by this very process; a blocking wait would leave them hanging. After 60 seconds
    // the case fails.
    ASSERT_TRUE(zarn::ui::RunModalLoopUntil([&] { return reader.state() == QProcess::NotRunning; },
                                            std::chrono::seconds(60)));
    const std::string said = reader.readAll().toStdString();
    EXPECT_EQ(reader.exitCode(), 0) << said;
    EXPECT_THAT(said, HasSubstr("OK")) << said;
    EXPECT_TRUE(checked(IDC_IMAGE1));
    EXPECT_TRUE(enabled(IDC_ACTIVATE));
}

// The target is the second of two listed systems, so the write must follow the selected line and
// not simply the first system. Answering No to the shutdown question leaves the written choice in
// place.
TEST_F(BootFwPageTest, ActivateWritesTheChoiceAndNoToTheShutdownKeepsIt) {
    FwPageFakeAddOptionText(kBoardType, 1, 2, "Histogram");
    addSystem({.name = "QxBrenthWDF00", .type = 0x490, .handle = 0x10});
    addSystem({.current = 0, .next = 0, .image1Option = 0x4});
    openPage();
    ASSERT_EQ(control(IDC_SYSTEM_HANDLE)->items().size(), 2);
    ASSERT_TRUE(control(IDC_SYSTEM_HANDLE)->userSelect(1));
    QxSsmFakeClearLog();

    ASSERT_TRUE(click(IDC_IMAGE1));
    if (const char* folder = std::getenv("ZARN_BOOTFW_SHOTS"))
        page->widget()->grab().save(QString(folder) + "/bootfw-page-offscreen.png");
    ASSERT_TRUE(click(IDC_ACTIVATE));

    // The system before it is lent and given back while the page looks for its handle.
    EXPECT_THAT(lockingCalls(),
                ElementsAre("QxGetSystem", "QxFreeSystem", "QxGetSystem", "QxSet", "QxFreeSystem"));
    // One write only, carrying image 1.
    EXPECT_THAT(nextImageWrites(), ElementsAre(1u));
    EXPECT_THAT(prompts->messages, ElementsAre(string(IDS_ASK_SHUTDOWN)));
    EXPECT_THAT(prompts->shutdowns, IsEmpty());
    // The record takes the new value after the write succeeds, which is why Activate goes off
    // again without a rescan.
    EXPECT_EQ(page->systems()[1].nextImage, 1);
    EXPECT_FALSE(enabled(IDC_ACTIVATE));
    EXPECT_TRUE(checked(IDC_IMAGE1));

    // The choice now stands: clicking it again offers nothing to write.
    ASSERT_TRUE(click(IDC_IMAGE0));
    ASSERT_TRUE(click(IDC_IMAGE1));
    EXPECT_FALSE(enabled(IDC_ACTIVATE));
}

TEST_F(BootFwPageTest, YesAsksForAnOrdinaryPowerOffAndARefusalIsReported) {
    addSystem({.current = 1, .next = 1});
    openPage();
    // Answers are used in order: Yes to the shutdown question, then OK to the message that the
    // shutdown failed. The "Cancel" below is what makes the power-off request fail.
    prompts->answers = {"Yes", "OK"};
    prompts->shutdownAnswer = "Cancel";

    ASSERT_TRUE(click(IDC_IMAGE0));
    ASSERT_TRUE(click(IDC_ACTIVATE));

    // Image 0 is written before the question is asked, so the refused power-off does not undo it.
    EXPECT_THAT(nextImageWrites(), ElementsAre(0u));
    EXPECT_THAT(prompts->shutdowns, ElementsAre("systemctl poweroff"));
    EXPECT_THAT(prompts->messages,
                ElementsAre(string(IDS_ASK_SHUTDOWN), string(IDS_SHUTDOWN_FAILED)));
}

// Covers the two places where Activate can stop: the system cannot be borrowed, or it is borrowed
// and the parameter is refused. In both the record must keep its old next image, and no shutdown
// may be offered for a choice that was not stored.
TEST_F(BootFwPageTest, FailedWritesChangeNoRecordAndAskNothing) {
    struct Case {
        const char* what;
        bool heldElsewhere; // the system cannot be lent: 1010
        int32_t setAnswer;  // QxSet's answer: 1011 when negative
        std::string status;
    };
    const Case cases[] = {
        {"system not found", true, 0,
         "Error: Could not get system handle for system 33.  If the system is active, close the "
         "program using it and restart Quadralynx Manager."},
        {"parameter refused", false, -45, "Error -45 setting next firmware location."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetFakes();
        // The prompt handler lives for the whole test, so messages of an earlier round would
        // otherwise count against this one.
        prompts->messages.clear();
        addSystem({.current = 0, .next = 0, .image1Option = 0x4});
        FwPageFakeAddOptionText(kBoardType, 1, 2, "Histogram");
        openPage();
        // Scripted after the page is open, so that the failure meets Activate and not the opening.
        if (c.heldElsewhere)
            QxSsmFakeSetAnswer("QxGetSystem", 0, -5);
        if (c.setAnswer < 0)
            QxSsmFakeSetAnswer("QxSet", 0, c.setAnswer);

        ASSERT_TRUE(click(IDC_IMAGE1));
        ASSERT_TRUE(click(IDC_ACTIVATE));
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(page->systems()[0].nextImage, 0);
        EXPECT_THAT(prompts->messages, IsEmpty());
        if (!c.heldElsewhere) { // the lent system goes back after a refused write too
            EXPECT_EQ(lockingCalls().back(), "QxFreeSystem");
        }
        // Cleared whether or not they were set, so a refusal cannot reach the next round.
        QxSsmFakeClearAnswer("QxGetSystem", 0);
        QxSsmFakeClearAnswer("QxSet", 0);
    }
}

// The held system is one the page does not even list, yet it must disable everything: the check
// covers all systems of the resource manager, not just the listed ones.
TEST_F(BootFwPageTest, HeldSystemDisablesThePageUntilItIsFreed) {
    FwPageFakeAddOptionText(kBoardType, 1, 2, "Histogram");
    addSystem({.name = "QxDemo00", .type = 0x8000, .handle = 0x40001});
    addSystem({.current = 0, .next = 0, .image1Option = 0x4});
    openPage();
    ASSERT_TRUE(enabled(IDC_IMAGE1));

    FwPageFakeState(1)->State = 1; // another program holds the emulated system
    page->SendMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0, 0);
    EXPECT_EQ(status(), string(IDS_SYSTEMS_ACTIVE));
    for (UINT id : {IDC_SYSTEM_HANDLE, IDC_IMAGE0, IDC_IMAGE1, IDC_IMAGE2, IDC_ACTIVATE})
        EXPECT_FALSE(enabled(id)) << id;

    page->SendMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0, 0); // still held: stays disabled
    EXPECT_FALSE(enabled(IDC_SYSTEM_HANDLE));

    // Once nothing is held, the same message brings back the list, the buttons and the option text
    // without the page being reopened.
    FwPageFakeState(1)->State = 0;
    page->SendMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0, 0);
    EXPECT_EQ(status(), "");
    EXPECT_TRUE(enabled(IDC_SYSTEM_HANDLE));
    EXPECT_TRUE(enabled(IDC_IMAGE0));
    EXPECT_TRUE(enabled(IDC_IMAGE1));
    EXPECT_EQ(textOf(IDC_IMAGE1), "Image 1 (Histogram)");
    EXPECT_THAT(control(IDC_SYSTEM_HANDLE)->items(), ElementsAre("33 (QxUlmoWDF00)"));
}

TEST_F(BootFwPageTest, SelectingAHeldSystemKeepsActivateOff) {
    addSystem({.name = "QxBrenthWDF00", .type = 0x490, .handle = 0x10});
    addSystem({.current = 0, .next = 0});
    openPage();
    FwPageFakeState(2)->State = 1;
    ASSERT_TRUE(control(IDC_SYSTEM_HANDLE)->userSelect(1));
    EXPECT_EQ(status(), string(IDS_SYSTEMS_ACTIVE));
    EXPECT_FALSE(enabled(IDC_ACTIVATE));
}

// Each round breaks one step of the start-up scan, in the order the page takes them: loading the
// client, finding its entries, counting the systems and reading a state. The page must still open,
// with an empty list and the reason in its status text.
TEST_F(BootFwPageTest, StartUpFailuresAreReportedInTheStatusText) {
    struct Case {
        const char* what;
        const char* rmClient;
        // The value 1 can stand for "no script" because each round adds exactly one system, so the
        // natural count is 1 anyway.
        int32_t countAnswer; // 1: leave the count alone
        int32_t failedIndex; // 0: none
        std::string status;
    };
    const Case cases[] = {
        {"client missing", "QxNoSuchClient.dll", 1, 0, "Error: Could not load QxRm.dll. "},
        {"client without the entries", "QxSsmFake.dll", 1, 0,
         "Error: could not find function pointer for QxRmGetNumberOfSystems. "},
        {"count refused", kFakeModule, -20, 0,
         "Error: Could not retrieve number of systems. Error code: -20."},
        {"no systems", kFakeModule, 0, 0, "No Quadralynx systems found."},
        {"state unreadable", kFakeModule, 1, 1,
         "Error: Could not retrieve system state. Error code: -20."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetFakes();
        addSystem({});
        if (c.countAnswer != 1)
            FwPageFakeSetSystemCount(c.countAnswer);
        if (c.failedIndex != 0)
            FwPageFakeFailStateByIndex(c.failedIndex, -20);
        openPage(c.rmClient);
        // Only the beginning is compared, which leaves room for details that follow the fixed
        // wording.
        EXPECT_THAT(status(), testing::StartsWith(c.status));
        EXPECT_THAT(control(IDC_SYSTEM_HANDLE)->items(), IsEmpty());
        EXPECT_FALSE(enabled(IDC_ACTIVATE));
    }
}

// The message answers 0 while at least one system is listed and 1 when none is. The three steps
// change the same system behind the page's back: a new image, a fallback, and the loss of its
// capability bit.
TEST_F(BootFwPageTest, FirmwareListUpdateRescansAndAnswersWhetherAnyIsListed) {
    addSystem({.current = 0, .next = 0});
    openPage();
    // Changing the fake's state alone does not reach the page, which keeps the copy from its last
    // scan until the message arrives.
    FwPageFakeState(1)->Param81 = 1;
    FwPageFakeState(1)->Param82 = 1;
    EXPECT_EQ(page->SendMessage(UWM_ZARN_UPDATE_FPGA_LIST, 0, 0), 0);
    EXPECT_EQ(textOf(IDC_CURRENT_FIRMWARE), "Image 1");
    EXPECT_TRUE(checked(IDC_IMAGE1));
    EXPECT_EQ(page->systems()[0].nextImage, 1);

    // The board fell back at its next start: the choice shown before is gone.
    FwPageFakeState(1)->Param81 = uint32_t(kSafeBootImage);
    EXPECT_EQ(page->SendMessage(UWM_ZARN_UPDATE_FPGA_LIST, 0, 0), 0);
    EXPECT_EQ(textOf(IDC_CURRENT_FIRMWARE), "Safe Boot");
    // Parameter 82 still says image 1, so the cleared button follows from the Safe Boot state and
    // not from a changed next image.
    EXPECT_FALSE(checked(IDC_IMAGE1));

    // With its only system no longer selectable, the page has to clear the old firmware text as
    // well as disable its controls.
    FwPageFakeState(1)->CapsSupported = 0;
    EXPECT_EQ(page->SendMessage(UWM_ZARN_UPDATE_FPGA_LIST, 0, 0), 1);
    EXPECT_FALSE(enabled(IDC_SYSTEM_HANDLE));
    EXPECT_FALSE(enabled(IDC_IMAGE0));
    EXPECT_EQ(textOf(IDC_CURRENT_FIRMWARE), "");
}

} // namespace
