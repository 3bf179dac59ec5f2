// The converter's property sheet as a user meets it: the program runs offscreen as a child
// process, its file and folder choosers answered by a script, and the test clicks, types and
// reads through the automation channel.
#include "platform/testsupport/automation_client.h"
#include "util/fileconvert/sig_file.h"
#include "util/fileconvert/tests/test_files.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zarn::fileconvert::test {
namespace {

namespace fs = std::filesystem;

// Every test drives its own converter process: SetUp writes the inputs and the chooser answers and
// starts it, the helpers send it JSON requests over one socket, and TearDown ends it if the test
// has not.
class FileConverterSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        dir = zarn::test::testRoot() / "sheet";
        fs::create_directories(dir / "batch");
        socket = (dir / "ui.sock").string();
        // ZARN_FILECONVERT_SHOTS names another folder for the screenshots; without it they go
        // beside the test's files.
        shots = std::getenv("ZARN_FILECONVERT_SHOTS") ? std::getenv("ZARN_FILECONVERT_SHOTS")
                                                      : dir.string();
        // The time column steps by 0.000001 s, which gives 1 / 0.000001 = 1,000,000 Hz. Start
        // address -5 shows as trigger address 5.
        writeFile(path("full.txt"), "---\nStart address = -5\nSample size = 2\nSample res = 8192\n"
                                    "Sample offset = 0\nInput range = 2000\nDc offset = 0\n---\n"
                                    "0.000000\t\t1\n0.000001\t\t2\n0.000002\t\t3\n");
        // Input range and the offsets are left out on purpose, to get the page for a partial
        // header.
        writeFile(path("norange.txt"), "---\nSample size = 2\nSample res = 2048\n---\n4\n5\n");
        for (int i = 1; i <= 3; ++i)
            writeFile(path("batch/b" + std::to_string(i) + ".txt"), std::to_string(i) + "\n");
        // Matches one*.txt but not b*.txt, so the two masks find one file and three.
        writeFile(path("batch/one.txt"), "7\n");
        SigSpec s;
        s.depth = 3;
        writeSig(path("wave.sig"), s, {10, 20, 30});
        // One JSON object a line, in the order in which the test opens the choosers. A new chooser
        // step in the test needs its answer at the same place here.
        const std::string answers = "{\"kind\":\"open\",\"answer\":\"" + path("norange.txt") +
                                    "\"}\n" + "{\"kind\":\"open\",\"answer\":\"" +
                                    path("full.txt") + "\"}\n" +
                                    "{\"kind\":\"folder\",\"answer\":\"" + path("batch") + "\"}\n" +
                                    "{\"kind\":\"open\",\"answer\":\"" + path("wave.sig") + "\"}\n";
        writeFile(path("answers.jsonl"), answers);
        // Comes last, so that the inputs and the answers exist before the program runs.
        start();
    }
    void TearDown() override {
        // child is -1 once waitForExit has collected the process. The check matters, because kill
        // with -1 would signal every process this user may signal.
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

    void start() {
        const std::string program = (zarn::test::binDir() / "ZarnFileConverter").string();
        child = fork();
        if (child == 0) {
            // The page later shows this directory as its current folder, so the check of control
            // 1038 depends on it.
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // The same path that ask() connects to. The prompt log set next is where the test
            // looks for the beep.
            setenv("ZARN_UI_AUTOMATION", socket.c_str(), 1);
            setenv("ZARN_UI_PROMPT_LOG", path("prompts.jsonl").c_str(), 1);
            setenv("ZARN_UI_PROMPT_ANSWERS", path("answers.jsonl").c_str(), 1);
            // The end marker is cast because a variadic call does not turn a bare null constant
            // into a pointer.
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Waits up to 10 seconds for the window. This has to be the first request, since the id in
        // its reply goes into nearly all later ones.
        QJsonObject found = ask(R"({"op":"wait","title":"Zarn File Converter","ms":10000})");
        // A fatal failure within SetUp makes GoogleTest skip the test body but still run TearDown,
        // so the child is ended.
        ASSERT_TRUE(found.value("ok").toBool());
        window = found.value("id").toInt();
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // A reply that is not a JSON object becomes an empty one, from which ok reads as false, a text
    // as "" and a number as 0.
    QJsonObject ask(const std::string& request) {
        std::string answer = zarn::test::askAutomation(socket, request);
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    }
    // ask("click", 1031) sends {"op":"click","window":<id>,"control":1031}. extra goes in before
    // the closing brace and must start with its own comma.
    QJsonObject ask(const char* op, int control, const std::string& extra = "") {
        return ask("{\"op\":\"" + std::string(op) + "\",\"window\":" + std::to_string(window) +
                   ",\"control\":" + std::to_string(control) + extra + "}");
    }
    // A failed ASSERT leaves only this helper, and the test body goes on after it. ASSERT macros
    // also need a function that returns void.
    void click(int control) { ASSERT_TRUE(ask("click", control).value("ok").toBool()) << control; }
    // The text is put into the JSON as it is, so it must hold no quotes or backslashes.
    void setText(int control, const std::string& text) {
        ASSERT_TRUE(ask("set", control, ",\"text\":\"" + text + "\"").value("ok").toBool())
            << control;
    }
    std::string text(int control) {
        return ask("control", control).value("text").toString().toStdString();
    }
    bool enabled(int control) { return ask("control", control).value("enabled").toBool(); }
    void grab(const std::string& name) {
        ASSERT_TRUE(ask("{\"op\":\"grab\",\"window\":" + std::to_string(window) + ",\"path\":\"" +
                        shots + "/" + name + "\"}")
                        .value("ok")
                        .toBool());
    }
    // Waits for the program to end; its exit code, or -1.
    int waitForExit() {
        // 200 tries 50 ms apart give the program about 10 seconds. WNOHANG keeps a program that
        // does not close from blocking the test.
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                // Tells TearDown that there is no process left to kill.
                child = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // After a timeout child keeps its id, so TearDown still ends the process.
        return -1;
    }

    fs::path dir;
    std::string socket, shots;
    pid_t child = -1;
    int window = 0;
};

// One long session in which each step builds on the state the last one left: the fields' contents,
// the files written and the next chooser answer. Steps cannot be moved or dropped on their own.
TEST_F(FileConverterSheetTest, BothPagesConvertAndCheckWhatTheUserGave) {
    // A header without the range on the fresh page: customised, the range shows 0 and is
    // refused.
    click(1031);
    EXPECT_EQ(text(1099), "(Partial or no data from header)");
    EXPECT_EQ(ask("control", 1062).value("checked").toBool(), true);
    click(1062);
    EXPECT_EQ(text(1102), "0");
    click(1041);
    // The result of a conversion started with 1041 is read from 1055. A refused one must leave no
    // output file.
    EXPECT_NE(text(1055).find("Invalid Input Range"), std::string::npos) << text(1055);
    EXPECT_FALSE(fs::exists(path("norange.sig")));

    // A letter typed into the trigger address beeps and is dropped; digits and '-' stay.
    ASSERT_TRUE(ask("{\"op\":\"char\",\"window\":" + std::to_string(window) + ",\"text\":\"7x-\"}")
                    .value("ok")
                    .toBool());
    EXPECT_EQ(text(1081).find('x'), std::string::npos);
    EXPECT_NE(text(1081).find("7-"), std::string::npos) << text(1081);
    EXPECT_NE(readFile(path("prompts.jsonl")).find("\"kind\":\"beep\""), std::string::npos);
    // Clears the typed characters, which would otherwise still stand there for the next
    // conversion.
    setText(1081, "0");

    // "2.5" kHz is 2500 Hz.
    setText(1102, "2000");
    setText(1103, "2.5");
    click(1041);
    EXPECT_NE(text(1055).find("Sample rate: 2,500 Hz"), std::string::npos) << text(1055);
    {
        CSigFile sig(path("norange.sig"));
        ASSERT_TRUE(sig.ReadHeader());
        // The rate is compared within 0.01 Hz and not for equality.
        EXPECT_NEAR(sig.GetSampleRate(), 2500, 0.01);
        EXPECT_EQ(sig.GetSampleResolution(), 2048);
    }

    // A complete header: its values, shown and disabled; Convert writes the proposed file.
    click(1031);
    EXPECT_EQ(text(1032), path("full.txt"));
    EXPECT_EQ(text(1099), "(Complete data from header)");
    EXPECT_EQ(text(1034), path("full.sig"));
    EXPECT_FALSE(enabled(1100));
    EXPECT_FALSE(enabled(1081));
    EXPECT_EQ(text(1081), "5");
    EXPECT_EQ(text(1103), "1000"); // 1 MHz from the time column, in kHz
    EXPECT_FALSE(enabled(1103));
    ASSERT_TRUE(enabled(1041));
    click(1041);
    // rfind with position 0 can match only at the very start, so 0 means the text begins with
    // these words.
    EXPECT_EQ(text(1055).rfind("File conversion successfully completed", 0), 0u) << text(1055);
    {
        CSigFile sig(path("full.sig"));
        ASSERT_TRUE(sig.ReadHeader());
        // The local sig does not hide the namespace here, because a name before :: is looked up
        // only among namespaces and types. The count 3 stands for the three data lines of
        // full.txt.
        EXPECT_EQ(sig.headerLong(sig::kTotalSamples), 3);
        // 8192 comes from this file's header; 2048 would be left over from norange.txt.
        EXPECT_EQ(sig.GetSampleResolution(), 8192);
    }
    grab("ascii_page_complete.png");

    // The batch check.
    ASSERT_TRUE(ask("set", 1090, ",\"check\":true").value("ok").toBool());
    EXPECT_EQ(text(1033), "Output Path ...");
    // With an empty mask the check gives its message and still fills in the folder.
    click(1097);
    EXPECT_EQ(text(1098), "The file mask field cannot be empty.");
    EXPECT_EQ(text(1038), dir.string()); // the current folder
    click(1096);
    EXPECT_EQ(text(1038), path("batch"));
    EXPECT_EQ(text(1034), path("batch")); // no output path yet: the folder
    struct Row {
        const char* mask;
        const char* status;
    };
    // The mask that finds nothing must stay last, since the line after the loop expects Convert to
    // be disabled by it.
    for (Row r : {Row{"b*.txt", "3 files were found for conversion."},
                  Row{"one*.txt", "1 record was found for conversion."},
                  Row{"zz*.txt", "Unable to find any files matching the mask"}}) {
        setText(1035, r.mask);
        click(1097);
        EXPECT_EQ(text(1098), r.status) << r.mask;
    }
    EXPECT_FALSE(enabled(1041)); // the last check found nothing
    setText(1035, "b*.txt");
    click(1097);
    ASSERT_TRUE(enabled(1041));
    grab("ascii_page_batch.png");
    click(1041);
    EXPECT_NE(text(1055).find("3 files were created"), std::string::npos) << text(1055);
    // For the mask b*.txt the results are expected in b/Folder.00001 below the output path, with
    // b-3.sig as one of the three.
    EXPECT_TRUE(fs::exists(path("batch/b/Folder.00001/b-3.sig")));

    // The "Sig File" page: its input button is reached through the sheet as a command.
    ASSERT_TRUE(ask("set", 0x3020, ",\"select\":1").value("ok").toBool());
    // 1038 is a command number here; on the other page the same number is the control that shows
    // the folder.
    ASSERT_TRUE(ask("{\"op\":\"command\",\"window\":" + std::to_string(window) + ",\"id\":1038}")
                    .value("ok")
                    .toBool());
    // The reads below need the effect of the command, so the program is asked to come to rest
    // first.
    ask(R"({"op":"idle"})");
    EXPECT_EQ(text(1040), path("wave.sig"));
    EXPECT_EQ(text(1042), path("wave.txt"));
    ASSERT_TRUE(ask("set", 1052, ",\"check\":true").value("ok").toBool());
    click(1045);
    EXPECT_EQ(text(1056), "File conversion successfully completed");
    auto lines = readLines(path("wave.txt"));
    // 13 lines before the samples and 3 samples make 16. The ASSERT guards the index below.
    ASSERT_EQ(lines.size(), 16u);
    // The first sample, 10, in hexadecimal because 1052 is checked.
    EXPECT_EQ(lines[13], "0x0000000A");
    grab("sig_page.png");

    // The about box tells the version of the program's file.
    ASSERT_TRUE(ask("{\"op\":\"command\",\"window\":" + std::to_string(window) + ",\"id\":1001}")
                    .value("ok")
                    .toBool());
    // The about box is a window with its own id, so its requests are spelled out; the short form
    // of ask() would address the sheet.
    QJsonObject about = ask(R"({"op":"wait","title":"About Zarn File Converter","ms":5000})");
    ASSERT_TRUE(about.value("ok").toBool());
    const int aboutId = about.value("id").toInt();
    std::string version =
        ask("{\"op\":\"control\",\"window\":" + std::to_string(aboutId) + ",\"control\":1057}")
            .value("text")
            .toString()
            .toStdString();
    // Only the start is compared, which leaves the build text free to change.
    EXPECT_EQ(version.rfind("Version: 1.00.00      Build: ", 0), 0u) << version;
    ask("{\"op\":\"command\",\"window\":" + std::to_string(aboutId) + ",\"id\":1}");
    ask(R"({"op":"idle"})");

    ASSERT_TRUE(ask("{\"op\":\"command\",\"window\":" + std::to_string(window) + ",\"id\":1003}")
                    .value("ok")
                    .toBool());
    // 0 also shows that the program ended by itself, as a signal or a timeout would give -1.
    EXPECT_EQ(waitForExit(), 0);
}

} // namespace
} // namespace zarn::fileconvert::test
