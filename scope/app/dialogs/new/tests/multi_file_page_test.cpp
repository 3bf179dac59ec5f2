// The autosave playback page over signal files written into the case's folder: the series it
// finds and lists, the searches that leaving the edits runs, and the channels OK adds.

#include "scope/app/dialogs/new/multi_file_page.h"
#include "scope/app/dialogs/new/tests/new_dialog_fixture.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/model/multi_file_channel.h"

#include <QLineEdit>
#include <filesystem>

namespace {
using namespace vtnew::test;
namespace fs = std::filesystem;

// Writes small signal files under the names a recorder would give them, opens the playback page on
// their folder and compares the listed rows as text. A row holds the source, the channel number it
// would get and its number of files, separated by tabs. The first fixture covers numbered autosave
// series and the second covers split sets spread over several folders. In both, the folder setting
// is stored before the dialog opens, and OK then turns the checked rows into channels whose
// records are the files.
class AutoSavePageTest : public NewDialogTest {
protected:
    // File `number` of channel `channel`, 8 samples of 100 * number + i.
    void series(const fs::path& folder, const std::string& prefix, int channel,
                const std::vector<int>& numbers, const std::string& ext = ".Sig") {
        fs::create_directories(folder);
        for (int f : numbers) {
            char name[64];
            // The name is the prefix, four digits of file number and two of channel: prefix "AS",
            // file 3 and channel 1 give AS000301.Sig.
            std::snprintf(name, sizeof name, "%s%04d%02d%s", prefix.c_str(), f, channel,
                          ext.c_str());
            // The buffer object adds ".sig" to any other spelling: written, then renamed.
            const std::string written = writeSignal(
                "written.sig", 1, 8, 0, [f](LONG, LONGLONG i) { return int32_t(100 * f + i); });
            // Moving the file away also frees the name "written.sig" for the next pass.
            fs::rename(written, folder / name);
        }
    }
    VTDialogNewChannelAutoSave& page(const std::string& directory, const std::string& prefix) {
        // Has to be set before the dialog opens: for the prefix "AS" no search is requested here,
        // so the rows come from the one that opening runs.
        VTGetAppSettings().AutoSavePath = directory;
        VTDialogNew& d = open(0x01, 0x02);
        auto* p = dynamic_cast<VTDialogNewChannelAutoSave*>(d.ChannelHost()->Page(kNewAutoSave));
        // Typing another prefix empties the list, so a search has to follow to fill it again.
        if (prefix != "AS") {
            item<CEdit>(*p, IDC_MF_PREFIX)->userSetText(QString::fromStdString(prefix));
            p->OnSearch();
        }
        return *p;
    }
    static std::vector<std::string> rows(VTDialogNewChannelMultiFileAb& p) {
        std::vector<std::string> out;
        for (const QString& r : p.SourceList()->items())
            out.push_back(r.toStdString());
        return out;
    }
    // Rows begin with the folder and its trailing separator, directly followed by the source
    // channel, so the expected texts are built from the same form.
    std::string dir() const { return VTWithTrailingSlash(dir_.string()); }
};

TEST_F(AutoSavePageTest, SeriesAreListedWithTheirRunOfFilesAndAFreeNumber) {
    struct Case {
        std::vector<int> numbers;
        std::string prefix, ext;
        std::vector<std::string> rows;
    };
    // Counting stops at the first gap: files 0, 1, 3, 4 and 5 give a run of 2. The last two cases
    // show that neither the extension nor the prefix is matched by case. The target is "Ch 02"
    // even though no channel is loaded, as numbers are handed out from 2 upwards.
    const std::vector<Case> cases = {
        {{0, 1, 2, 3, 4, 5}, "AS", ".Sig", {dir() + "Ch 01\tCh 02\t6"}},
        {{0, 1, 3, 4, 5}, "AS", ".Sig", {dir() + "Ch 01\tCh 02\t2"}},
        {{0}, "AS", ".Sig", {}},       // one file is no series
        {{0, 1, 2}, "BS", ".Sig", {}}, // another prefix
        {{0, 1, 2}, "AS", ".sig", {dir() + "Ch 01\tCh 02\t3"}},
        {{0, 1, 2}, "as", ".SIG", {dir() + "Ch 01\tCh 02\t3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix + c.ext + " " + std::to_string(c.numbers.size()));
        // Files left by the previous case would be found along with the new ones and change the
        // counts.
        for (const auto& e : fs::directory_iterator(dir_))
            fs::remove_all(e.path());
        series(dir_, c.prefix, 1, c.numbers, c.ext);
        EXPECT_EQ(rows(page(dir_.string(), "AS")), c.rows);
        // Only one dialog may exist, and the next pass opens its own.
        dialog_.reset();
    }
}

TEST_F(AutoSavePageTest, OkAddsPlayingChannelsForTheCheckedRowsOnly) {
    addFileChannel(2, 16, [](LONGLONG i) { return int32_t(i); }); // number 2 is taken
    series(dir_, "AS", 1, {0, 1, 2, 3});
    series(dir_, "AS", 3, {0, 1});
    // The search also enters sub-folders; this series is listed with "run/" in front of its
    // channel.
    series(dir_ / "run", "AS", 1, {0, 1, 2}, ".sig");
    VTDialogNewChannelAutoSave& p = page(dir_.string(), "AS");
    EXPECT_EQ(rows(p),
              (std::vector<std::string>{dir() + "Ch 01\tCh 03\t4", dir() + "Ch 03\tCh 04\t2",
                                        dir() + "run/Ch 01\tCh 05\t3"}));
    for (int r = 0; r < 3; ++r)
        EXPECT_TRUE(p.IsRowChecked(r));
    // Unchecking a row does not renumber the others: "Ch 04" simply stays unused and the
    // sub-folder's series keeps "Ch 05".
    p.SetRowChecked(1, false);
    answering_->log.clear();
    dialog_->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(messages().empty()) << messages().front();
    ASSERT_EQ(system_->GetChannelCount(), 3u);
    // Index 0 is the file channel added at the start, so the two playback channels follow at 1 and
    // 2.
    auto* first = dynamic_cast<VTChannel83DosFlat*>(system_->GetChannelAt(1));
    auto* sub = dynamic_cast<VTChannel83DosFlat*>(system_->GetChannelAt(2));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(first->GetName(), "Ch 03");
    // One record per file: the four files 0 to 3 of channel 1.
    EXPECT_EQ(first->GetRecordCount(), 4);
    EXPECT_EQ(sub->GetName(), "Ch 05");
    EXPECT_EQ(sub->GetRecordCount(), 3);
    // The mask keeps the prefix, the two channel digits and the extension, and leaves the file
    // number open.
    EXPECT_EQ(sub->Mask(), "AS*01.sig");
    // The sub-folder's series plays its own files: record 2 is file 2.
    int32_t v = 0;
    // Sample 3 was written as 203 in file 2 and as 3 in file 0, so equal values would mean that
    // both records read the same file.
    ASSERT_TRUE(SUCCEEDED(sub->GetSample(2, 3, &v)));
    int32_t v0 = 0;
    ASSERT_TRUE(SUCCEEDED(sub->GetSample(0, 3, &v0)));
    EXPECT_NE(v, v0);
}

TEST_F(AutoSavePageTest, LeavingAChangedPrefixSearchesAgainAndAnUnchangedOneDoesNot) {
    series(dir_, "AS", 1, {0, 1});
    series(dir_, "QQ", 2, {0, 1, 2});
    VTDialogNewChannelAutoSave& p = page(dir_.string(), "AS");
    // Opening the page has already searched, so the later counts are compared with this one and
    // not with zero.
    const int searches = p.SearchCount();
    ASSERT_EQ(rows(p).size(), 1u);
    // Leaving the edit with its text unchanged must neither search nor disturb the row already
    // listed.
    p.OnPrefixKillFocus();
    EXPECT_EQ(p.SearchCount(), searches);
    EXPECT_EQ(rows(p).size(), 1u);
    item<CEdit>(p, IDC_MF_PREFIX)->userSetText("QQ");
    EXPECT_TRUE(rows(p).empty()) << "editing clears the list";
    p.OnPrefixKillFocus();
    // The edit itself only clears the list; the one additional search runs when the focus leaves.
    EXPECT_EQ(p.SearchCount(), searches + 1);
    EXPECT_EQ(rows(p), std::vector<std::string>{dir() + "Ch 02\tCh 02\t3"});
}

TEST_F(AutoSavePageTest, RowsBeyondTheFreeNumbersAreNotListed) {
    // With 2 to 62 taken, 63 is the only number left to hand out, since number 1 is not offered.
    // The first series gets it and the second is dropped from the list.
    for (int32_t n = 2; n <= 62; ++n)
        addFileChannel(n, 16, [](LONGLONG i) { return int32_t(i); });
    series(dir_, "AS", 1, {0, 1});
    series(dir_, "AS", 2, {0, 1});
    VTDialogNewChannelAutoSave& p = page(dir_.string(), "AS");
    EXPECT_EQ(rows(p), std::vector<std::string>{dir() + "Ch 01\tCh 63\t2"});
}

TEST_F(AutoSavePageTest, AMissingDirectoryListsNothing) {
    VTDialogNewChannelAutoSave& p = page((dir_ / "nowhere").string(), "AS");
    EXPECT_TRUE(rows(p).empty());
    // OK with an empty list must leave the system without channels.
    dialog_->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(system_->GetChannelCount(), 0u);
}

} // namespace

namespace {
using namespace vtnew::test;
namespace fs = std::filesystem;

// Builds split sets on disk and opens the split playback page on the folder that holds them.
class SplitFilePageTest : public NewDialogTest {
protected:
    // A split save over three numbered folders, two files of 8 samples each.
    void splitSet(const std::string& name) {
        for (int folder = 1; folder <= 3; ++folder)
            for (int k = 0; k < 2; ++k) {
                // File numbers run on across the folders: the second file of folder 2 is 2 * 1 + 1
                // + 1 = 4, stored as Run.00002/Run_ch1-0004.sig for the set "Run".
                const int number = 2 * (folder - 1) + k + 1;
                char path[96];
                std::snprintf(path, sizeof path, "%s.%05d/%s_ch1-%04d.sig", name.c_str(), folder,
                              name.c_str(), number);
                // The rename below needs its target folder to exist already.
                fs::create_directories((dir_ / path).parent_path());
                const std::string written =
                    writeSignal("written.sig", 1, 8, 0,
                                [number](LONG, LONGLONG i) { return int32_t(number + i); });
                fs::rename(written, dir_ / path);
            }
    }
    VTDialogNewChannelSplitFile& page(const std::string& prefix) {
        // This is how the page learns the folder, so it is stored before the dialog is opened.
        system_->LastSaveFolder = dir_.string();
        VTDialogNew& d = open(0x01, 0x40);
        auto* p = dynamic_cast<VTDialogNewChannelSplitFile*>(d.ChannelHost()->Page(kNewSplitFile));
        item<CEdit>(*p, IDC_MF_PREFIX)->userSetText(QString::fromStdString(prefix));
        // Setting the text does not search by itself; the rows are there only after this call.
        p->OnSearch();
        return *p;
    }
    static std::vector<std::string> rows(VTDialogNewChannelMultiFileAb& p) {
        std::vector<std::string> out;
        for (const QString& r : p.SourceList()->items())
            out.push_back(r.toStdString());
        return out;
    }
};

TEST_F(SplitFilePageTest, ASetIsListedOnceAndLoadsWhenTheQuestionIsAnsweredYes) {
    splitSet("Run");
    splitSet("Other");
    VTDialogNewChannelSplitFile& p = page("Run");
    EXPECT_EQ(p.GetDlgItemText(IDC_MF_PREFIX), "Run");
    // The three folders collapse into one row named after the first, with all 6 files counted, and
    // the other set is filtered out by the prefix.
    EXPECT_EQ(rows(p), std::vector<std::string>{"Run.00001\tCh 02\t6"});
    // Both answers are given in the same dialog: after "No" the row is still there to be loaded by
    // the second OK.
    for (const char* answer : {"No", "Yes"}) {
        answering_->log.clear();
        answering_->answers = {answer};
        dialog_->ChannelHost()->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        // The log was cleared for this pass, so one message means that the question was asked once
        // per OK.
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0], "This set of SplitFiles contains:  \n\n6\tFiles \n8\tSamples per "
                                 "file \n\nProceed with load?");
    }
    ASSERT_EQ(system_->GetChannelCount(), 1u) << "No skipped the row";
    auto* set = dynamic_cast<VTChannelLongNameTree*>(system_->GetChannelAt(0));
    ASSERT_NE(set, nullptr);
    // The single channel spans all three folders, two files from each.
    EXPECT_EQ(set->GetRecordCount(), 6);
    EXPECT_EQ(set->GetName(), "Ch 02");
}

} // namespace
