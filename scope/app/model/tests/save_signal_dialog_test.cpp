// The save dialog's types and rules without a window, and the dialog driven by control id.
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/save_signal_dialog.h"
#include "scope/app/model/tests/dialog_driver.h"

using vtfiles::test::DialogUser;

namespace {

// Only the addresses are used, as two different non-null channel pointers. The values do not
// matter.
int marker1, marker2;

// Index 0 is the "All" entry with a null pointer. The numbers 5 and 1 are record counts: the first
// real channel has several records and the second has one, which decides below whether splitting
// is offered. The last field is the channel's own comment.
std::vector<VTSaveChannelInfo> channels() {
    return {{"All", nullptr, false, false, 1, ""},
            {"Ch 01", &marker1, true, false, 5, "first"},
            {"Ch 02", &marker2, true, false, 1, "second"}};
}

} // namespace

TEST(SaveSignalRules, TheTypesOfferedFollowTheChannel) {
    // The signal type is in every row. ASCII drops out when data is available and the channel is
    // live, and the parameter type appears only when neither holds. The order stays ASCII, signal,
    // parameter file, and the list positions depend on it.
    struct Case {
        bool available, live;
        std::vector<int> types;
    } cases[] = {
        {true, true, {kTypeSignal}},
        {false, false, {kTypeAscii, kTypeSignal, kTypeWfp}},
        {true, false, {kTypeAscii, kTypeSignal}},
        {false, true, {kTypeAscii, kTypeSignal}},
    };
    for (const Case& c : cases) {
        VTSaveSignalRules r(c.available, c.live);
        EXPECT_EQ(r.Types(), c.types) << c.available << c.live;
    }
    // Pairs of label and pattern separated by bars and closed by a double bar, in the same order
    // as Types.
    EXPECT_EQ(VTSaveSignalRules(true, false).FilterText(),
              "ASCII file(*.asc)|*.asc|Velotrace signal file(*.sig)|*.sig||");
    // Only the signal type listed: the rules still see a signal save, never ASCII.
    VTSaveSignalRules only(true, true);
    // Signal is at position 0 here, where the longer lists have ASCII. Taking the position as a
    // fixed type would therefore give the wrong one.
    only.Open(channels(), 1, true);
    EXPECT_EQ(only.Type(), kTypeSignal);
    EXPECT_FALSE(only.FormatCombo.Visible);
}

TEST(SaveSignalRules, ChannelCommentSplitAndRecordRules) {
    // One object goes through all the selections below, so each block starts from the state the
    // block before it left behind.
    VTSaveSignalRules r(true, false);
    r.Open(channels(), 1, true);
    EXPECT_TRUE(r.CommentEdit.Enabled);
    // Opening on index 1 copies that channel's comment into the field, and its five records make
    // the split box available.
    EXPECT_EQ(r.CommentEdit.Text, "first");
    EXPECT_TRUE(r.SplitMulRec.Visible && r.SplitMulRec.Enabled);
    EXPECT_TRUE(r.SplitButton.Enabled);
    EXPECT_FALSE(r.WfpCheck.Visible); // data available: no parameter file choice

    r.SelectChannel(0); // "All": comment off, records of the first channel
    EXPECT_FALSE(r.CommentEdit.Enabled);
    EXPECT_TRUE(r.AllChannels());
    // The "All" entry itself says one record, yet the box is shown, because the count is taken
    // from Ch 01 with its five.
    EXPECT_TRUE(r.SplitMulRec.Visible);
    r.SelectChannel(2); // one record
    EXPECT_FALSE(r.SplitMulRec.Visible);
    // While the box is hidden the answer is no split.
    EXPECT_FALSE(r.SplitMultiRecord());

    // Back to the channel with five records, since the forced split below needs more than one.
    r.SelectChannel(1);
    r.SelectType(kTypeAscii); // multi-record ASCII: always one file per record
    EXPECT_TRUE(r.FormatCombo.Visible && r.TimeCheck.Visible);
    EXPECT_FALSE(r.CommentEdit.Enabled);
    // ASCII locks the comment field and shows this fixed word in place of the channel's comment
    // "first".
    EXPECT_EQ(r.CommentEdit.Text, "None");
    EXPECT_FALSE(r.SplitButton.Enabled);
    EXPECT_FALSE(r.SplitMulRec.Enabled);
    // The box is ticked by the rule and locked, so the user sees the split but cannot turn it off.
    EXPECT_TRUE(r.SplitMulRec.Checked && r.SplitMultiRecord());

    // Comments are cut to 255 characters: 300 come back as 255, and a shorter one comes back
    // unchanged.
    EXPECT_EQ(r.EditComment(std::string(300, 'c')).size(), 255u);
    EXPECT_EQ(r.EditComment("short"), "short");
}

TEST(SaveSignalRules, WaveformParameterChoicesOfAChannelWithoutData) {
    std::vector<VTSaveChannelInfo> list = {{"Ch 05", &marker1, false, false, 3, ""}};
    // Neither available nor live, the one combination that offers all three types and shows the
    // parameter file box.
    VTSaveSignalRules r(false, false);
    r.Open(list, 0, true);
    EXPECT_TRUE(r.WfpCheck.Visible);
    EXPECT_EQ(r.WfpCheck.Text, "Save wfp file");
    r.ClickWfp(true);
    EXPECT_TRUE(r.WriteWfp());
    // Splitting and the extra parameter file exclude each other. Ticking the split disables the
    // box, and clearing it enables the box again.
    r.ClickSplitMulRec(true); // one file per record: no parameter file
    EXPECT_FALSE(r.WfpCheck.Enabled);
    r.ClickSplitMulRec(false);
    EXPECT_TRUE(r.WfpCheck.Enabled);
    // The same box now has the opposite meaning: the parameter file is the main file and the
    // signal file is the extra one, as its new label says.
    r.SelectType(kTypeWfp);
    EXPECT_EQ(r.WfpCheck.Text, "Save sig file");
    EXPECT_TRUE(r.WriteWfp());
    EXPECT_FALSE(r.SplitMulRec.Visible);
    EXPECT_FALSE(r.SplitButton.Enabled);
    // Clearing the box now drops the signal file. WriteWfp stays true all the same, because the
    // parameter file is what is being saved.
    r.ClickWfp(false);
    EXPECT_TRUE(r.SkipSig());
    EXPECT_TRUE(r.WriteWfp());
}

TEST(SaveSignalDialog, TypesCommentAndNameThroughTheWindow) {
    DialogUser user("save");
    ASSERT_TRUE(user.listening());
    const std::string folder = (zarn::test::testRoot() / "saves").string();
    std::filesystem::create_directories(folder);
    // The last two flags are available and live, as for the rules above, so the window offers
    // ASCII and signal but no parameter file.
    VTSaveSignalDlg dialog(folder, channels(), 1, true, true, false);
    QJsonObject types, comment, formatAscii, commentAscii, longComment, wfp;
    QImage shot;
    const intptr_t result = user.drive(
        [&](DialogUser& u) {
            const double w = u.find("Save Channel to File");
            // These three are read before anything is changed, so they show the state in which the
            // dialog opens.
            types = u.control(w, IDC_FILE_TYPE);
            comment = u.control(w, IDC_SAVE_COMMENT);
            wfp = u.control(w, IDC_SAVE_WFP);
            u.select(w, IDC_FILE_TYPE, "ASCII file(*.asc)");
            formatAscii = u.control(w, IDC_SAVE_FORMAT);
            commentAscii = u.control(w, IDC_SAVE_COMMENT);
            // Back to the signal type before typing, as the comment field is disabled under ASCII.
            u.select(w, IDC_FILE_TYPE, "Velotrace signal file(*.sig)");
            u.type(w, IDC_SAVE_COMMENT, QString(300, 'x'));
            longComment = u.control(w, IDC_SAVE_COMMENT);
            // Typed without an extension. The selected type adds it, which is why the path below
            // ends in run.sig.
            u.type(w, IDC_FILE_NAME, "run");
            shot = u.grab(w, "save-signal");
            u.click(w, IDOK);
        },
        [&] { return dialog.DoModal(); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(types.value("items").toArray(),
              QJsonArray({"ASCII file(*.asc)", "Velotrace signal file(*.sig)"}));
    // The dialog opens on the signal type although ASCII is the first entry.
    EXPECT_EQ(types.value("selected").toInt(), 1);
    EXPECT_EQ(comment.value("text").toString(), "first");
    EXPECT_FALSE(wfp.value("visible").toBool());
    EXPECT_TRUE(formatAscii.value("visible").toBool());
    EXPECT_EQ(commentAscii.value("text").toString(), "None");
    EXPECT_FALSE(commentAscii.value("enabled").toBool());
    EXPECT_EQ(longComment.value("text").toString().size(), 255);
    EXPECT_EQ(dialog.GetPathName(), folder + "/run.sig");
    // The caller gets the shortened comment of 255 characters, not the 300 that were typed.
    EXPECT_EQ(dialog.GetText(), std::string(255, 'x'));
    EXPECT_EQ(dialog.Rules().Type(), kTypeSignal);
    EXPECT_FALSE(shot.isNull());
}

TEST(SaveSignalDialog, ALiveMultiRecordChannelIsSavedAsASignalFileOnly) {
    DialogUser user("save-live");
    ASSERT_TRUE(user.listening());
    const std::string folder = (zarn::test::testRoot() / "live").string();
    std::filesystem::create_directories(folder);
    // Available and live with four records. ASCII is not offered for this combination, so a single
    // type remains in the list.
    std::vector<VTSaveChannelInfo> list = {{"Ch 01", &marker1, true, true, 4, "live"}};
    VTSaveSignalDlg dialog(folder, list, 0, true, true, true);
    QJsonObject types, format, time;
    const intptr_t result = user.drive(
        [&](DialogUser& u) {
            const double w = u.find("Save Channel to File");
            types = u.control(w, IDC_FILE_TYPE);
            format = u.control(w, IDC_SAVE_FORMAT);
            time = u.control(w, IDC_SAVE_TIME_COLUMN);
            u.type(w, IDC_FILE_NAME, "capture");
            u.click(w, IDOK);
        },
        [&] { return dialog.DoModal(); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(types.value("items").toArray(), QJsonArray({"Velotrace signal file(*.sig)"}));
    EXPECT_EQ(types.value("selected").toInt(), 0);
    // The format and time column controls belong to ASCII and must stay hidden even though the
    // selected position is 0.
    EXPECT_FALSE(format.value("visible").toBool());
    EXPECT_FALSE(time.value("visible").toBool());
    EXPECT_EQ(dialog.Rules().Type(), kTypeSignal);
    // Filter indexes count from 1, so index 1 is the first listed type, which is the signal type
    // here.
    EXPECT_EQ(dialog.TypeOfFilterIndex(1), kTypeSignal);
    EXPECT_EQ(dialog.GetPathName(), folder + "/capture.sig");
}
