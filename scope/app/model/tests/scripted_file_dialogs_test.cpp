// The save and load dialogs in a scripted run: answered as the prompt layer's file choosers
// from the answers file, and logged with the other prompts.
#include "platform/testsupport/test_environment.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/save_signal_dialog.h"
#include "scope/app/model/scripted_file_dialogs.h"
#include "scope/app/model/sig_open_dialog.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class ScriptedFileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zarn::test::testRoot() / "scripted";
        fs::create_directories(dir_);
        // Removes any handler set in the process, so the prompts are answered from the file.
        zarn::ui::setPromptHandler(nullptr);
        setenv("ZARN_UI_PROMPT_LOG", (dir_ / "prompts.log").c_str(), 1);
        setenv("ZARN_UI_PROMPT_ANSWERS", (dir_ / "answers").c_str(), 1);
        unsetenv("ZARN_UI_AUTOMATION");
    }
    void TearDown() override {
        unsetenv("ZARN_UI_PROMPT_LOG");
        unsetenv("ZARN_UI_PROMPT_ANSWERS");
    }
    // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
    // text is on disk before a dialog reads it.
    void answers(const std::string& lines) { std::ofstream(dir_ / "answers") << lines; }
    std::string log() {
        std::ifstream in(dir_ / "prompts.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
};

int marker;

} // namespace

TEST_F(ScriptedFileDialogs, OnlyScriptedRunsWithoutAutomationUseTheChoosers) {
    EXPECT_TRUE(VTScriptedFileDialogs());
    // The automation channel takes precedence: with both variables set, the dialogs open as
    // windows to be driven.
    setenv("ZARN_UI_AUTOMATION", (dir_ / "a.sock").c_str(), 1);
    EXPECT_FALSE(VTScriptedFileDialogs());
    unsetenv("ZARN_UI_AUTOMATION");
    unsetenv("ZARN_UI_PROMPT_LOG");
    EXPECT_FALSE(VTScriptedFileDialogs());
    // A bare name gets the folder and the extension. In the next line the absolute path ignores
    // the folder, the given extension stays, and the ".." is resolved, which turns /tmp/../a.asc
    // into /a.asc.
    EXPECT_EQ(VTCompleteFileName("run", "/data/x", "sig"), "/data/x/run.sig");
    EXPECT_EQ(VTCompleteFileName("/tmp/../a.asc", "/data", "sig"), "/a.asc");
}

TEST_F(ScriptedFileDialogs, TheSaveTakesTheChosenNameAndItsType) {
    // One answer is used up per prompt, in order: the first dialog gets the name and the second
    // one Cancel.
    answers(
        "{\"kind\":\"save\",\"answer\":\"run.asc\"}\n{\"kind\":\"save\",\"answer\":\"Cancel\"}\n");
    const std::vector<VTSaveChannelInfo> infos{{"Ch 01", &marker, true, false, 1, ""}};
    VTSaveSignalDlg first(dir_.string(), infos, 0, false, true, false);
    ASSERT_EQ(first.DoModal(), IDOK);
    EXPECT_EQ(first.GetPathName(), (dir_ / "run.asc").string());
    // The type follows the extension of the chosen name, so .asc makes this an ASCII save.
    EXPECT_EQ(first.Rules().Type(), kTypeAscii);
    VTSaveSignalDlg second(dir_.string(), infos, 0, false, true, false);
    EXPECT_EQ(second.DoModal(), IDCANCEL);
    const std::string text = log();
    EXPECT_NE(text.find("\"kind\":\"save\",\"caption\":\"Save Channel to File\""),
              std::string::npos)
        << text;
}

TEST_F(ScriptedFileDialogs, TheLoadTakesAnExistingSignalFileOnly) {
    std::ofstream(dir_ / "held.sig") << "x";
    // The first answer has no extension and is completed to held.sig, which exists. The second
    // names a file that does not, and the dialog then ends as if cancelled.
    answers(
        "{\"kind\":\"open\",\"answer\":\"held\"}\n{\"kind\":\"open\",\"answer\":\"gone.sig\"}\n");
    VTSigOpenDialog first(dir_.string());
    ASSERT_EQ(first.DoModal(), IDOK);
    ASSERT_EQ(first.Files().size(), 1u);
    EXPECT_EQ(first.Files()[0], (dir_ / "held.sig").string());
    VTSigOpenDialog second(dir_.string());
    EXPECT_EQ(second.DoModal(), IDCANCEL);
    EXPECT_NE(log().find("\"caption\":\"Load channel\""), std::string::npos);
}
