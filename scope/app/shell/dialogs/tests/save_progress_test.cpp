// The shell's wait dialog as the progress of a model save: a record-file save opens it with
// the model's texts, moves its percentage and stops at its Cancel.
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/tests/ui_test_support.h"
#include "scope/app/model/save_channel_command.h"
#include "scope/app/shell/dialogs/save_progress_install.h"
#include "scope/app/shell/dialogs/shell_dialog_ids.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace velotrace::shell;

TEST(ShellSaveProgress, TheWaitDialogServesARecordSaveUntilItsCancel) {
    zarn::ui::test::app();
    CWnd main;
    // The dialog disables this window while it is open, so it has to be a real window for the
    // enabled checks.
    ASSERT_TRUE(main.CreateEx(0, nullptr, "Velotrace", WS_OVERLAPPEDWINDOW, RECT{0, 0, 400, 300},
                              nullptr, 0));
    InstallShellSaveProgress(&main);
    const std::unique_ptr<IVTSaveProgress> progress =
        VTOpenSaveProgress("Saving Records", "Record files");
    // The cast shows that the installed factory made the shell's dialog. progress keeps ownership;
    // the raw pointer is good until the test ends.
    auto* dialog = dynamic_cast<VTKeldorWaitDialog*>(progress.get());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->IsOpen());
    EXPECT_EQ(dialog->widget()->windowTitle(), "Saving Records");
    EXPECT_EQ(dialog->GetDlgItemText(IDC_WAIT_MESSAGE), "Record files");
    EXPECT_FALSE(main.IsWindowEnabled());

    std::vector<std::string> saved;
    std::vector<std::string> percents;
    const std::string chosen = (zarn::test::testRoot() / "rec.sig").string();
    EXPECT_TRUE(VTSaveRecordFiles(
        chosen, 10, false,
        [&](int32_t r, const std::string& file) {
            // r counts from 0, so r == 3 is the fourth file, rec04.sig.
            saved.push_back(file);
            // Each call reads the percentage left by the files before it: with 10 files, r == 1
            // reads 10% and r == 3 reads 30%.
            if (r > 0)
                percents.push_back(dialog->GetDlgItemText(IDC_WAIT_PERCENT));
            // SendMessage runs OnCancel before it returns, so the window is gone while this file
            // is still being handled. Returning true counts the file as written, and the save
            // stops before a fifth.
            if (r == 3) // the user presses Cancel while the fourth file is written
                dialog->SendMessage(WM_COMMAND, IDCANCEL, 0);
            return true;
        },
        progress.get(), nullptr));
    EXPECT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved.back(), (zarn::test::testRoot() / "rec04.sig").string());
    EXPECT_EQ(percents, (std::vector<std::string>{"10%", "20%", "30%"}));
    // Cancel destroys only the window, not the object, so IsOpen can still be asked.
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_TRUE(main.IsWindowEnabled());

    VTSetSaveProgressFactory({});
    main.DestroyWindow();
}
