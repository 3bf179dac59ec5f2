// Velotrace as a user saves a channel and loads it back: "Save Channel..." opens the save
// dialog with its channel and comment choices below the file name, and "Load Channel..." the
// open dialog whose preview shows the saved file.
#include "scope/app/shell/tests/program_fixture.h"

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace vtshell::test;

namespace {

// Polls for up to ten seconds until the title no longer occurs in the list of windows. The list is
// passed as a function because each poll needs a new reply. The title is searched for in the whole
// reply, so it must not be part of another open window's title.
bool windowGone(const ProgramTest&, const std::function<std::string()>& windows,
                const std::string& title) {
    return ProgramTest::waitUntil([&] { return windows().find(title) == std::string::npos; },
                                  std::chrono::seconds(10));
}

// Counts the pixels near pure yellow: red and green above 200 and blue below 80. (255, 255, 0)
// counts, while white fails on its blue. Each comparison adds 0 or 1.
int yellowPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() > 200 && c.green() > 200 && c.blue() < 80;
        }
    return n;
}

} // namespace

TEST_F(ProgramTest, AChannelIsSavedAndLoadedBackThroughTheFileDialogs) {
    ASSERT_TRUE(startService());
    zarn::test::ChildProcess velotrace(program(), {});
    ASSERT_TRUE(waitForWindow()) << readFile(root_ / "prompts.log");
    const auto windows = [this] { return ask(R"({"op":"windows"})"); };
    const fs::path saved = root_ / "kept.sig";

    // The save dialog on the current channel; until the first capture has brought data the
    // save says there is none, and the user tries again.
    const std::string dialog = R"("window":"Save Channel to File")";
    // Filled on each attempt and checked after the loop, so the checks see the replies of the last
    // attempt.
    std::string types, channels;
    const fs::path saveShot = root_ / "save-dialog.png";
    // Ends as soon as the file exists. Twenty attempts that each wait up to 3.5 seconds for it
    // give the first capture about 70 seconds, besides the time the dialogs take.
    for (int attempt = 0; attempt < 20 && !fs::exists(saved); ++attempt) {
        ask(R"({"op":"command",)" + mainWindow() + R"(,"id":32927})");
        const std::string save = ask(R"({"op":"wait","title":"Save Channel to File","ms":30000})");
        ASSERT_NE(save.find("\"ok\":true"), std::string::npos) << save;
        // The choices have to be read before control 1 is clicked, because that closes the dialog
        // and its controls with it.
        types = ask(R"({"op":"control",)" + dialog + R"(,"control":1136})");
        channels = ask(R"({"op":"control",)" + dialog + R"(,"control":5007})");
        // The same text is looked for in the load dialog later, which shows that the comment was
        // stored in the file.
        ask(R"({"op":"set",)" + dialog + R"(,"control":1392,"text":"kept by the test"})");
        ask(R"({"op":"set",)" + dialog + R"(,"control":1152,"text":")" + saved.string() + "\"}");
        ask(R"({"op":"grab",)" + dialog + R"(,"path":")" + saveShot.string() + "\"}");
        ask(R"({"op":"click",)" + dialog + R"(,"control":1})");
        ASSERT_TRUE(windowGone(*this, windows, "Save Channel to File"));
        ASSERT_TRUE(settle());
        // Running out of time is no failure here: without data no file appears, and the loop opens
        // the dialog again.
        waitUntil([&] { return fs::exists(saved); }, std::chrono::milliseconds(3500));
    }
    EXPECT_NE(types.find("Velotrace signal file(*.sig)"), std::string::npos) << types;
    EXPECT_NE(channels.find("\"All\""), std::string::npos) << channels;
    ASSERT_TRUE(fs::exists(saved)) << readFile(root_ / "prompts.log");
    EXPECT_GT(fs::file_size(saved), 512u);

    // The load dialog: its folder typed as a user does, the file's preview, then the load.
    ASSERT_TRUE(command(32922));
    const std::string open = ask(R"({"op":"wait","title":"Load channel","ms":30000})");
    ASSERT_NE(open.find("\"ok\":true"), std::string::npos) << open;
    const std::string load = R"("window":"Load channel")";
    ask(R"({"op":"set",)" + load + R"(,"control":1152,"text":")" + root_.string() + "\"}");
    // With a folder as the name, this click only moves the dialog there and leaves it open; the
    // same click further down, with kept.sig selected, loads the file and closes it.
    ask(R"({"op":"click",)" + load + R"(,"control":1})");
    ask(R"({"op":"idle"})");
    const std::string files = ask(R"({"op":"control",)" + load + R"(,"control":1120})");
    EXPECT_NE(files.find("kept.sig"), std::string::npos) << files;
    // Selecting the file is enough to show its comment and preview; both are read before anything
    // is loaded.
    ask(R"({"op":"set",)" + load + R"(,"control":1120,"select":"kept.sig"})");
    ask(R"({"op":"idle"})");
    const std::string comment = ask(R"({"op":"control",)" + load + R"(,"control":1392})");
    EXPECT_NE(comment.find("kept by the test"), std::string::npos) << comment;
    const fs::path openShot = root_ / "open-dialog.png";
    ask(R"({"op":"grab",)" + load + R"(,"path":")" + openShot.string() + "\"}");
    // If no picture was written the image is null and has no rows, so the count is 0 and the check
    // fails rather than passing unnoticed.
    const QImage preview(QString::fromStdString(openShot.string()));
    EXPECT_GT(yellowPixels(preview), 100) << "the saved waveform in the preview";
    if (const char* shots = std::getenv("ZARN_VELOTRACE_SHOTS")) {
        // Overwriting is needed for repeated runs: copy_file throws when the target already
        // exists.
        fs::copy_file(saveShot, fs::path(shots) / "velotrace_save_dialog.png",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(openShot, fs::path(shots) / "velotrace_open_dialog.png",
                      fs::copy_options::overwrite_existing);
    }
    ask(R"({"op":"click",)" + load + R"(,"control":1})");
    ASSERT_TRUE(windowGone(*this, windows, "Load channel"));
    ASSERT_TRUE(settle());
    // A failed load shows itself as a message and not in the window list, so the recorded prompts
    // are searched once the program has settled.
    EXPECT_FALSE(prompted("is not a Velotrace signal file")) << readFile(root_ / "prompts.log");
    EXPECT_FALSE(prompted("Cannot load")) << readFile(root_ / "prompts.log");

    ask(R"({"op":"close",)" + mainWindow() + "}");
    // Closing the main window must end the program normally; an exit code other than 0 fails the
    // test even when both dialogs worked.
    EXPECT_EQ(velotrace.wait(), 0);
}
