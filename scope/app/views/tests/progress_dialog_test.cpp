// The capture progress dialog: its time texts, whether it is worth showing, the check-box
// interlocks, and a worker thread that opens and feeds it while the user aborts; the deep
// view notice in both directions.

#include "platform/ui/core/controls.h"
#include "scope/app/views/progress_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Null when the dialog has no control with this id or the control is not a CButton.
CButton* button(CWnd& dialog, int id) {
    return dynamic_cast<CButton*>(dialog.GetDlgItem(id));
}

// Pumps the UI thread until `done` or 10 s.
template <class F> bool pumpUntil(F done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so that a condition met in the last round of events counts even if the time
    // ran out meanwhile.
    return done();
}

TEST(AbortDialog, StatusTexts) {
    // A positive total and its elapsed value are in tenths of a second: 754 - 100 leaves 654, or
    // 65.4 s, shown as 1 min 5 sec, and 29 left rounds to 3 sec. Showing is worthwhile from 30
    // left, so 70 of 100 passes and 71 does not. A total of -1 means the time is unknown; with
    // -100 the elapsed value is itself the percentage.
    struct Case {
        int total, elapsed;
        const char* text;
        bool worth;
    } cases[] = {
        {754, 100, "Time remaining: 1 min 5 sec.", true},
        {40000, 0, "Time remaining: 1 h 6 min 40 sec.", true},
        {100, 71, "Time remaining: 3 sec.", false}, // 100 < 71 + 30
        {100, 70, "Time remaining: 3 sec.", true},
        {100, 400, "Time remaining: 0 sec.", false}, // past the total: nothing left
        {-1, 0, "Time remaining: Undefined", false},
        {-100, 42, "Percent completed: 42 %", true},
        {-100, 100, "Percent completed: 100 %", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VTAbortDialog::StatusText(c.total, c.elapsed), c.text) << c.total;
        EXPECT_EQ(VTAbortDialog::WorthShowing(c.total, c.elapsed), c.worth) << c.total;
    }
}

TEST(AbortDialog, CheckBoxInterlocks) {
    VTAbortDialog dialog(false, true);
    dialog.Show(754, 100, {});
    // The window comes up through the event loop, so its controls are looked up once the state is
    // 2.
    ASSERT_TRUE(pumpUntil([&] { return dialog.State() == 2; }));
    // No ask flag: the default action is off and waiting.
    EXPECT_FALSE(dialog.GetDlgItem(1143)->IsWindowEnabled());
    EXPECT_FALSE(dialog.AbortByDefault());
    EXPECT_EQ(dialog.GetDlgItemText(1217), "Time remaining: 1 min 5 sec.");

    // Box 1011 sets the ask flag, locks 1004 and frees 1138 and 1143. Those two are opposite
    // default actions: choosing 1143 clears 1138, and choosing 1138 takes the abort default back.
    ASSERT_TRUE(button(dialog, 1011)->userClick());
    EXPECT_EQ(dialog.AskFlags(), VTAbortDialog::kAskOperationMode);
    EXPECT_FALSE(dialog.GetDlgItem(1004)->IsWindowEnabled());
    EXPECT_TRUE(dialog.GetDlgItem(1138)->IsWindowEnabled());
    EXPECT_TRUE(dialog.GetDlgItem(1143)->IsWindowEnabled());
    ASSERT_TRUE(button(dialog, 1143)->userClick());
    EXPECT_TRUE(dialog.AbortByDefault());
    EXPECT_EQ(dialog.IsDlgButtonChecked(1138), 0u);
    ASSERT_TRUE(button(dialog, 1138)->userClick());
    EXPECT_FALSE(dialog.AbortByDefault());

    // Off again: the current-acquisition box is usable once more.
    ASSERT_TRUE(button(dialog, 1011)->userClick());
    EXPECT_TRUE(dialog.GetDlgItem(1004)->IsWindowEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(1143)->IsWindowEnabled());

    bool noDialog = true, alwaysAbort = true;
    dialog.OnClosed = [&](bool n, bool a) {
        noDialog = n;
        alwaysAbort = a;
    };
    // The steps above left 1011 off and 1138 chosen, so both choices are made anew before the
    // dialog closes.
    ASSERT_TRUE(button(dialog, 1011)->userClick());
    ASSERT_TRUE(button(dialog, 1143)->userClick());
    ASSERT_TRUE(button(dialog, IDCANCEL)->userClick()); // Continue
    EXPECT_EQ(dialog.State(), 1);
    EXPECT_TRUE(noDialog);
    EXPECT_TRUE(alwaysAbort);
}

TEST(AbortDialog, WorkerFeedsItAndTheUserAborts) {
    VTAbortDialog dialog(false, false);
    std::atomic<bool> abortRequested{false};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        // A deep read reporting its percent as the capture control does, until the user
        // aborts it.
        for (uint32_t percent = 0; !abortRequested && !stop; percent = (percent + 1) % 100) {
            // The percent goes from 99 back to 0, so the loop ends through the abort callback or
            // stop and not by running out.
            dialog.ShowProgress(percent, [&] { abortRequested = true; });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        dialog.Hide();
    });
    ASSERT_TRUE(pumpUntil([&] { return dialog.State() == 2; }));
    // The number keeps changing while the worker runs, so just the start of the text is compared:
    // rfind from position 0 matches at the front or not at all.
    ASSERT_TRUE(pumpUntil(
        [&] { return dialog.GetDlgItemText(1217).rfind("Percent completed: ", 0) == 0; }));
    EXPECT_EQ(dialog.GetDlgItemText(1218), "Do you want to abort current decimation ?");
    ASSERT_TRUE(button(dialog, IDOK)->userClick()); // Abort
    EXPECT_TRUE(pumpUntil([&] { return abortRequested.load(); }));
    // Ends the loop even when the abort did not arrive, so that join can return. This thread
    // handles no events during the join, so the worker's ShowProgress and Hide must not wait for
    // it.
    stop = true;
    worker.join();
    QApplication::processEvents();
    EXPECT_EQ(dialog.State(), 1);
}

// Continue turns the dialog down for the rest of the operation: the calls for 11 to 19 percent
// leave it without a window. Hide ends the operation, and the next ShowProgress opens it again.
TEST(AbortDialog, ContinueKeepsItClosedForTheOperation) {
    VTAbortDialog dialog(false, false);
    dialog.ShowProgress(10, [] {});
    ASSERT_TRUE(pumpUntil([&] { return dialog.State() == 2; }));
    ASSERT_TRUE(button(dialog, IDCANCEL)->userClick()); // Continue
    EXPECT_EQ(dialog.State(), 1);
    for (uint32_t p = 11; p < 20; ++p)
        dialog.ShowProgress(p, [] {});
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    EXPECT_EQ(dialog.State(), 1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    // The next operation asks again.
    dialog.Hide();
    dialog.ShowProgress(0, [] {});
    EXPECT_TRUE(pumpUntil([&] { return dialog.State() == 2; }));
}

TEST(DecimationInfo, EnteringAndLeaving) {
    struct Case {
        bool entering;
        const char* caption;
        bool help;
        const char* start;
    } cases[] = {
        {true, "Entering Deep View Mode", true,
         "The total record size of 5000000000 samples exceeds the max DM Buffer size of "
         "268435456 samples.\n\nThe application will switch to Deep View Mode"},
        {false, "Leaving Deep View Mode", false,
         "The total record size of 5000000000 samples is less than the max DM Buffer size of "
         "268435456 samples.\n\nThe application will switch to normal memory mode"},
    };
    for (const Case& c : cases) {
        // The record size does not fit in 32 bits, hence the LL. Both cases pass the same two
        // sizes, so the wording follows the entering flag and not a comparison of the numbers.
        CDecimationInfoDlg dialog(c.entering, 5000000000LL, 268435456LL);
        ASSERT_TRUE(dialog.Create(484, nullptr));
        dialog.ShowWindow(SW_SHOW);
        EXPECT_EQ(dialog.GetWindowText(), c.caption);
        EXPECT_EQ(dialog.GetDlgItem(57670)->IsWindowVisible() != 0, c.help);
        EXPECT_EQ(dialog.GetDlgItemText(1525), c.start);
        EXPECT_TRUE(dialog.ShowAgain());
        ASSERT_TRUE(button(dialog, 1365)->userClick());
        EXPECT_FALSE(dialog.ShowAgain());
        dialog.DestroyWindow();
    }
}

} // namespace
