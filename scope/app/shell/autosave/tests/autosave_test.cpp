// The autosave set-up: its numbers, the channel list's rules, and the page and dialog
// offscreen by control id over channels of a system.
#include "platform/system/clock.h"
#include "platform/ui/core/date_time_ctrl.h"
#include "platform/ui/core/tests/ui_test_support.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/model/system_document.h"
#include "scope/app/model/system_links.h"
#include "scope/app/shell/autosave/autosave_dialog.h"
#include "scope/app/shell/autosave/autosave_setup.h"
#include "scope/app/shell/autosave/autosave_values.h"
#include "scope/app/shell/controls/tests/recording_prompts.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace velotrace::shell;

namespace {

// These checks need no window, channel or system: they give fixed numbers to the formatting,
// pause, size and limit functions and compare exact results.
TEST(AutoSaveValues, ByteCountsPausesSpacesAndClamps) {
    EXPECT_EQ(FormatByteCount(410240), "410,240 bytes");
    EXPECT_EQ(FormatByteCount(0), "0 bytes");
    EXPECT_EQ(FormatByteCount(999), "999 bytes");
    EXPECT_EQ(FormatByteCount(1000), "1,000 bytes");
    // The largest signed 64-bit value must come through whole, with a comma after each group of
    // three digits counted from the right.
    EXPECT_EQ(FormatByteCount(9223372036854775807ll), "9,223,372,036,854,775,807 bytes");
    // 1 h 2 m 3 s is stored as 3,723,000 ms and loads back as the same time.
    EXPECT_EQ(PauseToMilliseconds({1, 2, 3}), 3723000);
    // Loading splits the milliseconds again: 3,723,000 ms is 3,723 s, so 1 h leaves 123 s, which
    // is 2 m and 3 s.
    const PauseTime back = PauseFromMilliseconds(3723000);
    EXPECT_EQ(back.hours, 1);
    EXPECT_EQ(back.minutes, 2);
    EXPECT_EQ(back.seconds, 3);
    // 25 h is 90,000,000 ms, more than the hour field can show. The result is held at 23:59:59 and
    // does not wrap round to 1 h.
    const PauseTime day = PauseFromMilliseconds(25ll * 3600 * 1000); // hand-edited: too long
    EXPECT_EQ(day.hours, 23);
    EXPECT_EQ(day.minutes, 59);
    EXPECT_EQ(day.seconds, 59);
    // Two channels of 1 record of 10,000 16-bit samples, 10 acquisitions.
    const AutoSaveChannelSize c{1, 16, 10000};
    // A 16-bit sample takes 2 bytes, so one file needs 10,000 x 2 + 512 = 20,512 bytes. Two
    // channels times 10 acquisitions make 20 of them, 410,240 bytes.
    EXPECT_EQ(AutoSaveRequiredBytes({c, c}, 10), 410240);
    // 12-bit samples are rounded up to 2 whole bytes. The 512 bytes are added once per channel and
    // acquisition, not once per record: 2 x 2 x 100 + 512 = 912, and three acquisitions take
    // 2,736.
    EXPECT_EQ(AutoSaveRequiredBytes({{2, 12, 100}}, 3), 3 * (2 * 2 * 100 + 512));
    // The typed count is 64 bits wide, so 5,000,000,000 can be cut to the largest 32-bit value
    // without wrapping first. The upper limit is 10,000 without long names and 2,147,483,647 with
    // them; a negative count becomes 0.
    const struct {
        int64_t typed;
        bool longNames;
        int32_t kept;
    } clamps[] = {{20000, false, 10000},
                  {-5, false, 0},
                  {20000, true, 20000},
                  {5000000000ll, true, 2147483647},
                  {7, false, 7}};
    for (const auto& k : clamps)
        EXPECT_EQ(ClampAcquisitions(k.typed, k.longNames), k.kept) << k.typed;
}

// A system with named channels that are all shown in the active display.
class AutoSave : public ::testing::Test {
protected:
    // The application object has to exist before a test creates a dialog. The recording prompt
    // handler answers in place of a real message box or file dialog, so a test does not wait for a
    // user.
    void SetUp() override {
        zarn::ui::test::app();
        prompts = std::make_shared<velotrace::shell::test::RecordingPrompts>();
        zarn::ui::setPromptHandler(prompts);
        setenv("ZARN_WINDIR", dir.path().toLocal8Bit().constData(), 1);
    }
    // This runs while the fixture's members still exist, so the set-up kept for this system is
    // dropped before the system itself is destroyed.
    void TearDown() override {
        ForgetAutoSaveSetup(&system);
        zarn::ui::setPromptHandler(nullptr);
    }
    // Members are destroyed in reverse order, so the system goes first and the temporary folder,
    // with whatever the runs wrote there, goes last.
    QTemporaryDir dir;
    std::shared_ptr<velotrace::shell::test::RecordingPrompts> prompts;
    VTSystem system;
};

// The fixture's system has no display, so the dialog finds nothing to list, and with no box
// checked neither Start nor Stop can be pressed.
TEST_F(AutoSave, WithoutAnActiveDisplayTheListIsEmptyAndEnterIsIgnored) {
    VTAutoSaveDialog dialog(&system, {});
    ASSERT_TRUE(dialog.Create(IDD_AUTOSAVE));
    EXPECT_EQ(dialog.Tree().ItemCount(), 0);
    EXPECT_FALSE(dialog.GetDlgItem(IDC_AS_START)->IsWindowEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(IDC_AS_STOP)->IsWindowEnabled());
    // The system keeps a group filled from the page: an autosave set-up of five values.
    auto* group = dynamic_cast<VTAutoSaveSetup*>(system.AutoSaveSetup());
    // The cast gives null both for a missing group and for one of another type, so this single
    // check covers both before the group is used.
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(AutoSaveSetupOf(&system), group);
    EXPECT_EQ(group->GetName(), "AutoSave");
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < group->GetCount(); ++i)
        keys.push_back(group->GetAt(i)->GetName());
    // The order is compared as well as the names, so adding, renaming or moving a value in the
    // group fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"Path", "Prefix", "InterSampleDelay", "Records",
                                              "Channels"}));
    // The temporary system lives until the end of this statement, so the lookup works on a live
    // object. Asking for the set-up does not create one: a system that had no dialog gives null.
    EXPECT_EQ(AutoSaveSetupOf(std::make_unique<VTSystem>().get()), nullptr); // its own, each
    // Enter does not end the shown dialog.
    dialog.ShowWindow(SW_SHOW);
    // Enter is only worth testing on a window that is really shown, because the checks after it
    // look for the same visibility.
    ASSERT_TRUE(dialog.IsWindowVisible());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(dialog.widget(), &enter);
    // Nor the command Enter gives a dialog without a default button.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // Closing may be posted and not done at once, so the queue is emptied before the window is
    // checked. Otherwise a dialog about to close could still pass.
    zarn::ui::ProcessPendingMessages();
    EXPECT_NE(dialog.m_hWnd, nullptr);
    EXPECT_TRUE(dialog.IsWindowVisible());
    // Context help: the dialog's topic, or the one the request names.
    std::vector<std::pair<UINT, UINT>> help;
    // The handler writes into a local vector by reference, so it is taken out again right after
    // the two requests.
    velotrace::dialogs::VTSetHelpHandler([&](UINT cmd, UINT ctx) { help.emplace_back(cmd, ctx); });
    dialog.SendMessage(velotrace::dialogs::WM_COMMANDHELP, 0, 0);
    dialog.SendMessage(velotrace::dialogs::WM_COMMANDHELP, 0, 0x20999);
    velotrace::dialogs::VTSetHelpHandler(nullptr);
    // Both requests give command 15. An LPARAM of 0 falls back to the dialog's own topic, 131414,
    // while 0x20999 is passed on unchanged.
    EXPECT_EQ(help, (std::vector<std::pair<UINT, UINT>>{{15, 131414}, {15, 0x20999}}));
    dialog.DestroyWindow();
}

// Names are added straight to the list here, without channels behind them, because checking by
// name and counting are rules of the list alone.
TEST_F(AutoSave, TheListChecksByNameAndCountsEveryMatch) {
    VTAutoSaveDialog dialog(&system, {});
    ASSERT_TRUE(dialog.Create(IDD_AUTOSAVE));
    VTAutoSaveTreeCtrl& tree = dialog.Tree();
    for (const char* name : {"Ch 01", "Ch 02", "Math 01"})
        tree.AddChannel(name);
    // The return value counts matching entries, while CheckedCount counts boxes. Both "Ch 02"
    // entries match; the empty entry, the unknown name and " Ch 01" do not, as the blank after the
    // comma is not trimmed.
    EXPECT_EQ(tree.CheckChannelsByList("Ch 02,Ch 02,,Nothing, Ch 01"), 2); // twice counts 2
    EXPECT_EQ(tree.CheckedCount(), 1);
    EXPECT_TRUE(tree.IsChecked(1));
    // Each call replaces the earlier choice, so "Ch 02" loses its check. The order of names in the
    // text need not follow the order of the list.
    EXPECT_EQ(tree.CheckChannelsByList("Math 01,Ch 01"), 2);
    EXPECT_EQ(tree.CheckedCount(), 2);
    EXPECT_FALSE(tree.IsChecked(1));
    // The user's click on a box: Start and Stop follow the count.
    tree.CheckChannelsByList("");
    // An empty text matches nothing and so serves to clear the list before the clicks are tried.
    EXPECT_EQ(tree.CheckedCount(), 0);
    tree.ClickCheckBox(0);
    EXPECT_EQ(tree.CheckedCount(), 1);
    EXPECT_TRUE(dialog.GetDlgItem(IDC_AS_START)->IsWindowEnabled());
    // Before a run, one checked box is enough to enable Stop as well as Start. During a run Stop
    // no longer depends on the boxes.
    EXPECT_TRUE(dialog.GetDlgItem(IDC_AS_STOP)->IsWindowEnabled());
    tree.ClickCheckBox(0);
    EXPECT_FALSE(dialog.GetDlgItem(IDC_AS_START)->IsWindowEnabled());
    dialog.DestroyWindow();
}

// The test follows one pause from the control into the group, out to a set-up file and back, then
// tries the count limits, and last checks that a refused folder leaves the group as it was.
TEST_F(AutoSave, ThePageRefusesAFolderThatCannotBeMadeAndKeepsThePause) {
    VTAutoSaveDialog dialog(&system, {});
    ASSERT_TRUE(dialog.Create(IDD_AUTOSAVE));
    VTDlgChannelAutosave& page = dialog.page();
    // A pause typed as 1 h 2 m 3 s goes into the group as 3,723,000 ms.
    auto* pause = dynamic_cast<CDateTimeCtrl*>(page.GetDlgItem(IDC_AS_PAUSE));
    ASSERT_NE(pause, nullptr);
    ASSERT_TRUE(pause->userSetText("01 h 02 m 3 s"));
    page.SetDlgItemText(IDC_AS_FOLDER, dir.filePath("runs").toLocal8Bit().constData());
    // The dialog writes its controls into the group only when it is applied, so the value has to
    // be read after this call. It succeeds here because the folder can be made.
    ASSERT_TRUE(dialog.ApplyToSetup(AutoSaveSetupOf(&system)));
    int32_t ms = 0;
    AutoSaveSetupOf(&system)->GetItem("InterSampleDelay")->GetInt(ms);
    EXPECT_EQ(ms, 3723000);
    // Through an autosave setup file and back.
    const QString file = dir.filePath("pause.asf");
    // The prompt handler gives this same file name to both the Save and the Load click, which is
    // why one assignment serves for the round trip.
    prompts->fileAnswer = file;
    EXPECT_TRUE(static_cast<CControl*>(dialog.GetDlgItem(IDC_AS_SAVE_SETUP))->userClick());
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    EXPECT_TRUE(text.contains("InterSampleDelay=3723000")) << text.toStdString();
    // The pause is set to zero first, so that the old text can only return by being read from the
    // file.
    ASSERT_TRUE(pause->userSetText("00 h 00 m 0 s"));
    EXPECT_TRUE(static_cast<CControl*>(dialog.GetDlgItem(IDC_AS_LOAD_SETUP))->userClick());
    EXPECT_EQ(pause->controlText(), "01 h 02 m 3 s");

    // Typed counts are kept within the limits when the edit is left.
    page.CheckDlgButton(IDC_AS_LONG_NAMES, BST_UNCHECKED);
    // Setting a check box from code sends no click notification, so the command is sent by hand to
    // make the page take up the new limit of 10,000.
    page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_AS_LONG_NAMES, BN_CLICKED), 0);
    for (const auto& [typed, kept] : {std::pair{"20000", "10000"}, std::pair{"-5", "0"}}) {
        page.SetDlgItemText(IDC_AS_ACQUISITIONS, typed);
        // Setting the text moves no keyboard focus, so the step that normally follows leaving the
        // edit is called directly.
        page.LeaveAcquisitions();
        EXPECT_EQ(page.GetDlgItemText(IDC_AS_ACQUISITIONS), kept) << typed;
    }
    // The arrows step the typed count.
    page.SetDlgItemText(IDC_AS_ACQUISITIONS, "7");
    auto* arrows = dynamic_cast<CControl*>(page.GetDlgItem(IDC_AS_ACQUISITIONS_SPIN));
    ASSERT_NE(arrows, nullptr);
    // True steps up and false steps down: 7 becomes 8, then two steps down pass 7 and end at 6.
    EXPECT_TRUE(arrows->userSpin(true));
    EXPECT_EQ(page.GetDlgItemText(IDC_AS_ACQUISITIONS), "8");
    EXPECT_TRUE(arrows->userSpin(false));
    EXPECT_TRUE(arrows->userSpin(false));
    EXPECT_EQ(page.GetDlgItemText(IDC_AS_ACQUISITIONS), "6");

    // A folder below a file cannot be made: nothing is written to the group.
    QFile blocker(dir.filePath("file"));
    // Opening for writing creates an ordinary file named "file". A path cannot go on below a file,
    // so "file/runs" cannot be created whatever rights the user has.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    page.SetDlgItemText(IDC_AS_FOLDER, dir.filePath("file/runs").toLocal8Bit().constData());
    // The record of prompts is emptied so that the single message expected below can only come
    // from the refused folder.
    prompts->asked.clear();
    EXPECT_FALSE(dialog.ApplyToSetup(AutoSaveSetupOf(&system)));
    const auto shown = prompts->of(zarn::ui::PromptKind::Message);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "A non-existing directory was specified");
    std::string path;
    AutoSaveSetupOf(&system)->GetItem("Path")->GetString(path);
    // The group still holds the folder of the successful apply, which shows that the folder is
    // tested before Path is written.
    EXPECT_EQ(path, dir.filePath("runs").toStdString());
    dialog.DestroyWindow();
}

TEST_F(AutoSave, ProgressTextsAndTheBenchmarksSecondPhase) {
    VTAutoSaveDialog dialog(&system, {});
    ASSERT_TRUE(dialog.Create(IDD_AUTOSAVE));
    VTDlgChannelAutosave& page = dialog.page();
    // A channel not in the run (as after Close) only empties the status.
    VTChannel stray;
    page.SetDlgItemText(IDC_AS_STATUS, "busy");
    // The low word of WPARAM is the state and LPARAM is the channel's address. The page compares
    // that address with its run, and an unknown channel shows no progress text, only an empty
    // status.
    page.SendMessage(kMsgAutoSaveProgress, MAKEWPARAM(3, 4), LPARAM(&stray));
    EXPECT_EQ(page.GetDlgItemText(IDC_AS_STATUS), "");
    // Close stops every channel and ends the dialog.
    EXPECT_TRUE(static_cast<CControl*>(dialog.GetDlgItem(IDCANCEL))->userClick());
    // Ending the dialog may leave messages in the queue, so they are handled while the dialog
    // object still exists.
    zarn::ui::ProcessPendingMessages();
}

// Three channels of the system, listed in the dialog.
class AutoSaveRun : public AutoSave {
protected:
    // The base set-up comes first because it creates the application object. Each channel gets its
    // number before it is added, since its name follows from the number and the list finds
    // channels by name.
    void SetUp() override {
        AutoSave::SetUp();
        for (int i = 1; i <= 3; ++i) {
            auto* c = new VTChannel;
            c->SetNumber(i);
            // The channels are put in no view, so a new dialog does not list them by itself and
            // the tests add them with list().
            ASSERT_TRUE(system.AddChannel(c, VTSystem::kNoView, false));
            channels.push_back(c);
        }
    }
    // Channels are added in order, so row i of the list stands for channels[i]; the tests rely on
    // this when they click by index. It is a template so that it keeps the dialog's own type.
    template <class Dialog> void list(Dialog& dialog) {
        for (VTChannel* c : channels)
            dialog.Tree().AddChannel(c->GetName());
    }
    // These are plain pointers for the tests to look at; the fixture does not delete the channels
    // itself.
    std::vector<VTChannel*> channels;
};

TEST_F(AutoSaveRun, ChannelsAreWrittenFromTheBottomOfTheListUp) {
    VTAutoSaveDialog dialog(&system, {});
    ASSERT_TRUE(dialog.Create(IDD_AUTOSAVE));
    list(dialog);
    dialog.page().SetDlgItemText(IDC_AS_FOLDER, dir.filePath("runs").toLocal8Bit().constData());
    dialog.Tree().Check(0);
    dialog.Tree().Check(2);
    ASSERT_TRUE(dialog.ApplyToSetup(AutoSaveSetupOf(&system)));
    std::string names;
    AutoSaveSetupOf(&system)->GetItem("Channels")->GetString(names);
    // Rows 0 and 2 are checked, and the text names row 2 first. Code that reads Channels back must
    // not expect the order seen on screen.
    EXPECT_EQ(names, channels[2]->GetName() + "," + channels[0]->GetName());
    dialog.DestroyWindow();
}

// One dialog goes through a whole run, a Stop and a second run ended by Close. The checks separate
// what changes at once from what changes only after the posted messages are handled.
TEST_F(AutoSaveRun, StartRunsTheCheckedChannelsUntilStopOrClose) {
    VTAutoSaveDialog dialog(&system, {});
    ASSERT_TRUE(dialog.Create(IDD_AUTOSAVE));
    list(dialog);
    VTDlgChannelAutosave& page = dialog.page();
    page.SetDlgItemText(IDC_AS_FOLDER, dir.filePath("runs").toLocal8Bit().constData());
    dialog.Tree().ClickCheckBox(0);
    dialog.Tree().ClickCheckBox(1);
    EXPECT_TRUE(static_cast<CControl*>(dialog.GetDlgItem(IDC_AS_START))->userClick());
    // Only the two checked rows enter the run. The size is asserted because the status check below
    // takes the first element.
    ASSERT_EQ(page.RunList().size(), 2u);
    EXPECT_TRUE(channels[0]->AutoSave()->IsRunning());
    EXPECT_TRUE(channels[1]->AutoSave()->IsRunning());
    EXPECT_FALSE(channels[2]->AutoSave()->IsRunning());
    EXPECT_EQ(page.GetDlgItemText(IDC_AS_STATUS),
              page.RunList().front()->GetName() + " Waiting for trigger # 1...");
    EXPECT_FALSE(dialog.GetDlgItem(IDCANCEL)->IsWindowEnabled()); // running
    EXPECT_TRUE(dialog.GetDlgItem(IDC_AS_STOP)->IsWindowEnabled());
    EXPECT_FALSE(page.GetDlgItem(IDC_AS_FOLDER)->IsWindowEnabled());
    // The running dialog is kept as a picture when $ZARN_SCREENSHOT_DIR names a folder.
    if (const char* shots = std::getenv("ZARN_SCREENSHOT_DIR")) {
        dialog.ShowWindow(SW_SHOW);
        zarn::ui::ProcessPendingMessages();
        dialog.widget()->grab().save(QString::fromLocal8Bit(shots) + "/autosave_running.png");
    }
    // Unchecking during the run does not stop it, nor take Stop away.
    dialog.Tree().ClickCheckBox(0);
    dialog.Tree().ClickCheckBox(1);
    EXPECT_TRUE(channels[0]->AutoSave()->IsRunning());
    EXPECT_TRUE(dialog.GetDlgItem(IDC_AS_STOP)->IsWindowEnabled());
    // Start stays disabled for two reasons at this point: the run goes on, and no box is checked
    // any more.
    EXPECT_FALSE(dialog.GetDlgItem(IDC_AS_START)->IsWindowEnabled());
    // Stop does.
    EXPECT_TRUE(static_cast<CControl*>(dialog.GetDlgItem(IDC_AS_STOP))->userClick());
    // The records stop within the click itself and the folder can be edited again at once. The run
    // list and the final status wait for the messages that the records post.
    EXPECT_FALSE(channels[0]->AutoSave()->IsRunning());
    EXPECT_FALSE(channels[1]->AutoSave()->IsRunning());
    EXPECT_TRUE(page.GetDlgItem(IDC_AS_FOLDER)->IsWindowEnabled());
    // The records tell the page they ended: the buttons go back to idle.
    zarn::ui::ProcessPendingMessages();
    // Handling the messages takes the ended channels out of the run. When none is left, the page
    // reports "Done ..." and Close is enabled again.
    EXPECT_TRUE(page.RunList().empty());
    EXPECT_EQ(page.GetDlgItemText(IDC_AS_STATUS), "Done ...");
    EXPECT_TRUE(dialog.GetDlgItem(IDCANCEL)->IsWindowEnabled());

    // Started again, Close (as Escape) stops every channel of the system.
    dialog.Tree().ClickCheckBox(2);
    // Rows 0 and 1 were unchecked during the first run, so only the third channel starts now.
    EXPECT_TRUE(static_cast<CControl*>(dialog.GetDlgItem(IDC_AS_START))->userClick());
    EXPECT_TRUE(channels[2]->AutoSave()->IsRunning());
    // The handler is called directly because the Close button is disabled while a run goes on.
    dialog.OnCancel();
    for (VTChannel* c : channels)
        EXPECT_FALSE(c->AutoSave()->IsRunning());
}

TEST_F(AutoSaveRun, AStateFiveEndsTheRunWithTheErrorText) {
    VTAutoSaveDialog dialog(&system, {});
    ASSERT_TRUE(dialog.Create(IDD_AUTOSAVE));
    list(dialog);
    VTDlgChannelAutosave& page = dialog.page();
    page.SetDlgItemText(IDC_AS_FOLDER, dir.filePath("runs").toLocal8Bit().constData());
    dialog.Tree().ClickCheckBox(1);
    EXPECT_TRUE(static_cast<CControl*>(dialog.GetDlgItem(IDC_AS_START))->userClick());
    // The message is sent, not posted, so the page has handled it when the call returns and no
    // queue needs emptying. The channel has to be one of the run, otherwise only the status would
    // be cleared.
    page.SendMessage(kMsgAutoSaveProgress, MAKEWPARAM(5, 0), LPARAM(channels[1]));
    EXPECT_EQ(page.GetDlgItemText(IDC_AS_STATUS), " An error has occurred ...");
    EXPECT_TRUE(dialog.GetDlgItem(IDC_AS_START)->IsWindowEnabled());
    // The box is still checked, yet Stop is disabled once the run has failed, while Start can be
    // used for another try.
    EXPECT_FALSE(dialog.GetDlgItem(IDC_AS_STOP)->IsWindowEnabled());
    EXPECT_TRUE(page.GetDlgItem(IDC_AS_FOLDER)->IsWindowEnabled());
    dialog.DestroyWindow();
}

// The benchmark's phases with an injected tick: the page's runs are only recorded.
class TimedPage : public VTDlgChannelAutosave {
public:
    using VTDlgChannelAutosave::VTDlgChannelAutosave;
    // The override stands in for the start of a run: it notes the requested count and gives the
    // channel a record, without checks of folder or disk space. BeginRun is still needed, as the
    // page ignores progress from a channel outside its run.
    bool StartRun(int32_t acquisitions) override {
        runs.push_back(acquisitions);
        ChannelAutoSaveInfo record(channel);
        record.Records = acquisitions;
        channel->SetAutoSaveInfo(record);
        BeginRun({channel});
        return true;
    }
    // The test must set this before Evaluate is clicked, because StartRun uses it without a check.
    VTChannel* channel = nullptr;
    std::vector<int32_t> runs;
};

// Replacing MakePage puts the recording page into an otherwise unchanged dialog, so the benchmark
// logic under test stays that of the base class.
class TimedDialog : public VTAutoSaveDialog {
public:
    using VTAutoSaveDialog::VTAutoSaveDialog;
    std::unique_ptr<VTDlgChannelAutosave> MakePage() override {
        auto page = std::make_unique<TimedPage>(this);
        // The address is kept before ownership passes to the caller. It can be used only after
        // Create and as long as the dialog keeps its page.
        timed = page.get();
        return page;
    }
    TimedPage* timed = nullptr;
};

// The benchmark first times one acquisition, then uses that time to choose a count for a longer
// run, and shows the average cycle of the second run.
TEST_F(AutoSaveRun, TheBenchmarkTimesOneCycleThenEnoughToMeasureIt) {
    uint64_t now = 5000;
    // The clock returns the local variable, so time passes only when the test adds to it and the
    // results do not depend on the speed of the machine.
    zarn::sys::Tick::inject([&now] { return now; });
    struct Case {
        uint64_t firstCycle;
        int32_t secondRun;
        uint64_t secondTotal;
        const char* shown;
    } cases[] = {{50, 23, 23 * 48, "48 ms"}, {0, 1120, 1120, "1 ms"}};
    // The expected counts match 1,120 ms divided by the first cycle, rounded up: 1,120 / 50 = 22.4
    // gives 23. A first cycle of 0 ms is taken as 1 ms, which avoids a division by zero and gives
    // 1,120.
    for (const Case& k : cases) {
        TimedDialog dialog(&system, {});
        ASSERT_TRUE(dialog.Create(IDD_AUTOSAVE));
        list(dialog);
        dialog.timed->channel = channels[0];
        dialog.page().SetDlgItemText(IDC_AS_FOLDER, dir.filePath("runs").toLocal8Bit().constData());
        dialog.Tree().ClickCheckBox(0);
        EXPECT_TRUE(static_cast<CControl*>(dialog.page().GetDlgItem(IDC_AS_EVALUATE))->userClick());
        EXPECT_TRUE(dialog.page().Benchmarking());
        now += k.firstCycle;
        // State 4 reports a finished run. The first one ends the timing of the single cycle and
        // starts the second run from within the same call, so the time added next belongs to that
        // run.
        dialog.page().SendMessage(kMsgAutoSaveProgress, MAKEWPARAM(4, 0), LPARAM(channels[0]));
        now += k.secondTotal;
        dialog.page().SendMessage(kMsgAutoSaveProgress, MAKEWPARAM(4, 0), LPARAM(channels[0]));
        EXPECT_EQ(dialog.timed->runs, (std::vector<int32_t>{1, k.secondRun})) << k.firstCycle;
        // The shown value comes from the second run alone: 23 x 48 = 1,104 ms over 23 cycles is 48
        // ms, not the 50 ms measured first.
        EXPECT_EQ(dialog.page().GetDlgItemText(IDC_AS_CYCLE), k.shown);
        EXPECT_EQ(dialog.page().GetDlgItemText(IDC_AS_STATUS), "Done ...");
        EXPECT_TRUE(dialog.GetDlgItem(IDC_AS_START)->IsWindowEnabled());
        dialog.DestroyWindow();
    }
    // An empty function takes the injected clock out again, so later tests do not read this test's
    // local variable.
    zarn::sys::Tick::inject({});
}

TEST_F(AutoSaveRun, AFolderWithoutRoomForTheRunRefusesToStart) {
    VTAutoSaveDialog dialog(&system, {});
    ASSERT_TRUE(dialog.Create(IDD_AUTOSAVE));
    list(dialog);
    VTDlgChannelAutosave& page = dialog.page();
    page.SetDlgItemText(IDC_AS_FOLDER, dir.filePath("runs").toLocal8Bit().constData());
    for (int i = 0; i < 3; ++i)
        dialog.Tree().ClickCheckBox(i);
    // Even an empty record takes its 512-byte header: 3 x 2,147,483,647 of them do not fit.
    page.SetDlgItemText(IDC_AS_ACQUISITIONS, "2147483647");
    // This is 3,298,534,881,792 bytes, far beyond 32 bits, so the product has to be formed in 64
    // bits. The refusal below needs a drive with less free space than that.
    EXPECT_EQ(page.RequiredBytes(), 3ll * 2147483647 * 512);
    prompts->asked.clear();
    // The click returns true although the start is refused: it tells that the button took the
    // click, not that a run began.
    EXPECT_TRUE(static_cast<CControl*>(dialog.GetDlgItem(IDC_AS_START))->userClick());
    const auto shown = prompts->of(zarn::ui::PromptKind::Message);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "The required disk space exceeds the available one on the selected drive.");
    EXPECT_TRUE(page.RunList().empty());
    for (VTChannel* c : channels)
        EXPECT_FALSE(c->AutoSave()->IsRunning());
    EXPECT_TRUE(dialog.GetDlgItem(IDC_AS_START)->IsWindowEnabled()); // back to idle
    EXPECT_FALSE(dialog.GetDlgItem(IDC_AS_STOP)->IsWindowEnabled());
    // The required size stays on the page after the refusal, so the user can see how much the run
    // would have taken.
    EXPECT_EQ(page.GetDlgItemText(IDC_AS_REQUIRED), FormatByteCount(3ll * 2147483647 * 512));
    dialog.DestroyWindow();
}

// The system's command "Configure AutoSave mode" opens the dialog through the application's
// dialogs; Escape closes it and stops autosave on the system's channels.
TEST_F(AutoSaveRun, TheSystemsCommandOpensTheDialog) {
    // Only the autosave dialog matters here. The other dialogs answer as if the user had
    // cancelled, which completes the interface without opening a window.
    struct Dialogs : VTDialogsLink {
        std::vector<std::string> ChooseSignalFiles(const std::string&) override { return {}; }
        bool ChoosePartialLoad(const std::string&, const VTSignalFileInfo&,
                               VTPartialLoadChoice&) override {
            return false;
        }
        bool ChooseColour(uint32_t, uint32_t&) override { return false; }
        bool RunNewDialog(uint32_t, uint32_t) override { return false; }
        void RunAutoSaveDialog(VTSystem* system) override {
            // The full name is needed because the member of the same name hides the free function
            // inside this struct. The counter goes up only after the dialog has returned.
            velotrace::shell::RunAutoSaveDialog(system, [](VTChannel*) { return true; });
            ++runs;
        }
        int runs = 0;
    } dialogs;
    // The link is shared by the whole program and points to a local object, so it is set back to
    // null as soon as the command has returned.
    VTGetSystemLinks().Dialogs = &dialogs;
    ChannelAutoSaveInfo record(channels[0]);
    record.Path = dir.path().toStdString();
    channels[0]->SetAutoSaveInfo(record);
    // A record with a path is enough to start autosave on the channel. It must be running
    // beforehand, or the last check would prove nothing about Escape.
    ASSERT_TRUE(channels[0]->AutoSave()->IsRunning());
    std::string seen;
    // The command below does not return until the dialog closes, so the timer has to be set before
    // it. It fires inside the dialog's own message loop, notes the title and then sends Escape.
    QTimer::singleShot(200, [&] {
        if (CWnd* open = CWnd::FromHandle(FindWindow(nullptr, "Autosave"))) {
            seen = open->GetWindowText();
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(open->widget(), &esc);
        }
    });
    EXPECT_TRUE(system.OnCmdMsg(ID_VT_AUTOSAVE_SETUP, CN_COMMAND, nullptr));
    VTGetSystemLinks().Dialogs = nullptr;
    EXPECT_EQ(dialogs.runs, 1);
    EXPECT_EQ(seen, "Autosave");
    EXPECT_FALSE(channels[0]->AutoSave()->IsRunning());
}

} // namespace
