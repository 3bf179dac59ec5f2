// The restore-error question: its rules without a window, its log and its private file, and
// the dialog itself answered through the automation channel.
#include "scope/app/model/restore_cfg_exception.h"
#include "scope/app/model/restore_errors.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/model/tests/dialog_driver.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using vtfiles::test::DialogUser;

namespace {

// Turns the outcome of ApplyChoice into a number the table below can compare: the Choice carried
// by the exception, or 0 when the call returns normally. 0 is free for this because the choices in
// the table run from 1 to 4.
int choiceRaised(const VTRestoreCfgErrors& rules) {
    try {
        rules.ApplyChoice();
    } catch (const VTRestoreCfgException& e) {
        return e.Choice;
    }
    return 0;
}

} // namespace

TEST(RestoreErrors, AnswersAndTheirScopeAcrossRestores) {
    struct Case {
        const char* what;
        UINT radio;
        // dontShow silences the question and any sets how long. With dontShow alone the silence
        // ends at the next BeginReport, with both it outlasts it.
        bool dontShow, any;
        // Each radio id maps to one number: related 1, default 2, stop with defaults 3, select
        // other 4. The last row passes id 0, no radio at all, and gets 1, the same as related.
        int choice;
        bool showsThisRestore, showsNextRestore;
        // 0 means the restore goes on. In this table only choices 3 and 4 raise, and the exception
        // carries the same number as the choice.
        int raised;
    } cases[] = {
        {"default once", IDC_RESTORE_DEFAULT, false, false, 2, true, true, 0},
        {"this restore", IDC_RESTORE_DEFAULT, true, false, 2, false, true, 0},
        {"any restore", IDC_RESTORE_STOP_DEFAULTS, true, true, 3, false, false, 3},
        {"related", IDC_RESTORE_DEFAULT_RELATED, false, true, 1, true, true, 0},
        {"select other", IDC_RESTORE_STOP_SELECT, false, false, 4, true, true, 4},
        {"no radio", 0, false, false, 1, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object for each row, since an answer given for any restore survives BeginReport
        // and would silence the rows after it.
        VTRestoreCfgErrors rules;
        rules.BeginReport();
        EXPECT_TRUE(rules.ShouldShow());
        rules.TakeAnswer(c.radio, c.dontShow, c.any);
        EXPECT_EQ(rules.Choice(), c.choice);
        EXPECT_EQ(rules.ShouldShow(), c.showsThisRestore);
        EXPECT_EQ(choiceRaised(rules), c.raised);
        // Stands for the start of the next restore. It ends the silence of the "this restore" row
        // but leaves that of the "any restore" row in place.
        rules.BeginReport();
        EXPECT_EQ(rules.ShouldShow(), c.showsNextRestore);
    }
}

TEST(RestoreErrors, TheLogIndentsByDepthAndOnlyBeginReportEmptiesIt) {
    VTCompositeSettingValue root(nullptr, "Last configuration");
    auto* card = new VTCompositeSettingValue(&root, "Card 01");
    // The parent given to the constructor sets the depth: the channel is two levels below the root
    // and the card one. The log indents by three spaces a level, so their lines start with six and
    // three spaces.
    auto* channel = new VTCompositeSettingValue(card, "Channel 01");
    VTRestoreCfgErrors rules;
    rules.BeginReport();
    rules.AddError("Range refused", channel);
    rules.AddError("Card refused", card);
    rules.AddError("Root refused", &root);
    // An error without a group is allowed and is written without indentation, like one on the
    // root.
    rules.AddError("No group", nullptr);
    // Message holds just the latest text, with no indentation or line end, while Log gathers them
    // all in the order they were added.
    EXPECT_EQ(rules.Message(), "No group");
    EXPECT_EQ(rules.Log(), "The following errors occured during restore of configuration:\n\n"
                           "      Range refused\n"
                           "   Card refused\n"
                           "Root refused\n"
                           "No group\n");
    // Answering the question must not empty the log, so that it still holds the full list
    // afterwards.
    rules.TakeAnswer(IDC_RESTORE_DEFAULT, false, false);
    EXPECT_NE(rules.Log().find("Root refused"), std::string::npos);
    rules.BeginReport();
    // An emptied log is not an empty string: the heading and its blank line are back at once.
    EXPECT_EQ(rules.Log(), "The following errors occured during restore of configuration:\n\n");
}

TEST(RestoreErrors, TheLogFileIsPrivateAndReplacesAPlantedLink) {
    const std::filesystem::path runtime = zarn::test::testRoot() / "runtime";
    std::filesystem::create_directories(runtime);
    // The folder must be closed to group and others to be accepted. A newly created one gets its
    // mode from the umask, so it is set here explicitly.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Lies outside the runtime folder and has known content, so a write that went through the link
    // would show up as a changed text.
    const std::filesystem::path target = zarn::test::testRoot() / "victim.txt";
    { std::ofstream(target) << "keep"; }
    // The link has exactly the name WriteLog uses. Opening that name for writing in the plain way
    // would follow the link and empty the target.
    std::filesystem::create_symlink(target, runtime / "Velotrace Restore Errors.txt");

    VTRestoreCfgErrorDlg dialog;
    dialog.BeginReport();
    dialog.AddError("Range refused", nullptr);
    const std::filesystem::path written = dialog.WriteLog();
    ASSERT_EQ(written, runtime / "Velotrace Restore Errors.txt");
    // Has to be asked separately, because stat below follows links and would report the mode of
    // the target instead.
    EXPECT_FALSE(std::filesystem::is_symlink(written));
    struct stat st {};
    ASSERT_EQ(::stat(written.c_str(), &st), 0);
    // st_mode also carries the file type, so the mask keeps the permission bits alone: read and
    // write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::stringstream text;
    text << std::ifstream(written).rdbuf();
    EXPECT_EQ(text.str(), dialog.Rules().Log());
    std::stringstream kept;
    kept << std::ifstream(target).rdbuf();
    EXPECT_EQ(kept.str(), "keep");

    // A runtime folder others can enter is not used: the process makes its own.
    std::filesystem::permissions(runtime, std::filesystem::perms::all);
    const std::filesystem::path own = VTPrivateFolder();
    ASSERT_FALSE(own.empty());
    // The variable still names the old folder, so a different path shows that its permissions were
    // looked at and not just its existence.
    EXPECT_NE(own, runtime);
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(RestoreErrors, TheDialogAsksThenStaysSilentForThisRestore) {
    DialogUser user("restore");
    ASSERT_TRUE(user.listening());
    VTRestoreCfgErrorDlg dialog;
    EXPECT_EQ(dialog.DoModal(), 1); // the public modal entry shows nothing
    dialog.BeginReport();
    dialog.AddError("The range 3000 mV is not available.", nullptr);
    QJsonObject message, thisRestore, thisRestoreAfter;
    QImage shot;
    // The second callable opens the dialog and its result becomes the result of drive. The first
    // one works the controls while the window is open, so it only collects values, and they are
    // compared afterwards.
    const int answer = user.drive(
        [&](DialogUser& u) {
            const double w = u.find("Restore Configuration Errors");
            message = u.control(w, IDC_RESTORE_MESSAGE);
            thisRestore = u.control(w, IDC_RESTORE_THIS_RESTORE);
            // The choice between this restore and any restore depends on this box. The state is
            // read before and after ticking it: first disabled, then enabled with "this restore"
            // already chosen.
            u.check(w, IDC_RESTORE_DONT_SHOW, true);
            thisRestoreAfter = u.control(w, IDC_RESTORE_THIS_RESTORE);
            u.check(w, IDC_RESTORE_DEFAULT, true);
            shot = u.grab(w, "restore-errors");
            u.click(w, IDOK);
        },
        [&] { return dialog.ShowIfNeeded(); });
    // The same number as in the table of the first case: the default radio gives choice 2.
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(message.value("text").toString(), "The range 3000 mV is not available.");
    EXPECT_FALSE(thisRestore.value("enabled").toBool());
    EXPECT_TRUE(thisRestoreAfter.value("enabled").toBool());
    EXPECT_TRUE(thisRestoreAfter.value("checked").toBool());
    EXPECT_FALSE(shot.isNull());
    // Later problems of this restore get the same answer without a window.
    dialog.AddError("Another", nullptr);
    // Called outside drive, with nobody to answer a window, so it can only return by repeating the
    // stored answer.
    EXPECT_EQ(dialog.ShowIfNeeded(), 2);
    dialog.BeginReport();
    EXPECT_TRUE(dialog.Rules().ShouldShow());
}

TEST(RestoreErrors, StoppingForAnyRestoreRaisesAtOnceLater) {
    DialogUser user("restore-any");
    ASSERT_TRUE(user.listening());
    VTRestoreCfgErrorDlg dialog;
    dialog.BeginReport();
    dialog.AddError("Refused", nullptr);
    int raised = 0;
    user.drive(
        [&](DialogUser& u) {
            const double w = u.find("Restore Configuration Errors");
            u.check(w, IDC_RESTORE_STOP_DEFAULTS, true);
            // Ticked before the any-restore radio, because the radio for this restore is seen
            // disabled until this box is set.
            u.check(w, IDC_RESTORE_DONT_SHOW, true);
            u.check(w, IDC_RESTORE_ANY_RESTORE, true);
            u.click(w, IDOK);
        },
        [&] {
            // The exception is caught inside the callable and its number carried out in a
            // variable, so that it does not pass through drive. The returned 0 is not looked at.
            try {
                dialog.ShowIfNeeded();
            } catch (const VTRestoreCfgException& e) {
                raised = e.Choice;
            }
            return 0;
        });
    EXPECT_EQ(raised, 3);
    dialog.BeginReport();
    dialog.AddError("Refused again", nullptr);
    // The new report did not bring the question back, so the call below raises straight away
    // without a window to answer.
    EXPECT_FALSE(dialog.Rules().ShouldShow());
    EXPECT_THROW(dialog.ShowIfNeeded(), VTRestoreCfgException);
}
