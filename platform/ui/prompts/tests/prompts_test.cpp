// Prompts: scripted answers and the log, choosers, launches that scripts only log, an
// injected handler, the prompt subcommand, and the filter conversion.
#include "platform/testsupport/test_environment.h"
#include "platform/ui/prompts/prompts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace zarn::ui;

namespace {

// Each line is parsed on its own, and text that is not a JSON object still adds an empty object.
// The size checks in the tests therefore count raw log lines, and a log that was never created
// gives an empty vector.
std::vector<QJsonObject> logLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<QJsonObject> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return lines;
}

// Scripted prompts with a fresh log and the given answer lines, for one test.
class ScriptedPrompts : public ::testing::Test {
protected:
    // Call this before the first prompt of a test, since it sets the variables that name the log
    // and the answers. The counter gives each call its own pair of files, such as prompts-1.jsonl
    // and answers-1.jsonl, so entries counted in one test's log cannot shift the answers of the
    // next.
    void script(const std::string& answerLines) {
        static int n = 0;
        const std::string tag = std::to_string(++n);
        log = zarn::test::testRoot() / ("prompts-" + tag + ".jsonl");
        answers = zarn::test::testRoot() / ("answers-" + tag + ".jsonl");
        // The temporary stream is closed at the end of this statement, so the answers are on disk
        // before a prompt looks for them.
        std::ofstream(answers) << answerLines;
        // The paths travel through the environment so that helper programs started by a test can
        // use the same log and answers as this process.
        setenv("ZARN_UI_PROMPT_LOG", log.c_str(), 1);
        setenv("ZARN_UI_PROMPT_ANSWERS", answers.c_str(), 1);
    }
    // Runs after a failed ASSERT as well, so later tests do not inherit these paths.
    void TearDown() override {
        unsetenv("ZARN_UI_PROMPT_LOG");
        unsetenv("ZARN_UI_PROMPT_ANSWERS");
    }
    std::filesystem::path log;
    std::filesystem::path answers;
};

// The save answer sits between message answers on purpose: an answer is found by its position
// within its own kind, so the second message box takes "No" although a save prompt came in
// between.
TEST_F(ScriptedPrompts, EachKindTakesItsOwnAnswersInOrderThenItsDefault) {
    script("{\"kind\":\"message\",\"answer\":\"Yes\"}\n"
           "{\"kind\":\"save\",\"answer\":\"out/run\"}\n"
           "{\"kind\":\"message\",\"answer\":\"No\"}\n"
           "{\"kind\":\"message\",\"answer\":\"Maybe\"}\n");
    EXPECT_EQ(messageBox(nullptr, "Save changes?", "Editor", MB_YESNO | MB_ICONQUESTION), IDYES);
    FileDialogOptions save;
    save.title = "Save Signal";
    save.filter = "Signal Files (*.sig)|*.sig||";
    save.defaultExt = "sig";
    save.initialName = "*.sig";
    // The scripted path has no extension, so the chooser adds defaultExt to "out/run" after the
    // handler has answered.
    EXPECT_EQ(chooseSaveFile(nullptr, save), QString("out/run.sig"));
    EXPECT_EQ(messageBox(nullptr, "Really?", "Editor", MB_YESNOCANCEL), IDNO);
    // "Maybe" is not a button of the box: its default button answers.
    EXPECT_EQ(messageBox(nullptr, "Again?", "Editor", MB_YESNO | MB_DEFBUTTON2), IDNO);
    // Answers used up: the default button, or Cancel for a chooser.
    EXPECT_EQ(messageBox(nullptr, "Go on?", "Editor", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_EQ(messageBox(nullptr, "Done", "Editor", MB_OK | MB_ICONERROR), IDOK);
    // The single save answer went to the first chooser. The default "Cancel" comes back as no
    // path.
    EXPECT_EQ(chooseSaveFile(nullptr, save), std::nullopt);

    const std::vector<QJsonObject> lines = logLines(log);
    // Five message boxes and two save choosers, logged in the order they were asked.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].value("kind").toString(), "message");
    EXPECT_EQ(lines[0].value("caption").toString(), "Editor");
    EXPECT_EQ(lines[0].value("text").toString(), "Save changes?");
    EXPECT_EQ(lines[0].value("answer").toString(), "Yes");
    EXPECT_EQ(lines[1].value("kind").toString(), "save");
    EXPECT_EQ(lines[1].value("caption").toString(), "Save Signal");
    // The log records the answer given, not the rejected "Maybe". That line still counts as used:
    // "Go on?" is the fourth message box, looks for a fourth message answer and finds none.
    EXPECT_EQ(lines[3].value("answer").toString(), "No");
    EXPECT_EQ(lines[4].value("answer").toString(), "Cancel");
    EXPECT_EQ(lines[6].value("answer").toString(), "Cancel");
}

// The scripted text is turned into each chooser's own result type, and "Cancel" or a missing
// answer becomes nullopt.
TEST_F(ScriptedPrompts, ChoosersAnswerPathsAndColours) {
    script("{\"kind\":\"open\",\"answer\":\"data/in.txt\"}\n"
           "{\"kind\":\"open\",\"answer\":\"Cancel\"}\n"
           "{\"kind\":\"folder\",\"answer\":\"/tmp/out\"}\n"
           "{\"kind\":\"colour\",\"answer\":\"#ff8000\"}\n"
           "{\"kind\":\"colour\",\"answer\":\"0x0000FF\"}\n");
    FileDialogOptions open;
    open.title = "Open FIR";
    open.filter = "All Files (*.*)|*.*||";
    open.flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    EXPECT_EQ(chooseOpenFile(nullptr, open), QString("data/in.txt"));
    EXPECT_EQ(chooseOpenFile(nullptr, open), std::nullopt);
    EXPECT_EQ(chooseFolder(nullptr, "Pick"), QString("/tmp/out"));
    // After "#" the digits run red, green, blue: ff, 80, 00 give 255, 128, 0.
    EXPECT_EQ(chooseColour(nullptr, RGB(1, 2, 3), CC_FULLOPEN | CC_RGBINIT), RGB(255, 128, 0));
    // After "0x" the number is a COLORREF, whose lowest byte is red, so 0x0000FF is pure red and
    // not blue.
    EXPECT_EQ(chooseColour(nullptr, RGB(1, 2, 3)), RGB(255, 0, 0));
    // With both colour answers used, the chooser reports a cancel; it does not hand back the
    // initial colour.
    EXPECT_EQ(chooseColour(nullptr, RGB(1, 2, 3)), std::nullopt);
    const std::vector<QJsonObject> lines = logLines(log);
    ASSERT_EQ(lines.size(), 6u);
    // A colour prompt logs its initial colour as its text, in red, green, blue order: RGB(1, 2, 3)
    // is written as "#010203".
    EXPECT_EQ(lines[3].value("text").toString(), "#010203");
}

TEST_F(ScriptedPrompts, LaunchesAndShutdownAreOnlyLogged) {
    script("");
    // A real run of touch would create this file, so its absence afterwards shows that the launch
    // was logged and not carried out.
    const auto marker = zarn::test::testRoot() / "launched";
    EXPECT_TRUE(shellExecute(nullptr, "/usr/bin/touch", {QString::fromStdString(marker.string())}));
    EXPECT_TRUE(shellOpen(nullptr, "-rf"));
    EXPECT_TRUE(shellOpen(nullptr, "https://example.org/a?b=1"));
    EXPECT_TRUE(requestShutdown());
    beep(MB_ICONHAND);
    EXPECT_FALSE(std::filesystem::exists(marker));
    const std::vector<QJsonObject> lines = logLines(log);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].value("kind").toString(), "shell");
    EXPECT_EQ(lines[0].value("caption").toString(), "/usr/bin/touch");
    EXPECT_EQ(lines[0].value("text").toString().toStdString(), marker.string());
    // A name that looks like an option reaches xdg-open as an absolute path.
    EXPECT_EQ(lines[1].value("caption").toString(), "xdg-open");
    EXPECT_TRUE(lines[1].value("text").toString().startsWith('/'));
    // A web address is passed on unchanged, unlike the bare name above, which becomes a path.
    EXPECT_EQ(lines[2].value("text").toString(), "https://example.org/a?b=1");
    EXPECT_EQ(lines[3].value("kind").toString(), "shutdown");
    EXPECT_EQ(lines[3].value("caption").toString(), "systemctl");
    EXPECT_EQ(lines[3].value("text").toString(), "poweroff");
    EXPECT_EQ(lines[4].value("kind").toString(), "beep");
}

// The next answer is worked out from the entries in the shared log, not from a counter in memory.
// The helper takes the first two answers, this process the third, and the last helper run falls
// back to its default.
TEST_F(ScriptedPrompts, ProcessesSharingALogTakeTheAnswersInTurn) {
    script("{\"kind\":\"message\",\"answer\":\"No\"}\n"
           "{\"kind\":\"message\",\"answer\":\"Cancel\"}\n"
           "{\"kind\":\"message\",\"answer\":\"Retry\"}\n");
    const auto helper = zarn::test::binDir() / "zarn_uihelper";
    // The answer is a line of its own (Qt may add warnings on the error stream).
    auto answer = [](const std::string& output) {
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) {
            // Searching backwards from position 0 can match at the start alone, which makes this a
            // prefix test.
            if (line.rfind("QStandardPaths", 0) != 0)
                return line;
        }
        return std::string();
    };
    zarn::test::ProcessResult r =
        zarn::test::runProgram(helper, {"prompt", "message", "Cap", "Quit?", "MB_YESNO"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(answer(r.output), "No");
    r = zarn::test::runProgram(
        helper, {"prompt", "message", "Cap", "Quit?", "MB_YESNOCANCEL|MB_ICONWARNING"});
    EXPECT_EQ(answer(r.output), "Cancel");
    // Two message entries written by the helper are already in the log, so this box takes the
    // third answer, "Retry".
    EXPECT_EQ(messageBox(nullptr, "Again", "Cap", MB_RETRYCANCEL), IDRETRY);
    r = zarn::test::runProgram(helper,
                               {"prompt", "message", "Cap", "Quit?", "MB_OKCANCEL|MB_DEFBUTTON2"});
    EXPECT_EQ(answer(r.output), "Cancel");
    // Three helper runs and one box in this process.
    EXPECT_EQ(logLines(log).size(), 4u);
    // The flags are parsed before the box is shown, so a bad name ends with exit code 2 and no
    // prompt. The run below, which lacks FLAGS, stops even earlier at the argument count.
    r = zarn::test::runProgram(helper, {"prompt", "message", "Cap", "Quit?", "MB_BOGUS"});
    EXPECT_EQ(r.exitCode, 2);
    r = zarn::test::runProgram(helper, {"prompt", "message", "Cap"});
    EXPECT_EQ(r.exitCode, 2);
}

// Needs no log or answer files: the handler set here receives the requests directly.
TEST(Prompts, AnInjectedHandlerAnswersEveryPrompt) {
    struct Recorder : PromptHandler {
        std::vector<PromptRequest> requests;
        QString ask(PromptRequest& request) override {
            // The request is copied, so it can be examined after the prompt has returned.
            requests.push_back(request);
            return request.kind == PromptKind::Message ? "Abort" : "/data/x";
        }
    };
    auto recorder = std::make_shared<Recorder>();
    setPromptHandler(recorder);
    EXPECT_EQ(messageBox(nullptr, "Disk", "Error", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3), IDABORT);
    FileDialogOptions open;
    open.defaultExt = "txt";
    EXPECT_EQ(chooseOpenFile(nullptr, open), QString("/data/x.txt"));
    // The handler is removed before the ASSERT below, because a fatal failure there would return
    // early and leave it installed for later tests.
    setPromptHandler(nullptr);
    ASSERT_EQ(recorder->requests.size(), 2u);
    EXPECT_EQ(recorder->requests[0].choices, (QStringList{"Abort", "Retry", "Ignore"}));
    // MB_DEFBUTTON3 selects the third entry of the choices, counted from one.
    EXPECT_EQ(recorder->requests[0].defaultAnswer, "Ignore");
}

// A filter alternates descriptions and patterns, separated by "|". The cases cover a pattern
// already present in the description, "*.*" becoming "*", several patterns joined by ";", a filter
// without the closing "||", and an empty filter, which gives an empty list.
TEST(Prompts, FiltersBecomeQtNameFilters) {
    const struct {
        const char* filter;
        QStringList expected;
    } cases[] = {
        {"Text Files (*.txt)|*.txt|All Files (*.*)|*.*||", {"Text Files (*.txt)", "All Files (*)"}},
        {"Signal Files (*.txt)|*.txt", {"Signal Files (*.txt)"}},
        {"Images|*.png;*.bmp||", {"Images (*.png *.bmp)"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qtNameFilters(c.filter), c.expected) << c.filter;
}

TEST(Prompts, TheTestUserMayWriteTheMachineStore) {
    EXPECT_TRUE(isUserAnAdmin());
}

} // namespace
