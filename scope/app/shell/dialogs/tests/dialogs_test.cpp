// The shell's dialogs offscreen, by control id: the About box's figures, the closing and
// system-requirement notices, the wait and restore-progress dialogs with their pump, and the
// printed word mark's raster.
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/tests/ui_test_support.h"
#include "platform/ui/gdi/dc.h"
#include "scope/app/shell/controls/tests/recording_prompts.h"
#include "scope/app/shell/dialogs/about_dlg.h"
#include "scope/app/shell/dialogs/closing_dlg.h"
#include "scope/app/shell/dialogs/print_logo.h"
#include "scope/app/shell/dialogs/shell_dialog_ids.h"
#include "scope/app/shell/dialogs/wait_dialogs.h"
#include "scope/app/util/app_paths.h"
#include "scope/app/util/format_values.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <gtest/gtest.h>
#include <sys/sysinfo.h>

using namespace velotrace::shell;
using namespace velotrace::shell::test;
using zarn::ui::PromptKind;

namespace {

// Gives each test a main window to be disabled and a recorder that stands in for real prompts, so
// that opening a web page or a message box becomes an entry to check.
class ShellDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before the first widget is created.
        zarn::ui::test::app();
        prompts = std::make_shared<RecordingPrompts>();
        zarn::ui::setPromptHandler(prompts);
        ASSERT_TRUE(main.CreateEx(0, nullptr, "Velotrace", WS_OVERLAPPEDWINDOW,
                                  RECT{0, 0, 400, 300}, nullptr, 0));
    }
    // Clearing the handler keeps the prompts of later tests out of this fixture's recorder.
    void TearDown() override {
        main.DestroyWindow();
        zarn::ui::setPromptHandler(nullptr);
    }
    // The key goes straight to the dialog's widget, without needing keyboard focus; the pump then
    // handles whatever the key press left in the queue.
    static void escape(CWnd& dialog) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(dialog.widget(), &esc);
        zarn::ui::ProcessPendingMessages();
    }
    std::shared_ptr<RecordingPrompts> prompts;
    CWnd main;
};

TEST_F(ShellDialogs, TheAboutBoxShowsMemoryDiskAndVersion) {
    CAboutDlg about;
    ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
    struct sysinfo info {};
    ASSERT_EQ(sysinfo(&info), 0);
    // The kernel counts memory in units of mem_unit bytes: 2000000 units of 4096 bytes are 8000000
    // kB. The cast comes first so that the product is formed in 64 bits.
    const uint64_t kb = uint64_t(info.totalram) * info.mem_unit / 1024;
    EXPECT_EQ(about.GetDlgItemText(IDC_ABOUT_MEMORY), std::to_string(kb) + " kB");
    // The free space of the working folder's disk.
    const std::string disk = about.GetDlgItemText(IDC_ABOUT_DISK);
    EXPECT_EQ(disk, FormatByteSize(GetDiskFreeBytes()));
    EXPECT_EQ(about.GetDlgItemText(IDC_ABOUT_LINK), kProductPage);
    auto* link = dynamic_cast<CHyperLink*>(about.GetDlgItem(IDC_ABOUT_LINK));
    ASSERT_NE(link, nullptr);
    // The click must reach the prompt handler exactly once, with the page as its sole argument.
    EXPECT_TRUE(link->userClick());
    ASSERT_EQ(prompts->of(PromptKind::Shell).size(), 1u);
    EXPECT_EQ(prompts->of(PromptKind::Shell)[0].arguments, QStringList{kProductPage});
    about.DestroyWindow();
}

TEST_F(ShellDialogs, DriverInformationIsGreyedWithoutTheCapabilityLibrary) {
    // The test holds only while nothing in this process has loaded the library, so that is checked
    // first.
    ASSERT_FALSE(LoadedModulePath("QxZarnEx"));
    CAboutDlg about;
    ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
    auto* button = static_cast<CControl*>(about.GetDlgItem(IDC_DRIVER_INFORMATION));
    // The button starts enabled and is greyed by the click that finds no library; no message box
    // appears either.
    ASSERT_TRUE(button->IsWindowEnabled());
    EXPECT_TRUE(button->userClick());
    EXPECT_FALSE(button->IsWindowEnabled());
    EXPECT_TRUE(prompts->of(PromptKind::Message).empty());
    about.DestroyWindow();
}

TEST_F(ShellDialogs, TheClosingNoticeStaysOnTopInItsColours) {
    CClosingDlg closing;
    ASSERT_TRUE(closing.Create());
    EXPECT_TRUE(closing.widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(closing.IsWindowVisible());
    EXPECT_EQ(closing.GetDlgItemText(IDC_CLOSING_WAIT),
              "Please wait while Velotrace is closing...");
    // Size, weight and colour are set in OnInitDialog, so these checks also show that the labels
    // were attached to their controls.
    const QFont wait = closing.waitLabel().widget()->font();
    EXPECT_EQ(wait.pixelSize(), 16);
    EXPECT_EQ(wait.weight(), QFont::Bold);
    EXPECT_EQ(closing.waitLabel().textColor(), 0x800000u);
    EXPECT_EQ(closing.momentsLabel().widget()->font().pixelSize(), 14);
    EXPECT_EQ(closing.momentsLabel().widget()->palette().color(QPalette::WindowText),
              QColor(0, 0x80, 0));
    closing.DestroyWindow();
}

TEST_F(ShellDialogs, TheRequirementsNoticeTakesItsLinkAndDetails) {
    CIEDlg notice;
    // Both values are set before there is a window, and the message is set again once it is open,
    // which covers both routes through the setters.
    notice.SetUrl("https://www.debian.org/releases/");
    notice.SetMessage("Qt 6.2 found");
    ASSERT_TRUE(notice.Create(IDD_SYSTEM_REQUIREMENTS));
    EXPECT_EQ(notice.GetDlgItemText(IDC_REQUIREMENTS_DETAILS), "Qt 6.2 found");
    EXPECT_EQ(notice.GetDlgItemText(IDC_REQUIREMENTS_LINK), "https://www.debian.org/releases/");
    notice.SetMessage("Qt 6.1 found");
    EXPECT_EQ(notice.GetDlgItemText(IDC_REQUIREMENTS_DETAILS), "Qt 6.1 found");
    EXPECT_EQ(notice.GetDlgItem(IDC_REQUIREMENTS_TEXT)->widget()->font().weight(), QFont::Bold);
    EXPECT_EQ(notice.link().GetURL(), "https://www.debian.org/releases/");
    notice.DestroyWindow();
}

TEST_F(ShellDialogs, TheWaitDialogClampsItsPercentage) {
    bool go = true;
    // The message id is passed as a signed int because -1 stands for no message, as in the cancel
    // test below.
    VTKeldorWaitDialog wait(&go, IDS_SAVING_SPLIT_FILES, int(IDS_SAVING_SPLIT_FILES_HINT), &main);
    ASSERT_NE(wait.m_hWnd, nullptr);
    EXPECT_EQ(wait.widget()->windowTitle(), "Saving Undecimated Data in Split Files");
    EXPECT_EQ(wait.GetDlgItemText(IDC_WAIT_MESSAGE),
              "Click 'Cancel' to abort save of remaining files.");
    // The owner is disabled from construction until Close, so the user cannot start other work
    // during a save.
    EXPECT_FALSE(main.IsWindowEnabled());
    auto* bar = qobject_cast<QProgressBar*>(wait.GetDlgItem(IDC_WAIT_PROGRESS)->widget());
    ASSERT_NE(bar, nullptr);
    const struct {
        int set;
        const char* shown;
        int bar;
    } cases[] = {
        {-5, "0%", 0}, {250, "100%", 100}, {42, "42%", 42}, {0, "0%", 0}, {100, "100%", 100}};
    // One dialog takes all the values in turn, so 42 followed by 0 also shows that the percentage
    // may go down. Out-of-range values end at the nearest limit: -5 at 0 and 250 at 100.
    for (const auto& c : cases) {
        wait.SetPercent(c.set);
        EXPECT_EQ(wait.GetDlgItemText(IDC_WAIT_PERCENT), c.shown) << c.set;
        EXPECT_EQ(bar->value(), c.bar) << c.set;
    }
    // Pumping with nothing wrong returns true and leaves the caller's flag set.
    EXPECT_TRUE(wait.PumpMessages());
    EXPECT_TRUE(go);
    wait.Close();
    EXPECT_TRUE(main.IsWindowEnabled());
}

TEST_F(ShellDialogs, CancelClearsTheFlagAndEndsTheDialog) {
    // Cancelling destroys the window, so each way of doing it gets a new dialog and a new flag.
    for (bool byEscape : {false, true}) {
        bool go = true;
        VTKeldorWaitDialog wait(&go, IDS_SAVING_UNDECIMATED, -1, &main);
        EXPECT_EQ(wait.GetDlgItemText(IDC_WAIT_MESSAGE), "");
        if (byEscape)
            escape(wait);
        else
            EXPECT_TRUE(static_cast<CControl*>(wait.GetDlgItem(IDCANCEL))->userClick());
        EXPECT_FALSE(go) << byEscape;
        EXPECT_EQ(wait.m_hWnd, nullptr);
        EXPECT_TRUE(main.IsWindowEnabled());
        wait.SetPercent(50); // the window is gone: nothing happens
        wait.SetText("later");
        // The result is true even after a cancel: it reports a quit, not the user's choice. A
        // saving loop therefore has to look at its flag as well.
        EXPECT_TRUE(wait.PumpMessages());
    }
}

TEST_F(ShellDialogs, ACallerWithItsOwnTextsGetsTheSameWaitDialog) {
    bool go = true;
    VTKeldorWaitDialog wait(&go, std::string("Saving channels"), std::string("Channel A"), &main);
    ASSERT_TRUE(wait.IsOpen());
    EXPECT_EQ(wait.widget()->windowTitle(), "Saving channels");
    EXPECT_EQ(wait.GetDlgItemText(IDC_WAIT_MESSAGE), "Channel A");
    EXPECT_FALSE(main.IsWindowEnabled());
    wait.SetText(std::string("Channel B"));
    EXPECT_EQ(wait.GetDlgItemText(IDC_WAIT_MESSAGE), "Channel B");
    // The flag and the owner window behave as they do with texts taken from the string table.
    EXPECT_TRUE(static_cast<CControl*>(wait.GetDlgItem(IDCANCEL))->userClick());
    EXPECT_FALSE(go);
    EXPECT_FALSE(wait.IsOpen());
    EXPECT_TRUE(main.IsWindowEnabled());
}

TEST_F(ShellDialogs, AQuitMetInThePumpIsKeptAndReportedAsFalse) {
    bool go = true;
    VTKeldorWaitDialog wait(&go, IDS_SAVING_SPLIT_RECORD, -1, &main);
    // An ordinary message is queued ahead of the quit, so the pump has both kinds to deal with.
    main.PostMessage(WM_USER + 7);
    PostQuitMessage(3);
    // The first call must not swallow the quit, or the application's outer loop would never learn
    // of it; the second call proves that it is still pending.
    EXPECT_FALSE(wait.PumpMessages());
    EXPECT_FALSE(wait.PumpMessages()); // still in force
    // The outermost loop ends with the quit's code at once, which also clears it.
    EXPECT_EQ(zarn::ui::RunMessageLoop(), 3);
    EXPECT_TRUE(wait.PumpMessages());
    // A quit leaves the flag alone, so the flag by itself does not tell a caller that the
    // application is ending.
    EXPECT_TRUE(go);
}

TEST_F(ShellDialogs, TheRestoreDialogIgnoresEscapeAndPumpsOnEachText) {
    VTKeldorRestoreCfgProgressDialog restore(&main);
    ASSERT_NE(restore.m_hWnd, nullptr);
    EXPECT_EQ(restore.widget()->windowTitle(), "Restore Configuration Progress");
    EXPECT_EQ(restore.GetDlgItemText(IDC_RESTORE_TEXT), "Preparing to restore settings.");
    EXPECT_FALSE(main.IsWindowEnabled());
    // A restore cannot be abandoned with Escape: the window must still exist afterwards.
    escape(restore);
    EXPECT_NE(restore.m_hWnd, nullptr);
    bool handled = false;
    // A second window that notes the arrival of one message, then passes everything on to the base
    // class.
    struct Poster : CWnd {
        bool* seen;
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
            if (m == WM_USER + 1)
                *seen = true;
            return CWnd::WindowProc(m, w, l);
        }
    } poster;
    // The pointer has no initial value and is set before the window exists, so the window
    // procedure never sees it unset.
    poster.seen = &handled;
    ASSERT_TRUE(
        poster.CreateEx(0, nullptr, "poster", WS_OVERLAPPEDWINDOW, RECT{0, 0, 10, 10}, nullptr, 0));
    poster.PostMessage(WM_USER + 1);
    // The message was posted to another window, so its arrival shows that SetText pumps more than
    // the dialog's own messages.
    EXPECT_TRUE(restore.SetText("Restoring channel 1"));
    EXPECT_TRUE(handled); // the queue was drained
    EXPECT_EQ(restore.GetDlgItemText(IDC_RESTORE_TEXT), "Restoring channel 1");
    restore.Close();
    EXPECT_TRUE(main.IsWindowEnabled());
    // After Close there is no text to update, and the result says so instead of failing.
    EXPECT_FALSE(restore.SetText("after"));
    poster.DestroyWindow();
}

// The rows and columns the word mark's dots cover.
QRect inkOf(int rows) {
    QImage image(200, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    CDC dc;
    EXPECT_TRUE(dc.AttachImage(&image));
    // The bottom row is inclusive, hence the -1: 11 rows from 10 run to row 20.
    DrawPrintLogo(&dc, 20, 10, 10 + rows - 1, 0x000000);
    // A null rectangle united with single pixels grows into their bounding box; if no pixel was
    // drawn it stays null, which the ten-row case checks.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != QColor(Qt::white).rgb())
                ink |= QRect(x, y, 1, 1);
    return ink;
}

TEST(ShellPrintLogo, TenRowsDrawNothingElevenDrawAFortyFiveColumnMark) {
    zarn::ui::test::app();
    EXPECT_TRUE(inkOf(10).isNull());
    const QRect eleven = inkOf(11);
    ASSERT_FALSE(eleven.isNull());
    // 11 x 4.087 = 44.957: columns 0 to 44, each dot two pixels wide.
    EXPECT_GE(eleven.left(), 19);
    EXPECT_LE(eleven.left(), 21);
    EXPECT_GE(eleven.right(), 20 + 44 - 1);
    EXPECT_LE(eleven.right(), 20 + 44 + 1);
    // The eleven rows are 10 to 20, and the wide pen may reach one pixel past either end, so 9 and
    // 21 are accepted.
    EXPECT_GE(eleven.top(), 9);
    EXPECT_LE(eleven.bottom(), 10 + 10 + 1);
    // Upside-down boxes give the same mark; the hatch name draws it too.
    QImage a(200, 60, QImage::Format_RGB32), b(200, 60, QImage::Format_RGB32);
    a.fill(Qt::white);
    b.fill(Qt::white);
    CDC da, db;
    da.AttachImage(&a);
    db.AttachImage(&b);
    DrawPrintLogo(&da, 20, 10, 30, 0x0000FF);
    // The box's right edge is 0 because the hatch does not use it: the width follows from the
    // height, and 21 rows give 21 x 4.087 = 85.8, rounded to 86 columns.
    DrawPrintHatch(&db, 0x0000FF, RECT{20, 10, 0, 30});
    EXPECT_EQ(a, b);
    // The bar covers heights 0.86 to 1.
    EXPECT_TRUE(InsideWordMark(0.5, 0.95));   // the Z's top bar
    // At the ring's centre the inner ellipse term is 0, below the 1 that ink requires.
    EXPECT_FALSE(InsideWordMark(1.47, 0.33)); // the a's hole
    // The Z ends at 0.92 and the a's ring begins at 1.47 - 0.36 = 1.11.
    EXPECT_FALSE(InsideWordMark(1.0, 0.5));   // between Z and a
}

} // namespace

namespace {

// On a real X server: the About box on the screen, its link clicked with the pointer turns
// purple there. The screen is kept as a picture when $ZARN_SCREENSHOT_DIR names a folder.
TEST_F(ShellDialogs, TheAboutBoxLinkClickedWithThePointerOnAnXServer) {
    // Without an X server there is no screen to read or pointer to move, so the test is skipped.
    if (QString why = zarn::ui::test::whyNoXServer(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    CAboutDlg about;
    ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
    // At this place and size the box ends at (520, 380), within the 640 x 480 area that is saved
    // as a picture below.
    about.MoveWindow(100, 80, 420, 300);
    about.ShowWindow(SW_SHOW);
    ASSERT_TRUE(zarn::ui::test::waitUntilExposed(about.widget()));
    QWidget* link = about.GetDlgItem(IDC_ABOUT_LINK)->widget();
    ASSERT_TRUE(zarn::ui::test::pointerClick(link));
    // The click comes back through the X server as an event, so the loop runs until the recorder
    // has it, for at most five seconds.
    EXPECT_TRUE(zarn::ui::RunModalLoopUntil([&] { return !prompts->of(PromptKind::Shell).empty(); },
                                            std::chrono::seconds(5)));
    // Focused, the link shows the active colour; once the focus went to a button (which does
    // nothing), the visited colour.
    zarn::ui::test::pointerClick(about.GetDlgItem(IDC_SYSTEM_INFORMATION)->widget());
    // The condition is never true, so the loop runs its full 300 ms and leaves time for the focus
    // change and the repaint.
    zarn::ui::RunModalLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    // The pixels are read from the screen, so the link's rectangle is converted to screen
    // coordinates.
    const QRect on(link->mapToGlobal(QPoint(0, 0)), link->size());
    // Thin letter strokes fill little of the link's rectangle, so a share above 2% in the exact
    // visited colour is enough.
    EXPECT_GT(zarn::ui::test::shareOf(zarn::ui::test::screenPixels(on), qRgb(0x80, 0, 0x80)), 0.02);
    if (const char* dir = std::getenv("ZARN_SCREENSHOT_DIR"))
        zarn::ui::test::screenPixels(QRect(0, 0, 640, 480))
            .save(QString::fromLocal8Bit(dir) + "/about_box.png");
    about.DestroyWindow();
}

} // namespace
