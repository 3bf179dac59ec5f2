// ZarnViewer's frame, form and pane made in the test process over the registered scope
// control, which the test reads behind its IScopePlenvar interface after each user action.
#include "util/zarnviewer/tests/viewer_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolBar>

namespace zarn::zarnviewer::test {
namespace {

// 4096 frames of two 8-bit channels.
fs::path twoChannelFile(const std::string& name = "two.dat") {
    // The two samples of a frame add up to 255, and both wrap every 256 frames: frame 300 holds 44
    // and 211. The file is 8192 bytes long.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 4096; ++i) {
        bytes.push_back(uint8_t(i));
        bytes.push_back(uint8_t(255 - i));
    }
    return writeBytes(name, bytes);
}

TEST_F(ViewerWindowTest, WithoutAFileTheScopeIsEmptyWithTheFullSignedRange) {
    start();
    ASSERT_NE(scope(), nullptr);
    EXPECT_EQ(minValue(), -32768);
    EXPECT_EQ(maxValue(), 32767);
    EXPECT_EQ(sources(), 0u);
    EXPECT_EQ(frame->pane()->sourceId(), CSourceDataPane::kNoSource);
    OLE_COLOR back = 0, channel = 0;
    scope()->get_ScopeBackColor(&back);
    scope()->get_ChannelColor(1, &channel);
    // An OLE colour keeps red in its lowest byte, so 0xC08000 is red 0, green 128, blue 192.
    EXPECT_EQ(back, 0xC08000u);
    EXPECT_EQ(channel, 0x4080FFu);
    uint32_t maxPage = 0;
    scope()->get_MaxPageWidth(&maxPage);
    EXPECT_EQ(maxPage, 0x100000u);
    EXPECT_FALSE(control(IDC_SAMPLE_NUMBER)->IsWindowEnabled());
    EXPECT_FALSE(control(IDC_GO)->IsWindowEnabled());
    EXPECT_EQ(frame->GetWindowText(), "Untitled - ZarnViewer");
    const std::string status = frame->statusBarText();
    EXPECT_EQ(status, "Ready|CAP|NUM|SCRL");
    // The tool bar offers Print, but nothing handles it.
    frame->OnUpdateFrameUI();
    // Disabled buttons get an "(off)" mark, so one comparison covers order, text and state.
    // Separators are left out.
    std::vector<std::string> buttons;
    for (QAction* a : frame->toolBar().actions())
        if (!a->isSeparator())
            buttons.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (off)"));
    EXPECT_EQ(buttons, (std::vector<std::string>{"Open", "Cut (off)", "Copy (off)", "Paste (off)",
                                                 "Print (off)", "About", "Customize..."}));
    // Nothing is saved: the save commands only beep.
    command(ID_FILE_SAVE);
    command(ID_FILE_SAVE_AS);
    command(ID_FILE_SAVE_COPY_AS);
    // Counts the beeps by searching on from one past each hit; the log holds all prompts since the
    // start of the case.
    size_t beeps = 0;
    const std::string log = prompts();
    for (size_t at = log.find("\"beep\""); at != std::string::npos;
         at = log.find("\"beep\"", at + 1))
        ++beeps;
    EXPECT_EQ(beeps, 3u) << log;
}

TEST_F(ViewerWindowTest, FileOpenLoadsTheFileAsRowZeroAndEnablesTheJump) {
    const fs::path file = twoChannelFile();
    start();
    // The answer has to be queued first, because SendMessage returns only once the command has
    // been handled, prompt included.
    answerOpen(file);
    command(ID_FILE_OPEN);
    EXPECT_NE(prompts().find(R"("kind":"open")"), std::string::npos) << prompts();
    EXPECT_EQ(doc->GetPathName(), file.string());
    EXPECT_EQ(sources(), 1u);
    EXPECT_EQ(minValue(), 0);
    EXPECT_EQ(maxValue(), 255);
    zarn::com::ComPtr<IScopePlenvarChannelSource> source;
    // Reads the type back from the control's own source, so the check covers what was really
    // loaded and not just what the form shows.
    ASSERT_EQ(scope()->GetChannelSource(frame->pane()->sourceId(), source.out()), S_OK);
    VARTYPE type = VT_EMPTY;
    source->GetChannelSampleType(0, &type);
    EXPECT_EQ(type, VT_UI1);
    EXPECT_TRUE(control(IDC_SAMPLE_NUMBER)->IsWindowEnabled());
    EXPECT_TRUE(control(IDC_GO)->IsWindowEnabled());
    EXPECT_EQ(frame->GetWindowText(), "two.dat - ZarnViewer");
    ASSERT_FALSE(app_->recentFiles().empty());
    EXPECT_EQ(app_->recentFiles().front(), file.string());
}

TEST_F(ViewerWindowTest, EachRowReloadsWithItsTypeAndRange) {
    const fs::path file = twoChannelFile();
    start();
    doc->OpenDataFile(file.string());
    // Row 0 comes last because an opened file already starts on it; this way each selection is a
    // real change and must reload.
    struct Row {
        int row;
        VARTYPE type;
        int32_t min, max;
    } const rows[] = {{1, VT_I2, -32768, 32767},
                      {2, VT_I2, -32768, 32767},
                      {3, VT_I1, -128, 127},
                      {0, VT_UI1, 0, 255}};
    uint32_t previous = CSourceDataPane::kNoSource;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        // The form reloads within this call, so the range, source count and type can be read
        // straight after it.
        ASSERT_TRUE(control(IDC_SAMPLE_SIZE)->userSelect(r.row));
        EXPECT_EQ(minValue(), r.min);
        EXPECT_EQ(maxValue(), r.max);
        // The one source is replaced, never added to.
        EXPECT_EQ(sources(), 1u);
        previous = frame->pane()->sourceId();
        zarn::com::ComPtr<IScopePlenvarChannelSource> source;
        ASSERT_EQ(scope()->GetChannelSource(previous, source.out()), S_OK);
        VARTYPE type = VT_EMPTY;
        source->GetChannelSampleType(0, &type);
        EXPECT_EQ(type, r.type);
    }
}

TEST_F(ViewerWindowTest, ChannelCountsOtherThanPowersOfTwoAreRefused) {
    const fs::path file = twoChannelFile();
    start();
    doc->OpenDataFile(file.string());
    // The steps build on each other. An accepted 4 is what the refused 3 falls back to, and the
    // prompt log is cumulative, so the silent refusal of 3 must be checked before the 0 that
    // beeps.
    type(IDC_CHANNEL_COUNT, "4");
    EXPECT_EQ(doc->channelCount, 4);
    type(IDC_CHANNEL_COUNT, "3");
    EXPECT_EQ(text(IDC_CHANNEL_COUNT), "4");
    EXPECT_EQ(doc->channelCount, 4);
    EXPECT_EQ(prompts().find("\"beep\""), std::string::npos);
    type(IDC_CHANNEL_COUNT, "0");
    EXPECT_NE(prompts().find("\"beep\""), std::string::npos);
    EXPECT_EQ(doc->channelCount, 4);
    // After the refusals a valid count must still reach the control, so the channels are read from
    // the source itself.
    type(IDC_CHANNEL_COUNT, "2");
    uint32_t first = 0;
    scope()->GetFirstChannelIdForSource(frame->pane()->sourceId(), &first);
    zarn::com::ComPtr<IScopePlenvarChannelSource> source;
    scope()->GetChannelSource(frame->pane()->sourceId(), source.out());
    uint32_t channels = 0;
    source->GetChannelCount(&channels);
    EXPECT_EQ(channels, 2u);

    // The spin doubles and halves, stopping at 8 and at 1.
    type(IDC_CHANNEL_COUNT, "1");
    // The inner Qt spin box is stepped as its arrows would do it, and the edit beside it must
    // follow.
    auto* spin = static_cast<CSpinButtonCtrl*>(control(IDC_CHANNEL_SPIN));
    // One more step than needed: 1, 2, 4, 8, and the fourth step stays at 8. The way down does the
    // same at 1.
    for (const char* expected : {"2", "4", "8", "8"}) {
        spin->spin()->stepUp();
        EXPECT_EQ(text(IDC_CHANNEL_COUNT), expected);
    }
    EXPECT_EQ(doc->channelCount, 8);
    for (const char* expected : {"4", "2", "1", "1"}) {
        spin->spin()->stepDown();
        EXPECT_EQ(text(IDC_CHANNEL_COUNT), expected);
    }
    EXPECT_EQ(doc->channelCount, 1);
}

// The document keeps the size for all channels together, while the control is given each channel's
// share of it.
TEST_F(ViewerWindowTest, SegmentSizeIsSharedByTheChannelsAndReadFromItsNumberText) {
    const fs::path file = twoChannelFile();
    start();
    doc->OpenDataFile(file.string());
    type(IDC_CHANNEL_COUNT, "4");
    // 1000 over 4 channels is 250 each.
    type(IDC_SEGMENT_SIZE, "1000");
    uint32_t segment = 0;
    scope()->get_SegmentSize(&segment);
    EXPECT_EQ(segment, 250u);
    // The text is cut at the colon and loses its comma, which leaves 1024, or 256 for each of the
    // 4 channels.
    type(IDC_SEGMENT_SIZE, "1,024: x");
    EXPECT_EQ(doc->segmentSize, 1024u);
    scope()->get_SegmentSize(&segment);
    EXPECT_EQ(segment, 256u);
    // A text that is no number changes nothing.
    type(IDC_SEGMENT_SIZE, "12ab");
    EXPECT_EQ(doc->segmentSize, 1024u);
    // Twenty nines are past the largest 64-bit value, 18446744073709551615, so the text counts as
    // no number and must not wrap to a smaller size.
    type(IDC_SEGMENT_SIZE, "99999999999999999999");
    EXPECT_EQ(doc->segmentSize, 1024u);
    type(IDC_HEADER_BYTES, "512");
    EXPECT_EQ(doc->headerBytes, 512u);
}

// The page is 8192 samples wide, so a jump that moves it puts the target 4096 samples after the
// new start. The jumps depend on each other, as each begins from the page the last one left.
TEST_F(ViewerWindowTest, GoMovesThePageOnlyWhenTheSampleIsOutsideIt) {
    std::vector<uint8_t> bytes(1 << 16);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    const fs::path file = writeBytes("long.dat", bytes);
    start();
    doc->OpenDataFile(file.string());
    // Set by hand so that the sums below do not depend on the width of the window.
    ASSERT_EQ(scope()->put_PageWidth(8192), S_OK);
    auto jump = [&](const char* target) {
        type(IDC_SAMPLE_NUMBER, target);
        ASSERT_TRUE(control(IDC_GO)->userClick());
    };
    // This local name hides the fixture's start() for the rest of the test, so the windows have to
    // be made before it.
    auto start = [&] {
        uint64_t s = 0;
        scope()->get_StartSample(&s);
        return s;
    };
    auto selection = [&] {
        uint64_t a = 0, b = 0;
        scope()->GetSelection(&a, &b);
        return std::make_pair(a, b);
    };
    jump("10");
    EXPECT_EQ(start(), 0u);
    EXPECT_EQ(selection(), std::make_pair(uint64_t(10), uint64_t(10)));
    // The page now covers 25904 to 34095, which is why 30100 leaves it in place.
    jump("30000");
    EXPECT_EQ(start(), 30000u - 4096u);
    jump("30100"); // inside the page: only the selection moves
    EXPECT_EQ(start(), 30000u - 4096u);
    EXPECT_EQ(selection(), std::make_pair(uint64_t(30100), uint64_t(30100)));
    // 25904 is the page's own first sample. It does not count as inside, so the start moves back
    // to 21808.
    jump("25904"); // the first visible sample: the page is centred on it
    EXPECT_EQ(start(), 25904u - 4096u);
}

TEST_F(ViewerWindowTest, AFileFromTheCommandLineIsPlottedButGoStaysDisabled) {
    const fs::path file = twoChannelFile("named.dat");
    start({file.string()});
    EXPECT_EQ(sources(), 1u);
    EXPECT_EQ(maxValue(), 255);
    // The plot is there, but the jump's controls are enabled only by an opening from within the
    // program, as the recent entry below does.
    EXPECT_FALSE(control(IDC_GO)->IsWindowEnabled());
    EXPECT_FALSE(control(IDC_SAMPLE_NUMBER)->IsWindowEnabled());
    EXPECT_EQ(frame->GetWindowText(), "named.dat - ZarnViewer");
    // The recent-file entry opens it again and the jump comes alive; a missing entry beeps.
    command(ID_FILE_MRU_FILE1);
    EXPECT_TRUE(control(IDC_GO)->IsWindowEnabled());
    EXPECT_EQ(prompts().find("\"beep\""), std::string::npos);
    // The list holds just the one file, so its fourth entry is empty.
    command(ID_FILE_MRU_FILE1 + 3);
    EXPECT_NE(prompts().find("\"beep\""), std::string::npos);
}

TEST_F(ViewerWindowTest, WithoutTheRegisteredControlThePaneStaysEmptyAndLoadsDoNothing) {
    // Has to run before start(), since the pane makes its control while the windows are created.
    // The next case's SetUp registers the library again.
    auto r =
        zarn::test::runProgram(zarn::test::binDir() / "zarncom",
                               {"unregister", (zarn::test::libDir() / "libPlenvarUI.so").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    start();
    EXPECT_EQ(scope(), nullptr);
    doc->OpenDataFile(twoChannelFile().string());
    type(IDC_CHANNEL_COUNT, "2");
    type(IDC_SAMPLE_NUMBER, "5");
    // The click is still accepted with no scope behind it, and the form goes on feeding the
    // document, as the channel count below shows.
    EXPECT_TRUE(control(IDC_GO)->userClick());
    EXPECT_EQ(doc->channelCount, 2);
}

TEST_F(ViewerWindowTest, TheLookIsCheckedStoredAndTakenAtTheNextStart) {
    start();
    // Runs the frame's update handler for one command without a menu and returns the check mark it
    // sets.
    auto checked = [&](UINT id) {
        CCmdUI ui;
        ui.m_nID = id;
        ui.DoUpdate(frame, FALSE);
        return ui.checked;
    };
    EXPECT_EQ(frame->look(), kDefaultLook);
    // Of the nine ids from 210 to 218 just the default, 214, may carry the mark.
    for (UINT id = ID_VIEW_APPLOOK_FIRST; id <= ID_VIEW_APPLOOK_LAST; ++id)
        EXPECT_EQ(checked(id), id == kDefaultLook ? 1 : 0) << id;
    command(217);
    EXPECT_EQ(checked(217), 1);
    EXPECT_EQ(checked(kDefaultLook), 0);
    EXPECT_EQ(app_->GetProfileInt(kWorkspaceSection, kLookEntry, 0), 217u);
    // Stopping drops the application object, so the look read after the restart can come only from
    // the profile.
    stop();
    start();
    EXPECT_EQ(frame->look(), 217u);
    EXPECT_EQ(checked(217), 1);
}

TEST_F(ViewerWindowTest, CustomisedToolBarsAreKeptAndAtMostTenUserBarsAreMade) {
    start();
    // Eleven bars are asked for, one more than the frame keeps.
    std::vector<std::vector<UINT>> bars(11, {ID_FILE_OPEN, ID_EDIT_CUT, ID_APP_ABOUT});
    // The first list names the commands to hide, and it reaches the user bars too: each is given
    // Open, Cut and About but shows no Cut.
    frame->customize({ID_EDIT_CUT, ID_FILE_PRINT}, bars);
    auto shown = [](QToolBar* bar) {
        std::vector<std::string> texts;
        for (QAction* a : bar->actions())
            if (!a->isSeparator() && a->isVisible())
                texts.push_back(a->text().toStdString());
        return texts;
    };
    // Run before and after a restart, so the stored form must give the same bars as the live one.
    // Customize... is at the end of each bar without having been asked for.
    auto check = [&] {
        ASSERT_EQ(frame->userToolBars().size(), 10u);
        EXPECT_EQ(frame->userToolBars().back()->windowTitle().toStdString(), "Custom 10");
        for (QToolBar* bar : frame->userToolBars())
            EXPECT_EQ(shown(bar), (std::vector<std::string>{"Open", "About", "Customize..."}));
        EXPECT_EQ(shown(&frame->toolBar()),
                  (std::vector<std::string>{"Open", "Copy", "Paste", "About", "Customize..."}));
    };
    check();
    stop();
    start();
    check();
}

TEST_F(ViewerWindowTest, TheClipboardCommandsActOnTheFocusedEdit) {
    start();
    frame->ShowWindow(SW_SHOW);
    auto* channels = static_cast<CEdit*>(control(IDC_CHANNEL_COUNT))->edit();
    auto* number = static_cast<CEdit*>(control(IDC_SAMPLE_NUMBER))->edit();
    // Without a file this edit is disabled, and a disabled widget cannot take the focus.
    number->setEnabled(true);
    number->setText("4096");
    number->setFocus();
    QApplication::processEvents();
    if (QApplication::focusWidget() != number)
        GTEST_SKIP() << "the platform gives no keyboard focus";
    // Asks the frame whether a command is enabled right now; the answer depends on which edit has
    // the focus and on its selection.
    auto enabled = [&](UINT id) {
        CCmdUI ui;
        ui.m_nID = id;
        ui.DoUpdate(frame, TRUE);
        return ui.enabled;
    };
    EXPECT_FALSE(enabled(ID_EDIT_COPY)); // nothing selected
    number->selectAll();
    EXPECT_TRUE(enabled(ID_EDIT_COPY));
    // Cut also fills the clipboard with 4096. The undo brings the text back and leaves the
    // clipboard alone, so the paste further down has its content from here.
    command(ID_EDIT_CUT);
    EXPECT_EQ(number->text().toStdString(), "");
    EXPECT_TRUE(enabled(ID_EDIT_UNDO));
    command(ID_EDIT_UNDO);
    EXPECT_EQ(number->text().toStdString(), "4096");
    channels->setFocus();
    QApplication::processEvents();
    // With everything selected the paste replaces the 1 instead of adding to it.
    channels->selectAll();
    EXPECT_TRUE(enabled(ID_EDIT_PASTE));
    command(ID_EDIT_PASTE); // "4096" is no channel count: the old one comes back
    // 4096 is itself a power of two, yet it is refused as well.
    EXPECT_EQ(text(IDC_CHANNEL_COUNT), "1");
}

TEST_F(ViewerWindowTest, TheFileMenuListsTheRecentFilesNewestFirst) {
    start();
    for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
        // Each opening puts its file at the front, so the list ends as c, b, a.
        answerOpen(twoChannelFile(name));
        command(ID_FILE_OPEN);
    }
    // Updates a fresh action as the menu would do and returns its text. An entry with no file
    // behind it is hidden, not shown empty.
    auto item = [&](UINT n) {
        QAction action;
        CCmdUI ui;
        ui.m_nID = ID_FILE_MRU_FILE1 + n;
        ui.action = &action;
        ui.DoUpdate(frame, TRUE);
        return action.isVisible() ? action.text().toStdString() : std::string("(hidden)");
    };
    const std::string root = zarn::test::testRoot().string();
    EXPECT_EQ(item(0), "&1 " + root + "/c.dat");
    EXPECT_EQ(item(2), "&3 " + root + "/a.dat");
    EXPECT_EQ(item(3), "(hidden)");
    // Opening the third entry moves it to the front without leaving a second copy's worth of doubt
    // about the order: a.dat is then item 1.
    command(ID_FILE_MRU_FILE1 + 2);
    EXPECT_EQ(doc->GetPathName(), root + "/a.dat");
    EXPECT_EQ(item(0), "&1 " + root + "/a.dat");
}

TEST_F(ViewerWindowTest, F6MovesTheFocusBetweenTheFormAndThePane) {
    start();
    frame->ShowWindow(SW_SHOW);
    // Despite its name this is the channel count's edit, which takes the focus without a file
    // open.
    auto* number = static_cast<CEdit*>(control(IDC_CHANNEL_COUNT))->edit();
    number->setFocus();
    QApplication::processEvents();
    if (QApplication::focusWidget() != number)
        GTEST_SKIP() << "the platform gives no keyboard focus";
    QDockWidget* dock = frame->pane()->dock();
    // With two places to go, next leads from the form into the pane and previous leads back out.
    command(ID_NEXT_PANE);
    QApplication::processEvents();
    EXPECT_TRUE(dock->isAncestorOf(QApplication::focusWidget()));
    command(ID_PREV_PANE);
    QApplication::processEvents();
    EXPECT_FALSE(dock->isAncestorOf(QApplication::focusWidget()));
}

} // namespace
} // namespace zarn::zarnviewer::test
