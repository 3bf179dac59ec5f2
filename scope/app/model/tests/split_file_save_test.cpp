// The split-file save dialog: its counts, limits, free-space check and comment without a
// window, then the dialog driven by control id with an injected free-space figure.
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/split_file_save.h"
#include "scope/app/model/tests/dialog_driver.h"

using vtfiles::test::DialogUser;

// Each row goes through SetChannel and then Recompute, which takes the size as typed and holds it
// between 1024 and 33554432 samples, but not above the record length. The file count rounds up:
// 10000000 / 4096 = 2441.4 gives 2442. In multi-record mode each record becomes one file, so 500
// records of 2000 samples give 500 files whatever size is typed.
TEST(SplitFileSaveRules, FileCountsAndSizeLimits) {
    struct Case {
        const char* what;
        bool multi;
        int32_t records;
        int64_t length;
        const char* sizeText;
        int64_t size, files;
    } cases[] = {
        {"one long record", false, 1, 10000000, "4096", 4096, 2442},
        {"megasample files", false, 1, 10000000, "1000000", 1000000, 10},
        {"too small", false, 1, 100000000, "100", 1024, 97657},
        {"too large", false, 1, 100000000, "50000000", 33554432, 3},
        {"short record", false, 1, 500, "4096", 500, 1},
        {"multi-record", true, 500, 2000, "4096", 2000, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VTSplitFileSaveRules r;
        r.SetChannel(c.multi, c.records, c.length, 2);
        // "-1" asks for the automatic number of files per folder, and 65000 is the folder's
        // capacity. The 97657 files of the third row exceed it, so 65000 is expected there.
        r.Recompute(c.sizeText, "-1", 65000);
        EXPECT_EQ(r.FileSize(), c.size);
        EXPECT_EQ(r.FilesToCreate(), c.files);
        EXPECT_EQ(r.PerFolder(), std::min<int64_t>(c.files, 65000)); // automatic: all in one
        EXPECT_FALSE(r.TooBig());
    }
    VTSplitFileSaveRules big;
    // Each record has 40000000 samples, above the largest file size of 33554432. The single record
    // of 100000000 samples above is not too big, because it can be split over several files.
    big.SetChannel(true, 4, 40000000, 2);
    EXPECT_TRUE(big.TooBig());
}

TEST(SplitFileSaveRules, FilesPerFolderFollowTheCapacityAndTheSpins) {
    VTSplitFileSaveRules r;
    r.SetChannel(false, 1, 10000000, 2);
    // 10000000 / 4096 rounds up to 2442 files, more than the folder takes, so the capacity sets
    // the maximum and not the file count.
    r.Recompute("4096", "-1", 1000); // a folder with room for 1000 entries
    EXPECT_EQ(r.Maximum(), 1000);
    EXPECT_EQ(r.PerFolder(), 1000);
    EXPECT_TRUE(r.Automatic());
    r.SpinPerFolder(1); // halves, manual now
    EXPECT_EQ(r.PerFolder(), 500);
    EXPECT_FALSE(r.Automatic());
    // A typed number below the maximum is kept as a manual choice, and recomputing does not bring
    // back the automatic value.
    r.Recompute("4096", "500", 1000);
    EXPECT_EQ(r.PerFolder(), 500);
    r.LeftPerFolder("5000"); // at or above the maximum: automatic again
    EXPECT_TRUE(r.Automatic());
    // The spin direction is inverted: -1 doubles the size and 1 halves it. From 4096 it goes to
    // 8192, and three steps of 1 then lead over 4096 and 2048 to 1024, the lower limit.
    r.SpinFileSize(-1);
    EXPECT_EQ(r.FileSize(), 8192);
    r.SpinFileSize(1);
    r.SpinFileSize(1);
    r.SpinFileSize(1);
    EXPECT_EQ(r.FileSize(), 1024);
}

// CheckFreeSpace returns how many files fit, or -1 when all of them do. Each file is rounded up to
// whole clusters first: 104857600 / 12288 = 8533.3 gives 8533. In the last row 6400 files of 16384
// bytes fill the space exactly, which still counts as fitting.
TEST(SplitFileSaveRules, FreeSpaceCountsBytesInWholeClusters) {
    struct Case {
        int64_t sampleSize, files, fit;
    } cases[] = {
        {1, 10000, 8533}, // 4096 + 4608 = 8704 bytes, 12288 in clusters
        {2, 10000, 6400}, // 8192 + 4608 = 12800 bytes, 16384 in clusters
        {2, 6400, -1},
    };
    for (const Case& c : cases) {
        VTSplitFileSaveRules r;
        // A record of files * 4096 samples divides evenly, so Recompute arrives at exactly the
        // file count of the row.
        r.SetChannel(false, 1, c.files * 4096, c.sampleSize);
        r.Recompute("4096", "-1", 65000);
        EXPECT_EQ(r.CheckFreeSpace(104857600, 4096), c.fit) << c.sampleSize << " " << c.files;
    }
}

TEST(SplitFileSaveRules, CommentAndItsSample) {
    VTSplitFileSaveRules r;
    // 250 files of 4096 samples make the sequence number three digits wide, the width of the
    // total, hence "001 of 250".
    r.SetChannel(false, 1, 250 * 4096, 2);
    r.Recompute("4096", "-1", 65000);
    VTSplitFileSaveRules::CommentChoice c;
    // With no part chosen the sample falls back to a fixed text instead of staying empty.
    r.BuildComment(c);
    EXPECT_EQ(r.Sample(), "Saved from Velotrace for Windows");
    c.withDirectory = c.withFile = c.sequence = true;
    c.directoryPrefix = "2026-12-17_10-00-00";
    c.filePrefix = "AA";
    r.BuildComment(c);
    // The comment leaves out the sequence part, which differs from file to file. Only the sample
    // shows it, with the number of the first file.
    EXPECT_EQ(r.Comment(), "2026-12-17_10-00-00, AA");
    EXPECT_EQ(r.Sample(), "2026-12-17_10-00-00, AA, File 001 of 250");
    c.custom = true;
    // The result is capped at 255 characters, and it is the custom text that gives way. The other
    // parts take the last 40 characters, which leaves 215 for the custom text and the separator
    // after it.
    c.customText = std::string(300, 'x');
    r.BuildComment(c);
    EXPECT_EQ(r.Sample().size(), 255u);
    EXPECT_EQ(r.Sample().substr(r.Sample().size() - 40),
              std::string(", 2026-12-17_10-00-00, AA, File 001 of 250").substr(2));
    // The doubled slash is reduced to one, and %02d stays in the path as a placeholder for the
    // channel number.
    EXPECT_EQ(VTSplitFileSaveRules::FolderOf("/data//run", "AA", true), "/data/run/AA_CH%02d/");
}

namespace {

// Stands in for the user when a prompt comes up: it logs every text and hands out the scripted
// answers in order. A request that is not a message gets "Cancel" and uses up no answer, and a
// message after the last answer gets "OK".
class Answers : public zarn::ui::PromptHandler {
public:
    QString ask(zarn::ui::PromptRequest& request) override {
        log.push_back(request.text.toStdString());
        if (request.kind != zarn::ui::PromptKind::Message)
            return "Cancel";
        if (answers.empty())
            return "OK";
        const QString a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::vector<QString> answers;
    std::vector<std::string> log;
};

} // namespace

TEST(SplitFileSaveDialog, AllChannelsAfterTheFreeSpaceQuestion) {
    // The test keeps its own shared pointer, so the log can still be read after the handler is
    // unregistered.
    auto prompts = std::make_shared<Answers>();
    prompts->answers = {"No", "Yes"};
    zarn::ui::setPromptHandler(prompts);
    DialogUser user("split");
    ASSERT_TRUE(user.listening());
    std::vector<VTSplitFileSaveParam> saved;
    std::vector<VTSplitSaveChannel> channels(2);
    for (int i = 0; i < 2; ++i) {
        channels[i].Name = "Ch 0" + std::to_string(i + 1);
        channels[i].Number = i + 1;
        channels[i].RecordLength = 100000000;
        channels[i].SampleSize = 1;
        channels[i].HasData = true;
        // Records the parameters in place of writing files. The list is captured by reference and
        // must outlive the channels and the dialog. Returning true reports success, which
        // LastSaveFailed is checked against at the end.
        channels[i].Save = [&saved](const VTSplitFileSaveParam& p) {
            saved.push_back(p);
            return true;
        };
    }
    const std::string folder = (zarn::test::testRoot() / "target").string();
    VTSplitFileSave dialog(channels, folder);
    // A fixed figure of 100 MiB in clusters of 4096 bytes makes the result independent of the disk
    // the test runs on. At 1 byte per sample a file takes 12288 bytes, so 8533 files fit.
    dialog.FreeBytes = [](const std::string&, int64_t* cluster) {
        *cluster = 4096;
        return int64_t(104857600);
    };
    QJsonObject files, noSpace, append, appendAll, sample;
    QImage shot;
    const intptr_t result = user.drive(
        [&](DialogUser& u) {
            const double w = u.find("Split File Save");
            files = u.control(w, IDC_SPLIT_FILES);
            // Read before Save is clicked, so the warning has to be visible as soon as the dialog
            // opens.
            noSpace = u.control(w, IDC_SPLIT_NO_SPACE);
            append = u.control(w, IDC_SPLIT_APPEND_CHANNEL);
            u.select(w, IDC_SPLIT_CHANNEL, "All");
            // Choosing all channels checks the append option and disables it, so the saved folder
            // path carries the channel placeholder.
            appendAll = u.control(w, IDC_SPLIT_APPEND_CHANNEL);
            u.check(w, IDC_SPLIT_SEQUENCE, true);
            sample = u.control(w, IDC_SPLIT_SAMPLE);
            shot = u.grab(w, "split-file-save");
            // Each click on Save asks the question anew. "No" must save nothing: the two entries
            // expected in saved are one for each channel, both from the second click.
            u.click(w, IDC_SPLIT_SAVE); // "No": back to the dialog
            u.click(w, IDC_SPLIT_SAVE); // "Yes"
        },
        [&] { return dialog.DoModal(); });
    // The handler is global, so it is removed before the checks and a failing assertion can't
    // leave it in place for later tests.
    zarn::ui::setPromptHandler(nullptr);
    EXPECT_EQ(result, IDOK);
    // 100000000 / 4096 = 24414.06 rounds up to 24415, and its five digits set the width of "00001"
    // in the sample text.
    EXPECT_EQ(files.value("text").toString(), "24415");
    EXPECT_TRUE(noSpace.value("visible").toBool());
    EXPECT_TRUE(append.value("enabled").toBool());
    EXPECT_FALSE(appendAll.value("enabled").toBool());
    EXPECT_TRUE(appendAll.value("checked").toBool());
    EXPECT_EQ(sample.value("text").toString(), "File 00001 of 24415");
    EXPECT_FALSE(shot.isNull());
    ASSERT_EQ(prompts->log.size(), 2u);
    EXPECT_EQ(prompts->log[0], "Only 8533 of the 24415 files that you requested \ncan be saved to "
                               "this location. \n\nContinue?");
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].FileSize, 4096);
    EXPECT_EQ(saved[0].FilesToCreate, 24415);
    EXPECT_TRUE(saved[0].IncludeSequence);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // path begins with the target folder.
    EXPECT_EQ(saved[0].FolderPath.rfind(folder + "/", 0), 0u);
    EXPECT_NE(saved[0].FolderPath.find("_CH%02d/"), std::string::npos);
    EXPECT_FALSE(dialog.LastSaveFailed());
}
