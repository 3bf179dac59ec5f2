// The page over scripted client answers: which systems get rows and what their cells and tips
// say, the status tick, Apply, Refresh Now, the double-click, the system menu, Enable Remote
// and the error view.
#include "manager/qxoptionsrm/tests/page_fixture.h"
#include "platform/registry/registry.h"

#include <fstream>
#include <gmock/gmock.h>

using namespace zarn::rmpage;
using namespace zarn::rmpage::test;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// Empty when the value is missing, which lets a case tell a value never written from a written 0.
std::optional<uint32_t> machineDword(const char* key, const char* name) {
    auto v = zarn::reg::Registry::instance().getValue(zarn::reg::Hive::LocalMachine, key, name);
    return v ? v->asDword() : std::nullopt;
}

size_t callsOf(const char* operation) {
    size_t n = 0;
    for (const std::string& op : qxSsmFakeOperations())
        n += op == operation ? 1 : 0;
    return n;
}

// Ten states go in and four rows come out. The six rejected ones each break one limit: 51 boards,
// 7 or 33 bits, 0 or 101 channels, and handle 0. Handles are shown in decimal, so 0x40001 reads
// 262145 and 0x80004 reads 524292.
TEST_F(RmPageTest, RowsSkipInvalidSystemsAndShowEachCellWithItsTip) {
    // State 4 with owner 0 is the remote case: its status cell reads Remote, and the tip of its
    // handle cell gives the address instead of the handle.
    QXSYSTEMSTATE remote = heldBy(systemState(0x80004, "QxRemote", 1, 4, 12), 0, 4);
    std::snprintf(remote.RemoteAddress, sizeof remote.RemoteAddress, "10.0.0.7");
    setStates({systemState(0x40001, "QxDemo 8-bit", 1, 2, 8, int64_t(1) << 30),
               systemState(7, "TooManyBoards", 51, 2, 8), systemState(8, "Bits7", 1, 2, 7),
               systemState(9, "Bits33", 1, 2, 33), systemState(10, "NoChannel", 1, 0, 8),
               systemState(11, "Channels101", 1, 101, 8), systemState(0, "NoHandle", 1, 2, 8),
               heldBy(systemState(0x40002, "Mine", 1, 8, 14, 1048575), self()),
               heldBy(systemState(0x40003, "Theirs", 3, 6, 16, 1023), 4242), remote});
    openPage();
    ASSERT_EQ(list()->GetItemCount(), 4);
    EXPECT_THAT(row(0), ElementsAre("262145", "N/A", "QxDemo 8-bit", "SN0100", "1", "2", "8",
                                    "1 GS", "Inactive"));
    // Rows 1 and 2 both have State 1; the owner's process ID alone makes one Inactive and the
    // other Active.
    EXPECT_THAT(row(1), ElementsAre("262146", "N/A", "Mine", "SN0100", "1", "8", "14", "1023 kS",
                                    "Inactive"));
    EXPECT_THAT(row(2),
                ElementsAre("262147", "N/A", "Theirs", "SN0100", "3", "6", "16", "1023", "Active"));
    EXPECT_THAT(row(3), ElementsAre("524292", "N/A", "QxRemote", "SN0100", "1", "4", "12", "1 MS",
                                    "Remote"));
    CToolTipListCtrl& tips = page->systemList();
    EXPECT_EQ(tips.GetItemToolTipText(0, 0), "Handle: 262145");
    EXPECT_EQ(tips.GetItemToolTipText(0, 1),
              "Either no firmware is available, or the firmware version cannot be read.");
    EXPECT_EQ(tips.GetItemToolTipText(0, 2), "Quadralynx QxDemo 8-bit");
    EXPECT_EQ(tips.GetItemToolTipText(0, 3), "S/N #: SN0100");
    EXPECT_EQ(tips.GetItemToolTipText(0, 4), "1 board");
    EXPECT_EQ(tips.GetItemToolTipText(0, 5), "2 channels");
    EXPECT_EQ(tips.GetItemToolTipText(0, 6), "8 bits");
    EXPECT_EQ(tips.GetItemToolTipText(0, 7), "Memory size: 1 GS");
    EXPECT_EQ(tips.GetItemToolTipText(1, 8), "Status: Inactive"); // held by this very process
    // With several boards the tip lists each board's serial number, three here for BoardCount 3,
    // while the cell shows the first alone.
    EXPECT_EQ(tips.GetItemToolTipText(2, 3),
              "Board 1 S/N #: SN0100\r\nBoard 2 S/N #: SN0101\r\nBoard 3 S/N #: SN0102");
    EXPECT_EQ(tips.GetItemToolTipText(2, 8), "Status: Active");
    EXPECT_EQ(tips.GetItemToolTipText(3, 0), "IP Address: 10.0.0.7");
    // Opening the page selects the first row, which the cases that do not select a row themselves
    // rely on.
    EXPECT_EQ(list()->GetNextItem(-1, LVNI_SELECTED), 0);
}

// Units step by 1024 and the division drops the remainder: 1048575 is one short of 1 MS and gives
// 1023 kS, and 5 GS plus 7 samples stays 5 GS. Below 1024, zero and negative counts included, the
// plain number is shown.
TEST_F(RmPageTest, MemoryTexts) {
    const std::pair<int64_t, const char*> cases[] = {{int64_t(1) << 30, "1 GS"},
                                                     {(int64_t(5) << 30) + 7, "5 GS"},
                                                     {1048576, "1 MS"},
                                                     {1048575, "1023 kS"},
                                                     {1024, "1 kS"},
                                                     {1023, "1023"},
                                                     {0, "0"},
                                                     {-5, "-5"}};
    for (const auto& [samples, text] : cases)
        EXPECT_EQ(memoryText(samples), text) << samples;
}

// Each tick that the service answers sends the host one status message, whether or not a state
// changed, so the count goes from 1 to 3 over three ticks.
TEST_F(RmPageTest, SelectingAHeldSystemShowsItsOwnerAndTheTickFollowsTheService) {
    QXSYSTEMSTATE held = heldBy(systemState(0x40001, "QxDemo 8-bit", 1, 2, 8), 4242);
    held.LockMinutes = 2;
    held.LockSeconds = 5;
    setStates({systemState(0x40001, "QxDemo 8-bit", 1, 2, 8)});
    openPage();
    page->OnListClick();
    settle();
    EXPECT_FALSE(visible(IDC_OWNER_STATIC));
    tick();
    EXPECT_EQ(host.count(UWM_ZARN_SYSTEM_STATUS_CHANGE), 1u);

    setStates({held});
    tick();
    EXPECT_EQ(list()->GetItemText(0, 8), "Active");
    EXPECT_EQ(page->systemList().GetItemToolTipText(0, 8), "Status: Active");
    EXPECT_EQ(text(IDC_OWNER_STATIC), "\nOwner: /opt/scope/Velotrace   Process ID:  4242");
    EXPECT_EQ(text(IDC_ACTIVE_TIME_STATIC), "Active for: 0 hrs 2 minutes 5 seconds 0 ms");
    EXPECT_TRUE(visible(IDC_OWNER_STATIC));

    setStates({systemState(0x40001, "QxDemo 8-bit", 1, 2, 8)});
    tick();
    EXPECT_EQ(list()->GetItemText(0, 8), "Inactive");
    EXPECT_FALSE(visible(IDC_OWNER_STATIC));
    EXPECT_EQ(host.count(UWM_ZARN_SYSTEM_STATUS_CHANGE), 3u);

    QxRmFakeSetCountAnswer(-20); // no service: the other pages hear nothing
    tick();
    EXPECT_EQ(host.count(UWM_ZARN_SYSTEM_STATUS_CHANGE), 3u);
}

// The field's leading digits are what counts: 12abc stores 12 and empty text stores 0. Apply
// compares with the value in use, so the untouched 300 leaves the registry without a Refresh
// value.
TEST_F(RmPageTest, ApplyWritesTheLeadingNumberOnlyWhenItChanged) {
    setStates({systemState(0x40001, "QxDemo 8-bit", 1, 2, 8)});
    openPage();
    EXPECT_EQ(text(IDC_REFRESH_EDIT), "300");
    page->Apply();
    EXPECT_FALSE(machineDword("SOFTWARE\\Zarn\\ResourceManager", "Refresh")); // unchanged

    const std::pair<const char*, uint32_t> cases[] = {{"12abc", 12}, {"", 0}, {"45", 45}};
    for (const auto& [typed, value] : cases) {
        page->SetDlgItemText(IDC_REFRESH_EDIT, typed);
        page->Apply();
        EXPECT_EQ(machineDword("SOFTWARE\\Zarn\\ResourceManager", "Refresh"), value) << typed;
        EXPECT_EQ(page->refreshValue(), value);
    }
    // The host's Exit asks every page to apply.
    page->SetDlgItemText(IDC_REFRESH_EDIT, "77");
    EXPECT_EQ(page->SendMessage(UWM_ZARN_APPLY, 0, 0), 0);
    EXPECT_EQ(machineDword("SOFTWARE\\Zarn\\ResourceManager", "Refresh"), 77u);
}

TEST_F(RmPageTest, NonAdministratorsCannotEditTheRefreshPeriod) {
    admin = false;
    setStates({systemState(0x40001, "QxDemo 8-bit", 1, 2, 8)});
    openPage();
    EXPECT_FALSE(page->GetDlgItem(IDC_REFRESH_EDIT)->IsWindowEnabled());
    EXPECT_EQ(page->GetDlgItem(IDC_REFRESH_EDIT)->widget()->toolTip().toStdString(),
              "You must have administrative rights to edit the refresh rate.\r\nIf you wish to "
              "do so, please close the application and log on as an administrator.");
    // Without the emulated-board library in the system folder there are no virtual systems.
    EXPECT_FALSE(page->GetDlgItem(IDC_VIRTUAL_SYSTEM)->IsWindowEnabled());
}

// Three calls take three ways: a rebuild when nothing is held here, a refresh that keeps the list
// when this process holds a system, and a prompt when that refresh fails.
TEST_F(RmPageTest, RefreshNowRebuildsUnlessThisProcessHoldsASystem) {
    setStates({systemState(0x40001, "QxDemo 8-bit", 1, 2, 8)});
    openPage();
    setStates({systemState(0x40001, "QxDemo 8-bit", 1, 2, 8),
               systemState(0x40002, "QxDemo 16-bit", 1, 2, 16)});
    page->OnRefreshNow();
    EXPECT_EQ(list()->GetItemCount(), 2);

    // The service now reports one system, so a list still at two rows proves that no rebuild took
    // place.
    setStates({heldBy(systemState(0x40001, "QxDemo 8-bit", 1, 2, 8), self())});
    page->OnRefreshNow();
    EXPECT_EQ(QxRmFakeRefreshCalls(), 1u); // the service refreshed its handles ...
    EXPECT_EQ(list()->GetItemCount(), 2);  // ... and the list stayed as it was

    QxRmFakeSetRefreshAnswer(-20);
    page->OnRefreshNow();
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_EQ(prompts->asked[0].caption, "Error");
    EXPECT_EQ(prompts->asked[0].text, "Error: Could not refresh system. Error code -20");
}

// 0x40001 counts as emulated and gets no QxSet, 0x1201 as hardware and gets five, each with 28 as
// first argument.
TEST_F(RmPageTest, DoubleClickResetsOnlyHardwareSystems) {
    setStates({systemState(0x40001, "QxDemo 8-bit", 1, 2, 8), systemState(0x1201, "Hw", 1, 1, 16)});
    openPage();
    page->OnListDoubleClick(); // the emulated system is selected
    EXPECT_EQ(callsOf("QxSet"), 0u);
    list()->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    list()->SetItemState(0, 0, LVIS_SELECTED);
    page->OnListDoubleClick();
    const auto calls = qxSsmFakeCalls();
    ASSERT_EQ(calls.size(), 5u);
    for (const auto& c : calls) {
        EXPECT_STREQ(c.Operation, "QxSet");
        EXPECT_EQ(c.Handle, 0x1201u);
        EXPECT_EQ(c.Args[0], 28);
    }
}

// Items of a menu as "text" with "(grey)" and "(checked)" marks, submenus indented.
std::vector<std::string> menuItems(CMenu& menu, const std::string& indent = "") {
    // Goes down into each submenu right after its own title, adding two spaces to the indent per
    // level, so one flat vector keeps both order and nesting.
    std::vector<std::string> out;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const UINT state = menu.GetMenuState(UINT(i), MF_BYPOSITION);
        std::string item =
            indent + ((state & MF_SEPARATOR) ? "---" : menu.GetMenuString(UINT(i), MF_BYPOSITION));
        if (state & MF_GRAYED)
            item += " (grey)";
        if (state & MF_CHECKED)
            item += " (checked)";
        out.push_back(item);
        if (CMenu* sub = menu.GetSubMenu(i))
            for (const std::string& s : menuItems(*sub, indent + "  "))
                out.push_back(s);
    }
    return out;
}

// Adds hardware system 0x1201 to the scripted API, since the calibration part of the menu depends
// on what that API answers for the system, while the list rows come from setStates.
class RmMenuTest : public RmPageTest {
protected:
    void SetUp() override {
        RmPageTest::SetUp();
        QXSYSTEMINFO info{};
        info.Size = sizeof info;
        info.ChannelCount = 2;
        info.SampleBits = 8;
        ASSERT_GE(QxSsmFakeAddSystem(0x1201, &info), 0);
        QxSsmFakeSetRecordSize(58, 4);
        QxSsmFakeSetRecordSize(59, 4);
    }
    // The chooser runs inside OnSystemMenu, so the popup is copied into text while it still
    // exists. The returned value stands for the user's pick, and 0 picks nothing.
    std::vector<std::string> openMenu(UINT choose = 0) {
        std::vector<std::string> shown;
        page->setMenuChooser([&](CMenu& popup) {
            shown = menuItems(popup);
            return choose;
        });
        page->OnSystemMenu();
        return shown;
    }
};

// A calibration submenu appears only when the driver has a record for its parameter: 59 brings
// Default Calibration Mode, and 58 adds Calibration Mode above it. A value of 1 checks Factory
// Settings and 0 checks Auto Calibrate.
TEST_F(RmMenuTest, CompositionFollowsWhatTheDriverAnswers) {
    setStates({systemState(0x1201, "Hw", 1, 2, 8)});
    openPage();
    const uint32_t factory = 1;
    QxSsmFakeSetRecord(0x1201, 0, 59, 0, &factory, 4);
    EXPECT_THAT(openMenu(),
                ElementsAre("---", "Aux I/O Configuration", "---", "Default Calibration Mode",
                            "  Factory Settings (checked)", "  Auto Calibrate"));
    // 58 and 59 get opposite values, so a menu that mixed up the two parameters would show the
    // checks the wrong way round.
    const uint32_t automatic = 0;
    QxSsmFakeSetRecord(0x1201, 0, 58, 0, &automatic, 4);
    EXPECT_THAT(openMenu(), ElementsAre("---", "Aux I/O Configuration", "---", "Calibration Mode",
                                        "  Factory Settings", "  Auto Calibrate (checked)",
                                        "Default Calibration Mode", "  Factory Settings (checked)",
                                        "  Auto Calibrate"));
    // Every system lent for the look-up went back.
    EXPECT_EQ(callsOf("QxGetSystem"), callsOf("QxFreeSystem"));
}

TEST_F(RmMenuTest, NeitherModeAnsweredLeavesOnlyAuxIo) {
    setStates({systemState(0x1201, "Hw", 1, 2, 8)});
    openPage();
    EXPECT_THAT(openMenu(), ElementsAre("---", "Aux I/O Configuration"));
}

// The status comes from the page's own state records. A system held by process 4242 is not even
// fetched from the API, so its calibration modes are not asked for.
TEST_F(RmMenuTest, ASystemInUseOffersOnlyAGreyedAuxIo) {
    setStates({heldBy(systemState(0x1201, "Hw", 1, 2, 8), 4242)});
    openPage();
    EXPECT_THAT(openMenu(), ElementsAre("---", "Aux I/O Configuration (grey)"));
    EXPECT_EQ(callsOf("QxGetSystem"), 0u);
}

// Each command is expected to write one parameter: 58 for the plain calibration commands, 59 for
// the default ones, with 1 for factory and 0 for automatic.
TEST_F(RmMenuTest, CalibrationCommandsSetTheirParameter) {
    setStates({systemState(0x1201, "Hw", 1, 2, 8)});
    openPage();
    const uint32_t zero = 0;
    QxSsmFakeSetRecord(0x1201, 0, 58, 0, &zero, 4);
    QxSsmFakeSetRecord(0x1201, 0, 59, 0, &zero, 4);
    const std::pair<UINT, std::pair<int, uint32_t>> cases[] = {
        {ID_CALIBRATION_FACTORY, {58, 1}},
        {ID_CALIBRATION_AUTO, {58, 0}},
        {ID_DEFAULT_CALIBRATION_FACTORY, {59, 1}},
        {ID_DEFAULT_CALIBRATION_AUTO, {59, 0}}};
    for (const auto& [command, expected] : cases) {
        // Clearing the log per command keeps earlier QxSet calls out of the search and out of the
        // balance of QxGetSystem and QxFreeSystem.
        QxSsmFakeClearLog();
        openMenu(command);
        const auto calls = qxSsmFakeCalls();
        bool found = false;
        for (uint32_t i = 0; i < calls.size(); ++i) {
            if (std::string(calls[i].Operation) != "QxSet")
                continue;
            // Without this flag a command that made no QxSet call would pass, as the loop would
            // have checked nothing.
            found = true;
            EXPECT_EQ(calls[i].Args[0], expected.first);
            const auto record = qxSsmFakeCallRecord(i);
            ASSERT_EQ(record.size(), 4u);
            uint32_t v = 0;
            std::memcpy(&v, record.data(), 4);
            EXPECT_EQ(v, expected.second);
        }
        EXPECT_TRUE(found) << command;
        EXPECT_EQ(callsOf("QxGetSystem"), callsOf("QxFreeSystem"));
    }
    EXPECT_TRUE(prompts->asked.empty());

    QxSsmFakeSetAnswer("QxSet", 0, -5);
    openMenu(ID_DEFAULT_CALIBRATION_FACTORY);
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_EQ(prompts->asked[0].text, "Could not set caltable flag. Error code -5");
}

// Makes the page see remote support. The folder has to be in place before openPage, so it is
// prepared in SetUp and each case opens the page itself.
class RmRemoteTest : public RmPageTest {
protected:
    void SetUp() override {
        RmPageTest::SetUp();
        // Remote support needs its library in the system folder.
        systemDir = zarn::test::testRoot() / "system";
        std::filesystem::create_directories(systemDir);
        std::ofstream(systemDir / "libQxDevRemote.so") << "";
        setenv("ZARN_SYSTEM_DIR", systemDir.c_str(), 1);
    }
    void TearDown() override {
        RmPageTest::TearDown();
        unsetenv("ZARN_SYSTEM_DIR");
    }
    void toggleRemote(bool on) {
        static_cast<CButton*>(page->GetDlgItem(IDC_ENABLE_REMOTE))->userSetCheck(on);
    }
    std::filesystem::path systemDir;
};

// With a system held by process 4242 the choice is stored and the host told, but the API is not
// re-initialised; the user gets the reason in a prompt.
TEST_F(RmRemoteTest, EnableRemoteWhileAnotherProcessHoldsASystemOnlyRecordsTheChoice) {
    setStates({heldBy(systemState(0x40001, "QxDemo 8-bit", 1, 2, 8), 4242)});
    openPage();
    ASSERT_TRUE(visible(IDC_ENABLE_REMOTE));
    toggleRemote(true);
    EXPECT_EQ(machineDword("SOFTWARE\\Zarn\\RemoteSystems", "RemoteActive"), 1u);
    ASSERT_EQ(host.count(UWM_ZARN_ENABLE_REMOTE), 1u);
    // The message's WPARAM carries the new setting, 1 for on. It is also the last message
    // received, so no reset message followed it.
    EXPECT_EQ(host.received.back().second, 1u);
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_EQ(prompts->asked[0].caption, "Info");
    EXPECT_EQ(prompts->asked[0].text,
              "Changes can only be applied when no Quadralynx systems are active.\nPlease close "
              "all active systems to effect the changes now,\notherwise changes will take "
              "effect next time you restart.");
    EXPECT_EQ(callsOf("QxReInitialize"), 0u);
}

// A toggle has three outcomes here: success sends the host a reset message, -8 raises neither
// message nor prompt, and -5 shows the API's own error text.
TEST_F(RmRemoteTest, EnableRemoteReInitialisesAndReportsTheOutcome) {
    setStates({systemState(0x40001, "QxDemo 8-bit", 1, 2, 8)});
    openPage();
    toggleRemote(true);
    // One toggle calls QxReInitialize twice, and that is the complete log, so the page makes no
    // other API call on the way.
    EXPECT_THAT(qxSsmFakeOperations(), ElementsAre("QxReInitialize", "QxReInitialize"));
    EXPECT_EQ(host.count(UWM_ZARN_SYSTEM_RESET), 1u);
    EXPECT_TRUE(prompts->asked.empty());

    QxSsmFakeSetAnswer("QxReInitialize", 0, -8); // nothing to do: silent
    toggleRemote(false);
    EXPECT_EQ(machineDword("SOFTWARE\\Zarn\\RemoteSystems", "RemoteActive"), 0u);
    EXPECT_EQ(host.count(UWM_ZARN_SYSTEM_RESET), 1u);
    EXPECT_TRUE(prompts->asked.empty());

    QxSsmFakeSetAnswer("QxReInitialize", 0, -5);
    toggleRemote(true);
    EXPECT_EQ(host.count(UWM_ZARN_SYSTEM_RESET), 1u);
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_EQ(prompts->asked[0].caption, "Error");
    char expected[260] = {};
    QxGetErrorString(-5, expected, sizeof expected);
    EXPECT_EQ(prompts->asked[0].text, expected);
}

// The message lists the fixed component names QxRmDLL.dll and QxSSM.dll, not the names passed to
// openPage.
TEST_F(RmPageTest, MissingLibrariesShowTheErrorViewAndTheTickStillRuns) {
    openPage({"QxRmDLLMissing.dll", "QxSsmMissing.dll"});
    EXPECT_FALSE(visible(IDC_SYSTEM_LIST));
    EXPECT_FALSE(visible(IDC_VIRTUAL_SYSTEM));
    EXPECT_TRUE(visible(IDC_MESSAGE_STATIC));
    EXPECT_EQ(text(IDC_MESSAGE_STATIC),
              "The dynamic link libraries that allow viewing and changing eeprom, nvram and flash "
              "settings could not be found by the application.\n\nMissing Components:\n"
              "QxRmDLL.dll\nQxSSM.dll\n");
    // Tick is called directly, without settle: with no client library the status message is
    // expected as soon as it returns.
    page->Tick();
    EXPECT_EQ(host.count(UWM_ZARN_SYSTEM_STATUS_CHANGE), 1u);
}

// The only state has handle 0 and is rejected, so the page opens in its message view although the
// service did report a system. The reset message makes it read the states again.
TEST_F(RmPageTest, NoValidSystemShowsItsMessageAndAResetBringsTheListBack) {
    setStates({systemState(0, "NoHandle", 1, 2, 8)});
    openPage();
    EXPECT_FALSE(visible(IDC_SYSTEM_LIST));
    EXPECT_EQ(text(IDC_MESSAGE_STATIC), "Could not find information about any Quadralynx system.");
    setStates({systemState(0x40001, "QxDemo 8-bit", 1, 2, 8)});
    EXPECT_EQ(page->SendMessage(UWM_ZARN_SYSTEM_RESET, 0, 0), 0);
    EXPECT_TRUE(visible(IDC_SYSTEM_LIST));
    EXPECT_FALSE(visible(IDC_MESSAGE_STATIC));
    EXPECT_EQ(list()->GetItemCount(), 1);
}

} // namespace
