// The manager dialog over the test page libraries: which pages it loads and shows in which
// order, its start-up errors, relays, the remote tab, and how it closes.
#include "manager/host/tests/host_fixture.h"

#include <fstream>

using namespace zarn::manager::test;
using zarn::reg::Value;
using Names = std::vector<std::string>;

namespace {

struct TableCase {
    const char* name;
    int systems;
    const char* states;   // board type : boot support, per system
    bool showRemoteDword; // ShowRemotePage as a nonzero REG_DWORD
    bool showRemoteText;  // ShowRemotePage as REG_SZ "1" (does not count)
    bool remoteActive;
    Names tabs;
    // Holds more than `tabs` when a page is loaded but has no tab.
    Names records;
};

TEST_F(ManagerHostTest, PagesAreFilteredAndOrderedByTheTable) {
    const Names all = {"Resource Manager", "Diagnostics",    "Boot Firmware", "oMniva", "Firmware",
                       "Information",      "Remote Devices", "Lower Case",    "Zeta"};
    // The rows separate the conditions. Boot support 1 on a system brings Boot Firmware, and a
    // firmware board type such as 600 or 7C4 brings Firmware; in the first row the second system
    // alone supplies both. ShowRemotePage as a nonzero REG_DWORD loads the remote page, and
    // RemoteActive then gives it a tab. An unreadable state adds neither firmware page and raises
    // no prompt.
    const TableCase cases[] = {
        {"every page", 2, "801:0,600:1", true, false, true, all, all},
        {"emulated systems only",
         1,
         "801:0",
         false,
         true,
         true,
         {"Resource Manager", "Diagnostics", "oMniva", "Information", "Lower Case", "Zeta"},
         {"Resource Manager", "Diagnostics", "oMniva", "Information", "Lower Case", "Zeta"}},
        {"boot support alone",
         1,
         "802:1",
         false,
         false,
         false,
         {"Resource Manager", "Diagnostics", "Boot Firmware", "oMniva", "Information", "Lower Case",
          "Zeta"},
         {"Resource Manager", "Diagnostics", "Boot Firmware", "oMniva", "Information", "Lower Case",
          "Zeta"}},
        {"a state that cannot be read",
         1,
         "fail",
         false,
         false,
         false,
         {"Resource Manager", "Diagnostics", "oMniva", "Information", "Lower Case", "Zeta"},
         {"Resource Manager", "Diagnostics", "oMniva", "Information", "Lower Case", "Zeta"}},
        {"remote page without a tab",
         1,
         "0x7C4:0",
         true,
         false,
         false,
         {"Resource Manager", "Diagnostics", "oMniva", "Firmware", "Information", "Lower Case",
          "Zeta"},
         {"Resource Manager", "Diagnostics", "oMniva", "Firmware", "Information", "Remote Devices",
          "Lower Case", "Zeta"}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp once; each round calls it again for a new system
        // folder, log and prompt list.
        SetUp();
        usePages(kAllPages);
        useSystems(c.systems, c.states);
        // Values are written only where the row wants them, so a row without them relies on SetUp
        // having dropped those of the row before.
        if (c.showRemoteDword)
            setRemoteValue("ShowRemotePage", Value::dword("", 1));
        if (c.showRemoteText)
            setRemoteValue("ShowRemotePage", Value::string("", "1"));
        if (c.remoteActive)
            setRemoteValue("RemoteActive", Value::dword("", 1));
        openDialog();
        EXPECT_EQ(tabTitles(), c.tabs);
        EXPECT_EQ(recordNames(), c.records);
        EXPECT_TRUE(prompts->asked.empty());
        EXPECT_EQ(dialog->tabControl()->GetCurSel(), 0);
        EXPECT_EQ(visiblePages(), Names{"Resource Manager"});
        // Closed inside the round, because the next SetUp resets the fakes that this dialog uses.
        closeDialog();
    }
}

// RemoteActive is left unset, so the remote page starts loaded but without a tab, and the enable
// message then adds and removes that tab.
TEST_F(ManagerHostTest, TheRemoteTabComesAndGoesAndEveryTabKeepsItsOwnPage) {
    usePages(kAllPages);
    useSystems(1, "801:0");
    setRemoteValue("ShowRemotePage", Value::dword("", 1));
    openDialog();
    const Names without = {"Resource Manager", "Diagnostics", "oMniva",
                           "Information",      "Lower Case",  "Zeta"};
    ASSERT_EQ(tabTitles(), without);

    // The remote record has no tab, so tab 4 must still show the page it names.
    CTabCtrl* tabs = dialog->tabControl();
    // Record 4 is Remote Devices, while tab 4 belongs to record 5, Lower Case. Using the tab index
    // as a record index would show the wrong page.
    ASSERT_TRUE(tabs->userSelect(4));
    EXPECT_EQ(visiblePages(), Names{"Lower Case"});

    // Registering the same text again yields the same number, so the test can address the dialog
    // by name. A WPARAM of 1 adds the tab and 0 removes it.
    const UINT enable = RegisterWindowMessageA("UWM_ZARN_ENABLE_REMOTE");
    dialog->SendMessage(enable, 1, 0);
    Names with = without;
    with.push_back("Remote Devices"); // at index = its order, past the end
    EXPECT_EQ(tabTitles(), with);
    dialog->SendMessage(enable, 1, 0); // a second enable adds no second tab
    EXPECT_EQ(tabTitles(), with);
    ASSERT_TRUE(tabs->userSelect(6));
    EXPECT_EQ(visiblePages(), Names{"Remote Devices"});

    // The tab is removed while it is the chosen one, so another page has to take over. The checks
    // leave open which page that is.
    dialog->SendMessage(enable, 0, 0);
    EXPECT_EQ(tabTitles(), without);
    EXPECT_EQ(visiblePages().size(), 1u); // the removed tab's page is hidden with it
    EXPECT_NE(visiblePages(), Names{"Remote Devices"});
    dialog->SendMessage(enable, 0, 0); // removing twice is harmless
    EXPECT_EQ(tabTitles(), without);
}

// The remote library lies in the folder, but the cleared flag filters it out during the search.
// The enable message therefore finds no record to make a tab from and must leave the tabs as they
// are.
TEST_F(ManagerHostTest, EnablingTheRemoteTabWithoutARemotePageDoesNothing) {
    usePages({"QxOptionsRm", "QxOptionsRemote"});
    useSystems(1, "801:0");
    openDialog(); // ShowRemotePage clear: the remote library is not even loaded
    EXPECT_EQ(pagesThat("created"), Names{"Resource Manager"});
    dialog->SendMessage(RegisterWindowMessageA("UWM_ZARN_ENABLE_REMOTE"), 1, 0);
    EXPECT_EQ(tabTitles(), Names{"Resource Manager"});
}

// Each case breaks start-up at a different stage: loading the API, finding its entries, finding
// page libraries, creating pages. All end alike, with the error text in place of the tab control
// and no message box. Only the API cases add a list of missing components to the text.
TEST_F(ManagerHostTest, StartUpErrorsNameWhatIsMissing) {
    const std::string missing = "One or more components needed for this application to function "
                                "properly could not be found.";
    const std::string notLoaded = "One or more components needed for this application to "
                                  "function properly cound load be loaded.";
    struct Case {
        const char* name;
        const char* api;
        Names pages;
        std::string text;
    } cases[] = {
        {"no acquisition API",
         "QxSsmAbsent.dll",
         {"QxOptionsRm"},
         missing + "\n\nMissing Components:\nQxSSM.dll"},
        {"an acquisition API without its entries",
         "QxOptionsZeta.dll",
         {"QxOptionsRm"},
         missing + "\n\nMissing Components:\nQxSSM.dll"},
        {"no page library", "QxSsm.dll", {}, missing},
        {"no page could be created",
         "QxSsm.dll",
         {"QxOptionsNoDialog", "QxOptionsNoName"},
         notLoaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        usePages(c.pages);
        // A system is set up even where the API cannot be used, so the zero call count below shows
        // that start-up stopped before asking for systems.
        useSystems(1, "801:0");
        openDialog(c.api);
        EXPECT_EQ(startupError(), c.text);
        EXPECT_TRUE(dialog->GetDlgItem(IDC_STARTUP_ERROR)->IsWindowVisible());
        EXPECT_FALSE(dialog->tabControl()->IsWindowVisible());
        EXPECT_EQ(dialog->tabControl()->GetItemCount(), 0);
        EXPECT_TRUE(prompts->asked.empty());
        if (std::string(c.api) != "QxSsm.dll") {
            EXPECT_EQ(QxSsmFakeCallCount(), 0u); // nothing else was asked
        }
        // "Exit" closes at once when no page was loaded.
        dialog->SendMessage(WM_COMMAND, IDOK, 0);
        // The dialog is hidden here but its object still exists; closeDialog destroys it before
        // the next round.
        EXPECT_FALSE(dialog->IsWindowVisible());
        closeDialog();
    }
}

// Both extra libraries load but give no page. One has a name and fails in creation; the other has
// no GetPageName and is not even tried. Neither raises a prompt, unlike a library that fails to
// load.
TEST_F(ManagerHostTest, PagesThatCannotBeMadeAreLeftOutQuietly) {
    usePages({"QxOptionsRm", "QxOptionsNoDialog", "QxOptionsNoName"});
    useSystems(1, "801:0");
    openDialog();
    EXPECT_EQ(tabTitles(), Names{"Resource Manager"});
    EXPECT_TRUE(prompts->asked.empty());
    EXPECT_EQ(pagesThat("create failed"), Names{"No Dialog"});
    EXPECT_TRUE(pagesThat("created") == Names{"Resource Manager"}); // no GetPageName: never made
    // The relay must pass over libraries that gave no page; only the one live page logs the
    // change.
    dialog->SendMessage(RegisterWindowMessageA("UWM_ZARN_SYSTEM_STATUS_CHANGE"));
    EXPECT_EQ(pagesThat("status change"), Names{"Resource Manager"});
}

// The two text files have names that pass the search, so they are dropped only when loading fails.
// Their records go too, which keeps recordNames equal to the tab titles.
TEST_F(ManagerHostTest, LibrariesThatDoNotLoadAreDroppedWithOneMessage) {
    usePages({"QxOptionsRm", "QxOptionsDiag"});
    for (const char* broken : {"libQxOptionsBroken.so", "libQxOptionsCorrupt.so"})
        std::ofstream(systemDir / broken) << "not a library";
    useSystems(1, "801:0");
    openDialog();
    EXPECT_EQ(tabTitles(), (Names{"Resource Manager", "Diagnostics"}));
    EXPECT_EQ(recordNames(), (Names{"Resource Manager", "Diagnostics"}));
    // Two failures share one prompt. No answer is scripted, so ScriptedPrompts replies with its
    // default.
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_EQ(prompts->asked[0].text, "One or more pages could not be loaded");
}

TEST_F(ManagerHostTest, PagesAreFoundUnderGardelWdfWhenTheSystemFolderHasNone) {
    const auto gardel = zarn::test::testRoot() / "gardel";
    usePages({"QxOptionsDiag", "QxOptionsInfo"}, gardel / "Bin");
    // The value ends in a slash, and the pages lie in the Bin folder below it. The system folder
    // exists but is empty, which is what makes the search go on to this place.
    setenv("GardelWDF", (gardel.string() + "/").c_str(), 1);
    useSystems(1, "801:0");
    openDialog();
    EXPECT_EQ(tabTitles(), (Names{"Diagnostics", "Information"}));
    // Without the order-0 page the first tab's page is shown: a single tab could not be chosen.
    EXPECT_EQ(dialog->tabControl()->GetCurSel(), 0);
    EXPECT_EQ(visiblePages(), Names{"Diagnostics"});
    ASSERT_TRUE(dialog->tabControl()->userSelect(1));
    EXPECT_EQ(visiblePages(), Names{"Information"});
    // A page is placed when it is shown: Diagnostics during start-up, Information when its tab is
    // chosen.
    EXPECT_EQ(pagesThat("placed"), (Names{"Diagnostics", "Information"}));
}

TEST_F(ManagerHostTest, ChoosingATabPlacesItsPageBelowTheTabRow) {
    usePages({"QxOptionsRm", "QxOptionsDiag"});
    useSystems(1, "801:0");
    openDialog();
    CTabCtrl* tabs = dialog->tabControl();
    ASSERT_TRUE(tabs->userSelect(1));
    EXPECT_EQ(visiblePages(), Names{"Diagnostics"});
    CRect client, item, page;
    tabs->GetClientRect(&client);
    tabs->GetItemRect(1, &item);
    // Records are kept in page order, so index 1 is Diagnostics, the page just chosen.
    const CDialog* diag = dialog->pages()[1].page;
    QRect geometry = diag->widget()->geometry();
    // A widget's geometry is relative to its parent. Subtracting the tab control's position in the
    // dialog makes it comparable with the tab control's client area.
    geometry.translate(-tabs->widget()->mapTo(dialog->widget(), QPoint(0, 0)));
    // The page keeps a margin of 4 on each side below the tab row. With a client area of 400 by
    // 300 and a row 20 high it starts at (4, 24), measures 392 by 272 and ends at (396, 296).
    EXPECT_EQ(geometry.topLeft(), QPoint(4, item.Height() + 4));
    EXPECT_EQ(geometry.size(), QSize(client.Width() - 8, client.Height() - item.Height() - 8));
    ASSERT_TRUE(tabs->userSelect(0));
    EXPECT_EQ(visiblePages(), Names{"Resource Manager"});
    // The first entry comes from start-up. Going back to a page places it again, so Resource
    // Manager appears twice.
    EXPECT_EQ(pagesThat("placed"), (Names{"Resource Manager", "Diagnostics", "Resource Manager"}));
}

TEST_F(ManagerHostTest, RelaysReachEveryPageInOrderAndAMessageOfOneLibraryIsUnderstoodByAll) {
    usePages(kAllPages);
    // Board type 600 with boot support 1 lets both firmware pages through, and ShowRemotePage adds
    // the remote one, which makes the nine records checked below.
    useSystems(1, "600:1");
    setRemoteValue("ShowRemotePage", Value::dword("", 1));
    openDialog();
    const Names order = recordNames();
    ASSERT_EQ(order.size(), 9u);
    struct Relay {
        const char* name;
        const char* logged;
    } relays[] = {{"UWM_ZARN_SYSTEM_STATUS_CHANGE", "status change"},
                  {"UWM_ZARN_UPDATE_FPGA_LIST", "fpga list"}};
    for (const Relay& r : relays) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(dialog->SendMessage(RegisterWindowMessageA(r.name)), 0);
        EXPECT_EQ(pagesThat(r.logged), order); // the remote page without a tab too
    }
    // The resource-manager page sends the reset under the number its own library registered.
    CWnd* reset = dialog->pages()[0].page->GetDlgItem(100);
    ASSERT_NE(reset, nullptr);
    ASSERT_TRUE(static_cast<CControl*>(reset)->userClick());
    // Dispatches what the click may have queued, so that the log is complete before it is read.
    zarn::ui::ProcessPendingMessages();
    EXPECT_EQ(pagesThat("system reset"), order);
}

// OK asks the pages in order whether they have pending work and prompts for each that has. "No"
// moves on to the next page; "Yes" stops the closing and brings that page to the front.
TEST_F(ManagerHostTest, OkAsksForEachPageWithPendingWorkAndYesKeepsTheDialogOpen) {
    usePages(
        {"QxOptionsRm", "QxOptionsDiag", "QxOptionsExpert", "QxOptionsFirmware", "QxOptionsInfo"});
    useSystems(1, "600:0");
    openDialog();
    // An answer of 1 makes the page report pending work.
    pageTestSetApplyAnswer("oMniva", 1);
    pageTestSetApplyAnswer("Firmware", 1);
    prompts->answers = {"No", "Yes"};
    dialog->SendMessage(WM_COMMAND, IDOK, 0);
    ASSERT_EQ(prompts->asked.size(), 2u);
    EXPECT_EQ(prompts->asked[0].caption, "Warning");
    EXPECT_EQ(prompts->asked[0].text,
              "There are pending operations on the oMniva page. Do you wish to process them?");
    EXPECT_EQ(prompts->asked[1].text,
              "There are pending operations on the Firmware page. Do you wish to process them?");
    // Information is missing because the round ended at the "Yes" for Firmware, before its turn
    // came.
    EXPECT_EQ(pagesThat("apply"), (Names{"Resource Manager", "Diagnostics", "oMniva", "Firmware"}));
    EXPECT_EQ(dialog->tabControl()->GetItemText(dialog->tabControl()->GetCurSel()), "Firmware");
    EXPECT_EQ(visiblePages(), Names{"Firmware"});
    EXPECT_TRUE(dialog->IsWindowVisible());
    EXPECT_TRUE(pagesThat("told OK").empty());

    // Declining both: every page is told OK, then every page is freed, then the dialog ends.
    pageTestLogClear();
    pageTestSetApplyAnswer("oMniva", 1);
    pageTestSetApplyAnswer("Firmware", 1);
    prompts->answers = {"No", "No"};
    dialog->SendMessage(WM_COMMAND, IDOK, 0);
    const Names pages = {"Resource Manager", "Diagnostics", "oMniva", "Firmware", "Information"};
    EXPECT_EQ(pagesThat("told OK"), pages);
    EXPECT_EQ(pagesThat("freed"), pages);
    const auto log = pageTestLog();
    const auto lastTold = std::find(log.rbegin(), log.rend(), "Information: told OK");
    const auto firstFreed = std::find(log.begin(), log.end(), "Resource Manager: freed");
    // base() of a reverse iterator points one past the element found, hence the + 1 on the other
    // side. With the last "told OK" at index 9 and the first "freed" at 10 this compares 10 < 11;
    // a page freed too early would fail.
    EXPECT_LT(std::distance(log.begin(), lastTold.base()),
              std::distance(log.begin(), firstFreed) + 1);
    EXPECT_FALSE(dialog->IsWindowVisible());
}

// Cancel skips the question about pending work altogether: no page logs "apply", yet each is told
// and freed.
TEST_F(ManagerHostTest, CancelTellsEveryPageAndFreesItBeforeTheLibrariesUnload) {
    usePages({"QxOptionsRm", "QxOptionsDiag", "QxOptionsInfo"});
    useSystems(1, "801:0");
    openDialog();
    dialog->SendMessage(WM_COMMAND, IDCANCEL, 0);
    const Names pages = {"Resource Manager", "Diagnostics", "Information"};
    EXPECT_EQ(pagesThat("told Cancel"), pages);
    EXPECT_EQ(pagesThat("freed"), pages);
    EXPECT_TRUE(pagesThat("apply").empty());
    EXPECT_FALSE(dialog->IsWindowVisible());
    closeDialog(); // unloading after freeing: the sanitizer sees no page code run unmapped
    // The list is unchanged after destruction, so no page was freed a second time.
    EXPECT_EQ(pagesThat("freed"), pages);
}

// Here neither OK nor Cancel is sent; destroying the dialog object alone has to free the pages,
// and without telling them OK.
TEST_F(ManagerHostTest, ADialogDestroyedWithoutClosingStillFreesItsPages) {
    usePages({"QxOptionsRm", "QxOptionsInfo"});
    useSystems(1, "801:0");
    openDialog();
    closeDialog();
    EXPECT_EQ(pagesThat("freed"), (Names{"Resource Manager", "Information"}));
    EXPECT_TRUE(pagesThat("told OK").empty());
}

} // namespace

namespace {

// A window that keeps what the two progress messages carry: the text of a status report and the
// percentage of a processed sector, both taken from LPARAM.
struct BroadcastReceiver : CWnd {
    BroadcastReceiver() {
        // The null parent makes it a top-level window, which is what the broadcast looks for. It
        // is not shown, so delivery cannot depend on visibility.
        CreateEx(0, "Zarn", "receiver", WS_OVERLAPPEDWINDOW, CRect(0, 0, 50, 50), nullptr, 0);
    }
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        // LPARAM is only a pointer to the sender's text, so the string is copied here while the
        // message is being handled.
        if (msg == UWM_ZARN_STATUS_REPORT)
            lines.emplace_back(reinterpret_cast<const char*>(l));
        if (msg == UWM_ZARN_FW_SECTOR_PROCESSED)
            percents.push_back(int(l));
        return CWnd::WindowProc(msg, w, l);
    }
    std::vector<std::string> lines;
    std::vector<int> percents;
};

TEST_F(ManagerHostTest, ProgressBroadcastsReachEveryTopLevelWindowOfTheProcess) {
    BroadcastReceiver first, second;
    // From a worker thread, as the firmware worker sends them; the UI thread keeps dispatching.
    zarn::ui::RunThreadDispatching([] {
        // The text lives only as long as this function, so the test relies on the broadcast
        // returning after the windows have handled it.
        const std::string line = "Sector 3 written";
        QxOptionsBroadcast(UWM_ZARN_STATUS_REPORT, 0, LPARAM(line.c_str()));
        QxOptionsBroadcast(UWM_ZARN_FW_SECTOR_PROCESSED, 0, 40);
    });
    // Comparing whole lists also catches a message delivered twice to the same window.
    for (BroadcastReceiver* r : {&first, &second}) {
        EXPECT_EQ(r->lines, Names{"Sector 3 written"});
        EXPECT_EQ(r->percents, std::vector<int>{40});
    }
}

} // namespace
