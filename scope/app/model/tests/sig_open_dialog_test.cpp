// The open dialog's preview: a small file drawn from the loaded buffer, a large one described
// from its header, the fact texts, and the dialog driven by control id.
#include "platform/com/runtime.h"
#include "platform/registry/registry.h"
#include "scope/app/model/sig_open_dialog.h"
#include "scope/app/model/sig_preview.h"
#include "scope/app/model/tests/dialog_driver.h"
#include "scope/app/model/tests/sig_file_maker.h"

using vtfiles::test::DialogUser;
namespace fs = std::filesystem;

namespace {

// Tests every pixel through the matcher, so the result is an area in pixels and can be compared
// with width times height. A null image has zero width and height and gives 0.
int countPixels(const QImage& image, bool (*match)(QColor)) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += match(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}
// The bounds leave room for slightly blended colours, but a half-dark yellow such as (128, 128, 0)
// matches neither this test nor black().
bool yellow(QColor c) {
    return c.red() > 200 && c.green() > 200 && c.blue() < 80;
}
bool black(QColor c) {
    return c.red() < 20 && c.green() < 20 && c.blue() < 20;
}

// Gives each test a fresh case state, the registered classes, initialised COM and a signals folder
// under the test root. A fatal failure in SetUp makes GoogleTest skip the test body.
class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        // Receives the import's explanation, which is printed only when the result is not Success.
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        // SUCCEEDED also accepts S_FALSE, the answer when COM is already initialised on this
        // thread. That call needs its CoUninitialize as well.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        dir_ = zarn::test::testRoot() / "signals";
        fs::create_directories(dir_);
    }
    void TearDown() override { CoUninitialize(); }
    fs::path dir_;
};

} // namespace

// One preview object goes through all the files in turn, so each step also shows that nothing of
// the file before it is left behind. The fact texts are read after Draw, which follows
// SetFileName.
TEST_F(PreviewTest, ASmallFileIsDrawnAndALargeOneDescribed) {
    vtfiles::test::writeSineSig(dir_ / "small.sig", 500000);     // 1 MB
    // 5000000 samples in each of 2 records at 2 bytes make 20000000 bytes. The sample count
    // expected below is the 5000000 of one record, not the total of 10000000.
    vtfiles::test::writeSineSig(dir_ / "large.sig", 5000000, 2); // 20 MB
    VTPreview preview;
    preview.SetFileName((dir_ / "small.sig").string());
    ASSERT_TRUE(preview.Draw(320, 200));
    EXPECT_EQ(preview.GetSampleCountText(), "Number of Samples:\t\t500000");
    EXPECT_EQ(preview.GetRecordCountText(), "Number of Records:\t\t1");
    EXPECT_EQ(preview.GetBytesPerSampleText(), "Bytes per Sample:\t\t2");
    EXPECT_EQ(preview.GetComment(), "A sine for the preview");
    EXPECT_GT(countPixels(preview.Image(), yellow), 300); // the waveform
    preview.Image().save(QString::fromStdString((zarn::test::testRoot() / "small.png").string()));

    preview.SetFileName((dir_ / "large.sig").string());
    ASSERT_TRUE(preview.Draw(320, 200));
    EXPECT_EQ(preview.GetSampleCountText(), "Number of Samples:\t\t5000000");
    EXPECT_EQ(preview.GetRecordCountText(), "Number of Records:\t\t2");
    EXPECT_EQ(preview.GetSampleFormatText(), "Sample Format:\t\t\t16 bit");
    // The image has 320 * 200 = 64000 pixels, so more than 32000 must be black. A large file still
    // makes Draw return true, because the described pane counts as a drawn preview.
    EXPECT_GT(countPixels(preview.Image(), black), 320 * 200 / 2); // the black pane
    EXPECT_GT(countPixels(preview.Image(), yellow), 50);           // and its note
    preview.Image().save(QString::fromStdString((zarn::test::testRoot() / "large.png").string()));

    // Nothing to show: empty facts.
    for (const std::string& name :
         std::vector<std::string>{"", "*.sig", (dir_ / "missing.sig").string()}) {
        // An empty name, a wildcard and a missing path all make Draw return false. The large
        // file's facts were filled in just before, so the empty text proves that they were
        // cleared.
        preview.SetFileName(name);
        EXPECT_FALSE(preview.Draw(320, 200)) << name;
        EXPECT_EQ(preview.GetSampleCountText(), "");
    }
    // This file was drawn successfully at the start, so the false result can come only from
    // SetShow(false).
    preview.SetFileName((dir_ / "small.sig").string());
    preview.SetShow(false);
    EXPECT_FALSE(preview.Draw(320, 200));
}

// The byte count is the size of the storage unit, not the bits divided by eight: 2 bits take 1
// byte, 12 bits take 2, and 24 bits take 4 rather than 3.
TEST_F(PreviewTest, BytesPerSampleOfOddSampleWidths) {
    struct Case {
        int16_t bits;
        const char* text;
    } cases[] = {{2, "Bytes per Sample:\t\t1"},
                 {24, "Bytes per Sample:\t\t4"},
                 {12, "Bytes per Sample:\t\t2"},
                 {32, "Bytes per Sample:\t\t4"}};
    for (const Case& c : cases) {
        const fs::path p = dir_ / ("bits" + std::to_string(c.bits) + ".sig");
        vtfiles::test::writeSineSig(p, 1000, 1, c.bits);
        VTPreview preview;
        // Has to be set before Draw, which decides between loading the samples and reading the
        // header. At zero even this file of 1000 samples is described from its header.
        preview.MinimumBufferBytes = 0; // the header only
        preview.SetFileName(p.string());
        ASSERT_TRUE(preview.Draw(100, 60));
        EXPECT_EQ(preview.GetBytesPerSampleText(), c.text);
    }
}

// The script runs while DoModal is open and only collects snapshots. The expectations follow once
// the dialog has closed, so a failed one can't leave it waiting for input.
TEST_F(PreviewTest, TheOpenDialogPreviewsTheSelectionAndReturnsSeveralFiles) {
    vtfiles::test::writeSineSig(dir_ / "a.sig", 4000);
    vtfiles::test::writeSineSig(dir_ / "b.sig", 10000000); // 20 MB: beyond the minimum buffer
    DialogUser user("open");
    ASSERT_TRUE(user.listening());
    VTSigOpenDialog dialog(dir_.string());
    QJsonObject files, depth, bytes, comment, depthHidden;
    QImage small, large;
    const intptr_t result = user.drive(
        [&](DialogUser& u) {
            const double w = u.find("Load channel");
            // Taken before anything is selected, so the items are the plain listing of the start
            // folder.
            files = u.control(w, IDC_OPEN_FILES);
            u.select(w, IDC_OPEN_FILES, "a.sig");
            // The controls are read before b.sig is selected, since the next selection replaces
            // their texts.
            depth = u.control(w, IDC_OPEN_DEPTH);
            bytes = u.control(w, IDC_OPEN_BYTES);
            comment = u.control(w, IDC_OPEN_COMMENT);
            small = u.grab(w, "open-small");
            u.select(w, IDC_OPEN_FILES, "b.sig");
            large = u.grab(w, "open-large");
            u.check(w, IDC_OPEN_SHOW, false);
            // b.sig is still selected here, so the empty text expected below comes from clearing
            // the Show box alone.
            depthHidden = u.control(w, IDC_OPEN_DEPTH);
            // Several names are given as quoted strings separated by a space. The second has no
            // extension, and the dialog is expected to return it as b.sig, with both names
            // resolved against the current folder.
            u.type(w, IDC_OPEN_NAME, "\"a.sig\" \"b\"");
            u.click(w, IDOK);
        },
        [&] { return dialog.DoModal(); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(files.value("items").toArray(), QJsonArray({"a.sig", "b.sig"}));
    EXPECT_EQ(depth.value("text").toString(), "Number of Samples:\t\t4000");
    EXPECT_EQ(bytes.value("text").toString(), "Bytes per Sample:\t\t2");
    EXPECT_EQ(comment.value("text").toString(), "A sine for the preview");
    EXPECT_EQ(depthHidden.value("text").toString(), "");
    EXPECT_GT(countPixels(small, yellow), 100);
    EXPECT_GT(countPixels(large, black), 20000);
    EXPECT_EQ(dialog.Files(),
              (std::vector<std::string>{(dir_ / "a.sig").string(), (dir_ / "b.sig").string()}));
}

// OK has two meanings here: with a folder name typed it enters that folder and the dialog stays
// open, and with a file chosen it closes the dialog and returns the file.
TEST_F(PreviewTest, AnotherFolderClearsThePreviewAndListsItsSignalFiles) {
    vtfiles::test::writeSineSig(dir_ / "a.sig", 4000);
    fs::create_directories(dir_ / "older");
    vtfiles::test::writeSineSig(dir_ / "older" / "c.sig", 2000);
    // The temporary stream is closed at the end of the statement, so the text file is on disk
    // before the dialog lists the folder. It must not appear among the items.
    std::ofstream(dir_ / "older" / "notes.txt") << "not a signal";
    DialogUser user("open-folder");
    ASSERT_TRUE(user.listening());
    VTSigOpenDialog dialog(dir_.string());
    QJsonObject top, depthBefore, inOlder, depthAfter, depthChosen;
    const intptr_t result = user.drive(
        [&](DialogUser& u) {
            const double w = u.find("Load channel");
            top = u.control(w, IDC_OPEN_FILES);
            u.select(w, IDC_OPEN_FILES, "a.sig");
            depthBefore = u.control(w, IDC_OPEN_DEPTH);
            u.type(w, IDC_OPEN_NAME, "older");
            u.click(w, IDOK);
            inOlder = u.control(w, IDC_OPEN_FILES);
            // Read before any file of the new folder is selected. A text still showing 4000
            // samples would be left over from a.sig.
            depthAfter = u.control(w, IDC_OPEN_DEPTH);
            u.select(w, IDC_OPEN_FILES, "c.sig");
            depthChosen = u.control(w, IDC_OPEN_DEPTH);
            u.click(w, IDOK);
        },
        [&] { return dialog.DoModal(); });
    EXPECT_EQ(result, IDOK);
    // Folders are listed with a trailing slash and here come before the file, although "older"
    // sorts after "a.sig" by name.
    EXPECT_EQ(top.value("items").toArray(), QJsonArray({"older/", "a.sig"}));
    EXPECT_EQ(depthBefore.value("text").toString(), "Number of Samples:\t\t4000");
    EXPECT_EQ(inOlder.value("items").toArray(), QJsonArray({"c.sig"}));
    EXPECT_EQ(depthAfter.value("text").toString(), "");
    EXPECT_EQ(depthChosen.value("text").toString(), "Number of Samples:\t\t2000");
    EXPECT_EQ(dialog.Files(), (std::vector<std::string>{(dir_ / "older" / "c.sig").string()}));
}
