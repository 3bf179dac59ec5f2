// The display's context menus as built for a right click, the commands they send through
// the display's command table with their states, the cursor status panes and Send-To.

#include "platform/ui/core/menu.h"
#include "scope/app/views/decimated_display.h"
#include "scope/app/views/display_menu_model.h"
#include "scope/app/views/send_to.h"
#include "scope/app/views/tests/display_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <chrono>
#include <fstream>
#include <thread>

namespace {
using namespace vtviews::test;
using namespace vtmenu;

// The samples form a ramp that repeats every 100 values: index 99 gives 99, index 100 gives 0 and
// index 250 gives 50.
int32_t flat(LONG, LONGLONG i) {
    return static_cast<int32_t>(i % 100);
}

// One line per item: "-" for a separator, "x " before a checked and "~ " before a greyed
// item, ">" after a sub-menu's text.
std::vector<std::string> lines(CMenu& menu) {
    // The menu is walked by position rather than by command id, because separators and sub-menu
    // entries have no command of their own to look up.
    std::vector<std::string> out;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const UINT state = menu.GetMenuState(static_cast<UINT>(i), MF_BYPOSITION);
        // A separator has no text or check state worth printing, so it is finished here and the
        // loop goes on to the next item.
        if (state & MF_SEPARATOR) {
            out.push_back("-");
            continue;
        }
        std::string line;
        // The prefixes add up in a fixed order, so an item both checked and greyed would read "x ~
        // Text". The expected lists rely on that order.
        if (state & MF_CHECKED)
            line += "x ";
        if (state & MF_GRAYED)
            line += "~ ";
        line += menu.GetMenuString(static_cast<UINT>(i), MF_BYPOSITION);
        if (state & MF_POPUP)
            line += ">";
        out.push_back(line);
    }
    return out;
}

// The state an update handler leaves for a command.
struct UiState : CCmdUI {
    std::string text;
    // Keeps the pane text so that a test can read it after the handler returns. It stays empty if
    // the handler sets no text.
    void SetText(const char* t) override { text = t; }
};
UiState update(VTDisplay& d, UINT id) {
    UiState ui;
    ui.m_nID = id;
    // The update goes through the same routing call as a real command, only with the
    // CN_UPDATE_COMMAND_UI code. The expectation fails, naming the id, when nothing in the
    // display's command table answers for it.
    EXPECT_TRUE(d.OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui)) << id;
    return ui;
}
void command(VTDisplay& d, UINT id) {
    // Goes straight to the display's command table, so no menu has to be on screen. Commands that
    // act on a cursor or a trace take their target from state set earlier, by BuildContextMenu or
    // SetHoverTrace.
    EXPECT_TRUE(d.OnCmdMsg(id, CN_COMMAND, nullptr)) << id;
}

class MenuTest : public DisplayTest {
protected:
    void TearDown() override {
        // The provider is set through a free function and outlives a single test, and one test's
        // provider captures its locals by reference. Clearing it here also covers a test that an
        // ASSERT ends early.
        VTSetSendToProvider({});
        DisplayTest::TearDown();
    }
    VTDisplay& threeChannels() {
        addChannel(1, 1, 1000, 100, flat);
        addChannel(2, 1, 1000, 100, flat);
        addChannel(3, 1, 1000, 100, flat);
        VTDisplay& d = open(500, 400);
        // Channel 2 is hidden only after open(), since FindTrace needs the display's traces. The
        // result is two visible traces around a hidden one, which lets the tests tell an index
        // among all channels from an index among visible ones.
        d.HideTrace(d.FindTrace(channels_[1].get()));
        return d;
    }
    // A point of the plot away from cursors and zero lines.
    static POINT empty() { return {10, 30}; }
};

TEST_F(MenuTest, DisplayMenuListsChannelsWithVisibility) {
    VTDisplay& d = threeChannels();
    CMenu menu;
    // With no hover trace and no cursor under the point, the click falls through to the display's
    // own menu.
    ASSERT_EQ(d.BuildContextMenu(empty(), menu), kDisplayMenu);
    const std::vector<std::string> want = {"&New math channel...",
                                           "&Load Channel...\tCtrl+O",
                                           "-",
                                           "&Arrange Traces",
                                           "-",
                                           "x Ch 01",
                                           "Ch 02",
                                           "x Ch 03",
                                           "-",
                                           "x &Grid",
                                           "x &Zero Line",
                                           "x &Trigger Line",
                                           "-",
                                           "L&eft Bar",
                                           "Status &Bar",
                                           "-",
                                           "Color>",
                                           "-",
                                           "F&ull Screen"};
    EXPECT_EQ(lines(menu), want);
    // Item 40001 is the second listed channel: it shows, and the cursor menu's filter
    // (visible traces only) then counts it as well.
    command(d, kChannelItemFirst + 1);
    // Channel 2 started hidden, so the command turns it on; the next one turns channel 1, which
    // was visible, off. The item works as a toggle in both directions.
    EXPECT_TRUE(d.FindTrace(channels_[1].get())->IsVisible());
    command(d, kChannelItemFirst + 0);
    EXPECT_FALSE(d.FindTrace(channels_[0].get())->IsVisible());
}

TEST_F(MenuTest, DisplayMenuWithoutChannelsGreysNewMath) {
    VTDisplay& d = open(500, 400);
    CMenu menu;
    ASSERT_EQ(d.BuildContextMenu(empty(), menu), kDisplayMenu);
    const std::vector<std::string> got = lines(menu);
    // The fixed items before the channel list keep their places, so index 0 is still the math
    // command. Index 5, which held "x Ch 01" with three channels, is now the grid item.
    EXPECT_EQ(got[0], "~ &New math channel...");
    EXPECT_EQ(got[5], "x &Grid"); // no channel items and no separator for them
}

TEST_F(MenuTest, CursorMenuListsVisibleTracesAndBindsTheChosenOne) {
    VTDisplay& d = threeChannels();
    d.PlaceCursor1(d.GetWindowStart() + d.GetWindowLength() / 4);
    // The x of the click is computed back from the cursor's own time, so the point lies on the
    // cursor whatever the plot width is.
    const int x = d.TimeToX(d.GetCursor(0)->GetTime());
    CMenu menu;
    ASSERT_EQ(d.BuildContextMenu(POINT{x, 30}, menu), kCursorMenu);
    // Building the menu records which cursor was clicked, here index 0 for cursor 1. The commands
    // that follow carry no cursor of their own.
    EXPECT_EQ(d.GetMenuCursor(), 0);
    // An unbound cursor takes the first trace when the display opens.
    const std::vector<std::string> want = {"&None", "x Ch 01", "Ch 03", "-", "&Hide"};
    EXPECT_EQ(lines(menu), want);
    // The offset counts the entries of this menu: 0 is Ch 01 and 1 is Ch 03, because hidden Ch 02
    // is left out. In the display menu the same id means Ch 02.
    command(d, kChannelItemFirst + 1); // the second visible one: Ch 03
    EXPECT_EQ(d.GetCursor(0)->GetTrace(), d.FindTrace(channels_[2].get()));
    // Carrying out the command releases the recorded cursor, so the menu has to be built again
    // before each further cursor command.
    EXPECT_EQ(d.GetMenuCursor(), -1);

    CMenu again;
    ASSERT_EQ(d.BuildContextMenu(POINT{x, 30}, again), kCursorMenu);
    EXPECT_EQ(lines(again)[2], "x Ch 03");
    command(d, kCursorNone);
    EXPECT_EQ(d.GetCursor(0)->GetTrace(), nullptr);
    CMenu unbound;
    ASSERT_EQ(d.BuildContextMenu(POINT{x, 30}, unbound), kCursorMenu);
    // The check mark moves to "None" once the cursor has no trace, so one entry is marked in the
    // unbound state too.
    EXPECT_EQ(lines(unbound)[0], "x &None");
    command(d, kCursorHide);
    EXPECT_EQ(d.GetCursor(0)->GetShown(), 0);
}

TEST_F(MenuTest, ChannelMenuWithAndWithoutSendTo) {
    VTDisplay& d = threeChannels();
    // The hover trace decides the menu here: the same empty point that gives the display menu
    // elsewhere now gives the channel menu.
    d.SetHoverTrace(d.FindTrace(channels_[0].get()));
    {
        CMenu menu;
        ASSERT_EQ(d.BuildContextMenu(empty(), menu), kChannelMenu);
        const std::vector<std::string> want = {
            "&Save Channel...", "&Hide",         "-",        "D&elete channel", "-", "Ran&ge shade",
            "&Reference Lines", "Cross &Points", "C&olor..."};
        EXPECT_EQ(lines(menu), want);
    }
    // Two entries are enough to show that the sub-menu keeps the provider's order. Without a
    // provider the menu above had no Send-To item at all.
    VTSetSendToProvider([] {
        return std::vector<VTSendToEntry>{{"Viewer", "/bin/true", "", {}},
                                          {"Mail", "/bin/true", "", {}}};
    });
    // Both commands act on the hover trace and switch on items that were unchecked in the first
    // menu. Reference lines are left alone as the control.
    command(d, kRangeShade);
    command(d, kCrossPointsCommand);
    CMenu menu;
    ASSERT_EQ(d.BuildContextMenu(empty(), menu), kChannelMenu);
    const std::vector<std::string> got = lines(menu);
    // Nine items from before plus "Send To" and its separator make 11. The size is asserted first
    // because the checks below index up to 9.
    ASSERT_EQ(got.size(), 11u);
    EXPECT_EQ(got[5], "Send &To>");
    EXPECT_EQ(got[6], "-");
    EXPECT_EQ(got[7], "x Ran&ge shade");
    EXPECT_EQ(got[8], "&Reference Lines");
    EXPECT_EQ(got[9], "x Cross &Points");
    // The sub-menu is fetched by position, so the 5 must match the index of "Send &To>" in the
    // list above.
    EXPECT_EQ(lines(*menu.GetSubMenu(5)), (std::vector<std::string>{"Viewer", "Mail"}));
}

TEST_F(MenuTest, NoMenuWhileTheMouseIsBusy) {
    VTDisplay& d = threeChannels();
    for (int state : {kMouseZoomRect, kMouseTraceMove, kMouseCursorMove}) {
        d.SetMouseState(state);
        CMenu menu;
        // A return of 0 means that no menu was built. Each state stands for a drag or zoom in
        // progress, which a right click must not interrupt.
        EXPECT_EQ(d.BuildContextMenu(empty(), menu), 0) << state;
    }
}

TEST(MenuModel, CouplingAndImpedanceSubMenus) {
    struct Case {
        uint32_t capability, impedance, coupling;
        bool coupling_, impedance_;
    } cases[] = {
        {0xFFFF, 1000000, 1, true, true},   // every combination
        {0x0505, 1000000, 1, false, false}, // DC at 1 MOhm only
        {0x0F0F, 1000000, 1, true, false},  // AC and DC at 1 MOhm only
        {0x5555, 50, 1, false, true},       // DC at both impedances
        {0xF0F0, 50, 2, true, false},       // both couplings at 50 Ohm
        {0, 50, 1, false, false},
    };
    for (const Case& c : cases) {
        // A sub-menu is offered only where the capability leaves a choice. 0x0F0F allows two
        // couplings but one impedance, giving true and false; 0x5555 allows one coupling at two
        // impedances, giving false and true.
        const CouplingMenus m = CouplingMenusFor(c.capability, c.impedance, c.coupling);
        // The capability is printed in hex on failure so that the case can be found in the table.
        EXPECT_EQ(m.coupling, c.coupling_) << std::hex << c.capability;
        EXPECT_EQ(m.impedance, c.impedance_) << std::hex << c.capability;
    }
}

TEST_F(MenuTest, CommandsAndTheirStates) {
    VTDisplay& d = threeChannels();
    EXPECT_EQ(update(d, kGrid).checked, 1);
    command(d, kGrid);
    EXPECT_EQ(d.GetGridVisible(), 0);
    EXPECT_EQ(update(d, kGrid).checked, 0);
    command(d, kZeroLine);
    EXPECT_EQ(d.GetZeroLines(), 0);
    command(d, kTriggerLine);
    EXPECT_EQ(d.GetTriggerLines(), 0);

    // Track mode needs both cursors.
    EXPECT_FALSE(update(d, kTrackMode).enabled);
    // The cursors go to a quarter and a half of the visible window, so both have a place inside it
    // whatever the time base is.
    d.PlaceCursor1(d.GetWindowStart() + d.GetWindowLength() / 4);
    d.PlaceCursor2(d.GetWindowStart() + d.GetWindowLength() / 2);
    EXPECT_TRUE(update(d, kTrackMode).enabled);
    command(d, kTrackMode);
    EXPECT_EQ(d.GetTrackMode(), 1);
    EXPECT_EQ(update(d, kTrackMode).checked, 1);

    // Every visible trace back to position 0; the hidden one keeps its own.
    for (const auto& t : d.Traces())
        t->SetVerticalPosition(2);
    // All three traces were moved to 2 first, the hidden one included, so a reset that ignored
    // visibility would show up as 0 on channel 2.
    command(d, kResetPositions);
    EXPECT_EQ(d.FindTrace(channels_[0].get())->GetVerticalPosition(), 0);
    EXPECT_EQ(d.FindTrace(channels_[1].get())->GetVerticalPosition(), 2);

    d.SetHoverTrace(d.FindTrace(channels_[2].get()));
    command(d, kHideChannel);
    EXPECT_FALSE(d.FindTrace(channels_[2].get())->IsVisible());
    // Sent without setting the hover trace again: the trace just hidden is still the target of
    // channel commands.
    command(d, kReferenceLines);
    EXPECT_TRUE(d.HasReferenceLines(d.FindTrace(channels_[2].get())));
}

TEST_F(MenuTest, TheDeepMemoryOverviewLoadsNoChannel) {
    class CountingDocument : public TestDocument {
    public:
        // Counts the calls instead of loading anything, so the test can tell whether the command
        // reached the document.
        void LoadChannel(CView*) override { ++loads; }
        int loads = 0;
    } doc;
    VTDisplay* normal = openView(new VTDisplay, doc, 300, 200);
    command(*normal, kLoadChannel);
    EXPECT_EQ(doc.loads, 1);
    // The document is a local of this test, so each view opened on it is destroyed before the test
    // returns.
    normal->DestroyWindow();
    VTDecDisplay* deep = openView(new VTDecDisplay, doc, 300, 200);
    // The log is emptied so that the single entry expected below can only come from the command
    // sent to this view.
    prompts_->log.clear();
    command(*deep, kLoadChannel);
    // The count stays at the 1 left by the normal view: the refusal happens before the document is
    // asked, and the user gets a message instead.
    EXPECT_EQ(doc.loads, 1);
    ASSERT_EQ(prompts_->log.size(), 1u);
    EXPECT_EQ(prompts_->log.back(),
              "message: In order to 'Load Channel', you \nmust be in a DMZ or Normal window.");
    deep->DestroyWindow();
}

TEST_F(MenuTest, CursorStatusPanes) {
    addChannel(1, 1, 1000, 100, flat);
    VTChannel& amps = addChannel(2, 1, 1000, 100, flat);
    VTDisplay& d = open(500, 400);
    VTGraphicCursor& c1 = *d.GetCursor(0);
    VTGraphicCursor& c2 = *d.GetCursor(1);
    // The cursor objects exist as soon as the display is open, but until they are placed their
    // panes are disabled and read "none".
    EXPECT_FALSE(update(d, kPaneCursor1Time).enabled);
    EXPECT_EQ(update(d, kPaneCursor1Value).text, "none");
    d.PlaceCursor1(10e-6);
    d.PlaceCursor2(-5e-6);
    EXPECT_TRUE(update(d, kPaneCursor1Time).enabled);
    EXPECT_EQ(update(d, kPaneCursor1Time).text, c1.FormatTime());
    EXPECT_TRUE(update(d, kPaneTimeDifference).enabled);
    // 10e-6 less -5e-6 is 15e-6 s, shown with three decimals. The unit is compared exactly as the
    // pane writes it.
    EXPECT_EQ(update(d, kPaneTimeDifference).text, "15.000 <s");
    // An unbound cursor reads no value.
    c1.SetTrace(nullptr);
    // A value difference needs a trace on both cursors, so unbinding one is enough to disable the
    // pane, although the time panes do not depend on it.
    EXPECT_FALSE(update(d, kPaneValueDifference).enabled);
    EXPECT_EQ(update(d, kPaneCursor1Value).text, "none");
    c1.SetTrace(d.FindTrace(channels_[0].get()));
    c2.SetTrace(d.FindTrace(channels_[1].get()));
    EXPECT_TRUE(update(d, kPaneCursor1Value).enabled);
    EXPECT_EQ(update(d, kPaneCursor1Value).text, c1.FormatValue());
    EXPECT_TRUE(update(d, kPaneValueDifference).enabled);
    // Only the unit changes, not the traces or cursor positions, so the disabled pane below is due
    // to the two units differing.
    amps.SetEngUnits("A");
    const UiState different = update(d, kPaneValueDifference);
    EXPECT_FALSE(different.enabled);
    EXPECT_EQ(different.text, "none");

    // The unit switches at 1 V: 0.3 becomes 300.00 mV and 0.9999 still reads 999.90 mV, while 1.0
    // is the first value shown in volts. Both forms keep two decimals.
    EXPECT_EQ(VoltageDifferenceText(0.3), "300.00 mV");
    EXPECT_EQ(VoltageDifferenceText(2.0), "2.00 V");
    EXPECT_EQ(VoltageDifferenceText(0.9999), "999.90 mV");
    EXPECT_EQ(VoltageDifferenceText(1.0), "1.00 V");
}

TEST(SendTo, FileNamesStayInTheTemporaryFolder) {
    EXPECT_EQ(VTSendToFileName("My Channel"), "VTW_My_Channel.sig");
    // No dot or slash of the channel name survives, so a name cannot climb out of the folder. The
    // first underscore belongs to the "VTW_" prefix.
    EXPECT_EQ(VTSendToFileName("../../etc/x"), "VTW_____etc_x.sig");
    EXPECT_EQ(VTSendToFileName("a\\b\tc"), "VTW_a_b_c.sig");
    const std::filesystem::path p = VTSendToPath("../up");
    EXPECT_EQ(p.parent_path(), std::filesystem::temp_directory_path());
    const VTSendToEntry plain{"Viewer", "/usr/bin/viewer", "", {}};
    // With an empty argument list the command line is just the program path followed by the file.
    EXPECT_EQ(VTSendToArguments(plain, "/tmp/f.sig"),
              (std::vector<std::string>{"/usr/bin/viewer", "/tmp/f.sig"}));
    // A given list is used as it stands, its first element as the program name, and %f is replaced
    // even inside a longer argument.
    const VTSendToEntry exec{"Viewer", "/usr/bin/viewer", "", {"viewer", "--open=%f", "-q"}};
    EXPECT_EQ(VTSendToArguments(exec, "/tmp/f.sig"),
              (std::vector<std::string>{"viewer", "--open=/tmp/f.sig", "-q"}));
}

// The floppy target copies into the folder its drive letter maps to, over an older copy,
// and tells of a drive that is not there.
TEST_F(MenuTest, SendToTheFloppyCopiesThroughItsDriveLetter) {
    const std::filesystem::path file = dir_ / "VTW_Ch_01.sig";
    // The unnamed stream closes at the end of this statement, so the content is on disk before the
    // copy reads it. The same holds for the old copy below.
    std::ofstream(file) << "new";
    const std::filesystem::path floppy = dir_ / "floppy";
    std::filesystem::create_directories(floppy);
    std::ofstream(floppy / file.filename()) << "old";
    const VTSendToEntry target{"3 1/2 Floppy (A:)", "A:\\", "", {}};
    std::string error;
    ::unsetenv("ZARN_DRIVE_A");
    // With the variable unset the drive letter maps to no folder, so the call must return false
    // and fill in the error text.
    EXPECT_FALSE(VTSendFileTo(target, file.string(), &error));
    EXPECT_FALSE(error.empty());
    ::setenv("ZARN_DRIVE_A", floppy.c_str(), 1);
    error.clear();
    EXPECT_TRUE(VTSendFileTo(target, file.string(), &error)) << error;
    ::unsetenv("ZARN_DRIVE_A");
    std::ifstream copied(floppy / file.filename());
    std::string text;
    copied >> text;
    EXPECT_EQ(text, "new");
}

TEST_F(MenuTest, SendToStartsTheProgramInItsFolder) {
    VTChannel& c = addChannel(1, 1, 1000, 100, flat); // "Ch 01"
    // The case's own temporary folder, so that parallel runs keep their files apart.
    const std::filesystem::path temp = dir_ / "tmp";
    std::filesystem::create_directories(temp);
    const char* oldTemp = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer serves only to tell an unset variable from an empty one.
    const std::string savedTemp = oldTemp != nullptr ? oldTemp : "";
    ::setenv("TMPDIR", temp.c_str(), 1);
    VTDisplay& d = open(500, 400);
    // A target that records its arguments and its working directory.
    const std::filesystem::path work = dir_ / "work";
    std::filesystem::create_directories(work);
    const std::filesystem::path script = dir_ / "record.sh";
    const std::filesystem::path record = dir_ / "record.txt";
    // The script writes to a ".part" file and renames it when finished, so once the record exists
    // it is complete and the polling loop cannot read half of it.
    std::ofstream(script) << "#!/bin/sh\n{ echo \"$0\"; echo \"$1\"; pwd; } > '" << record.string()
                          << ".part' && mv '" << record.string() << ".part' '" << record.string()
                          << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // The paths are captured by reference, which holds because they live until the test ends and
    // TearDown then drops the provider.
    VTSetSendToProvider([&] {
        return std::vector<VTSendToEntry>{{"Recorder", script.string(), work.string(), {}}};
    });
    zarn::ui::setPromptHandler(zarn::ui::desktopPromptHandler());
    d.SetHoverTrace(d.FindTrace(&c));
    CMenu menu;
    ASSERT_EQ(d.BuildContextMenu(empty(), menu), kChannelMenu);
    const std::string cwd = QDir::currentPath().toStdString();
    command(d, kSendToFirst);
    // The work folder must apply to the started program alone; the test process keeps its own
    // current directory.
    EXPECT_EQ(QDir::currentPath().toStdString(), cwd);
    // The program runs on its own after the command returns, so the test polls for its record, 200
    // times 50 ms or about 10 seconds at most.
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    zarn::ui::setPromptHandler(prompts_);
    std::ifstream in(record);
    std::string program, file, where;
    std::getline(in, program);
    std::getline(in, file);
    std::getline(in, where);
    EXPECT_EQ(program, script.string());
    EXPECT_EQ(file, (std::filesystem::temp_directory_path() / "VTW_Ch_01.sig").string());
    // Both sides are resolved first, since the shell may report the folder by another path when a
    // symbolic link lies on the way.
    EXPECT_EQ(std::filesystem::canonical(where), std::filesystem::canonical(work));
    // The sent file must still be there after the launch, because the receiving program opens it
    // in its own time.
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::path(file).parent_path(), temp);
    // Done last, because the expected path above is worked out from TMPDIR through
    // temp_directory_path().
    if (oldTemp != nullptr)
        ::setenv("TMPDIR", savedTemp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace
