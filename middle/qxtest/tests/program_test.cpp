// QxTest64 started as a user starts it, offscreen, over the running service: driven through
// the window layer's automation channel, its message boxes answered and logged by the
// scripted prompts.

#include "middle/qxrmdll/qxrmdll.h"
#include "middle/qxtest/tests/automation_client.h"
#include "middle/qxtest/tests/service_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace zarn::qxtest {
namespace {
namespace fs = std::filesystem;

using test::Automation;
using test::Prompt;
using test::promptsIn;

// Holds one running program at a time, with its socket and prompt log. The tests compare what the
// program shows with what the service records about its systems.
class QxTestProgram : public test::ServiceTest {
protected:
    void TearDown() override {
        // Members are destroyed only after TearDown has returned, so the child is dropped here by
        // hand, before the base fixture takes down what the child runs on.
        program_.reset();
        test::ServiceTest::TearDown();
    }

    fs::path program() const { return zarn::test::binDir() / "QxTest64"; }

    // Starts the utility with its own automation socket and prompt log.
    void start(const std::vector<std::string>& args, const std::string& tag = "main") {
        // The paths have to be set up before the process is created, since the program takes its
        // automation settings at start.
        const test::AutomationPaths paths = test::automateNextProgram(tag);
        socket_ = paths.socket;
        prompts_ = paths.prompts;
        // A socket or log left by an earlier run with the same tag is removed, so that the client
        // cannot meet the old socket and old prompts are not counted as new.
        fs::remove(socket_);
        fs::remove(prompts_);
        program_ = std::make_unique<zarn::test::ChildProcess>(program(), args);
    }

    // Runs a copy to its end with its own prompt log; the exit code as the shell sees it.
    int runToEnd(const std::vector<std::string>& args, const std::string& tag) {
        // The copy gets a log of its own because another program may still be running and writing
        // to prompts_. Automation is switched off for it, so nobody can click for it and it has to
        // end by itself.
        const fs::path log = zarn::test::testRoot() / (tag + "-prompts.log");
        fs::remove(log);
        ::setenv("ZARN_UI_PROMPT_LOG", log.c_str(), 1);
        ::unsetenv("ZARN_UI_AUTOMATION");
        const auto result = zarn::test::runProgram(program(), args);
        lastPrompts_ = promptsIn(log);
        // Only the low eight bits of an exit code reach a shell, so an exit code of -1 would be
        // seen as 255.
        return result.exitCode & 0xFF;
    }

    // The service's record of system `index` (from 1).
    QXSYSTEMSTATE stateOf(int16_t index) {
        // The library is opened on the first call and the handle is kept for later calls in the
        // same case.
        if (rmLibrary_ == nullptr)
            rmLibrary_ = ::dlopen((zarn::test::libDir() / "libQxRmDLL.so").c_str(), RTLD_NOW);
        QXSYSTEMSTATE state{};
        state.Size = sizeof state;
        auto* init =
            reinterpret_cast<decltype(&QxRmInitialize)>(::dlsym(rmLibrary_, "QxRmInitialize"));
        auto* byIndex = reinterpret_cast<decltype(&QxRmGetSystemStateByIndex)>(
            ::dlsym(rmLibrary_, "QxRmGetSystemStateByIndex"));
        // A function that returns a value cannot use the ASSERT macros, so a missing symbol is
        // recorded here and the zeroed record is returned. Its State of 0 reads like a free
        // system, but the test has failed by then.
        EXPECT_TRUE(init != nullptr && byIndex != nullptr);
        if (init != nullptr && byIndex != nullptr) {
            init();
            EXPECT_GE(byIndex(index, &state), 0);
        }
        return state;
    }

    // Chooses Exit and waits for the program's end.
    int exitProgram(Automation& a, int window) {
        // 1150 is the Exit command. The wait comes after it, so once this returns the process has
        // ended and the service's record can be checked for the freed lock.
        a.op({{"op", "command"}, {"window", window}, {"id", 1150}});
        return program_->wait() & 0xFF;
    }

    std::unique_ptr<zarn::test::ChildProcess> program_;
    fs::path socket_, prompts_;
    // Prompts of the last runToEnd call, replaced by each call. Those of the program begun with
    // start are read from prompts_ instead.
    std::vector<Prompt> lastPrompts_;
    void* rmLibrary_ = nullptr;
};

TEST_F(QxTestProgram, LocksTheOnlySystemCapturesAndFreesItOnExit) {
    useSystems(test::dataFile("one_system.xml"));
    startService();
    // Without options the program takes the API path, which locks the system. The direct options
    // further down do not.
    start({});
    Automation a(socket_);
    ASSERT_TRUE(a.connected());
    const int main = a.waitFor("QxDemo 16-bit");
    // A window number below 0 means that no window with this title appeared. Without this check
    // the later requests would go to a window that does not exist.
    ASSERT_GE(main, 0);
    EXPECT_EQ(a.titleOf(main), "QxDemo 16-bit --- QxTest64");
    QXSYSTEMSTATE state = stateOf(1);
    EXPECT_EQ(state.State, 1) << "locked";
    // The owner must be the child process. The test process also talks to the service through
    // stateOf and must not appear as the owner.
    EXPECT_EQ(state.OwnerProcessId, static_cast<uint32_t>(program_->pid()));

    // Acquire, continuous for a while, abort: the poll runs captures without any message.
    for (const char* keys : {"F1", "F2"}) {
        a.op({{"op", "key"}, {"window", main}, {"keys", keys}});
        // The pause gives the poll time to run captures before the next key arrives. For F2 it is
        // the time spent in continuous mode.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    // F3 ends the continuous mode first, so the soft reset and the forced trigger reach a program
    // that is not capturing.
    a.op({{"op", "key"}, {"window", main}, {"keys", "F3"}});
    a.op({{"op", "command"}, {"window", main}, {"id", 128}}); // soft reset while idle
    a.op({{"op", "command"}, {"window", main}, {"id", 147}}); // force trigger
    a.op({{"op", "idle"}});
    const fs::path shot = zarn::test::testRoot() / "main.png";
    EXPECT_TRUE(a.op({{"op", "grab"}, {"window", main}, {"path", QString(shot.c_str())}})
                    .value("ok")
                    .toBool());
    EXPECT_TRUE(promptsIn(prompts_).empty()) << promptsIn(prompts_)[0].text;

    EXPECT_EQ(exitProgram(a, main), 0);
    // The state is read only after the program has ended, so a lock that outlived the process
    // would show here as 1.
    EXPECT_EQ(stateOf(1).State, 0) << "Exit frees the system";
}

TEST_F(QxTestProgram, DirectModesTakeNoLockAndSayTheirModeInTheTitle) {
    useSystems(test::dataFile("one_system.xml"));
    startService();
    struct Case {
        const char* option;
        const char* suffix;
    };
    for (const Case c : {Case{"/disp", " (ByPass SSM Mode)"}, Case{"/sneak", " (Sneak Mode)"}}) {
        SCOPED_TRACE(c.option);
        // Adding 1 to the option skips its slash, so the tags are "disp" and "sneak" and the two
        // runs keep separate sockets and logs.
        start({c.option}, c.option + 1);
        Automation a(socket_);
        // The wait is for the mode's suffix and not for the board name, as the board name also
        // stands in the title of a normal start.
        const int main = a.waitFor(c.suffix);
        ASSERT_GE(main, 0);
        EXPECT_EQ(a.titleOf(main), std::string("QxDemo 16-bit --- QxTest64") + c.suffix);
        // This is read while the program is still running with the system open, which is when a
        // lock would be visible.
        EXPECT_EQ(stateOf(1).State, 0) << "no lock on the direct path";
        // A capture through the dispatcher (a sneak look at a system does not capture).
        if (std::string(c.option) == "/disp")
            a.op({{"op", "key"}, {"window", main}, {"keys", "F1"}});
        a.op({{"op", "idle"}});
        const auto prompts = promptsIn(prompts_);
        // The single prompt is the board report from start-up. It is counted after the F1 capture
        // of the /disp run, so it also shows that the capture raised no message.
        ASSERT_EQ(prompts.size(), 1u) << prompts.back().caption << ": " << prompts.back().text;
        EXPECT_EQ(prompts[0].caption, "Board found");
        EXPECT_EQ(prompts[0].text.rfind("QxDemo 16-bit\nBaseBoardVersion: ", 0), 0u)
            << prompts[0].text;
        // The program must have ended before the next pass, where start replaces program_ with a
        // new process.
        EXPECT_EQ(exitProgram(a, main), 0);
    }
}

TEST_F(QxTestProgram, SecondCopyReportsTheFailedLockAndTheLibraryPaths) {
    useSystems(test::dataFile("one_system.xml"));
    startService();
    start({});
    Automation a(socket_);
    const int main = a.waitFor("QxDemo 16-bit");
    ASSERT_GE(main, 0);

    // The first program still holds the only system, so the copy's lock must fail. Even so it ends
    // with code 0, and the failure is seen only in its prompts.
    EXPECT_EQ(runToEnd({}, "second"), 0);
    ASSERT_EQ(lastPrompts_.size(), 2u);
    EXPECT_EQ(lastPrompts_[0].caption, "Error");
    EXPECT_NE(lastPrompts_[0].text.find(" (-"), std::string::npos) << lastPrompts_[0].text;
    EXPECT_EQ(lastPrompts_[1].caption, "DLLs paths");
    // "QxDisp path: %s\nQxSsm path:  %s" with the files the program loaded.
    const std::string text = lastPrompts_[1].text;
    const std::string dispLabel = "QxDisp path: ", ssmLabel = "\nQxSsm path:  ";
    const size_t ssmAt = text.find(ssmLabel);
    // Both labels are checked before the text is cut. Without the second check a missing label
    // would leave ssmAt at npos, and the substr calls below would work with a meaningless
    // position.
    ASSERT_EQ(text.rfind(dispLabel, 0), 0u) << text;
    ASSERT_NE(ssmAt, std::string::npos) << text;
    // The first path lies between the two labels, and the second runs from the end of its label to
    // the end of the text. The newline belongs to the second label, so it ends up in neither path.
    const fs::path disp = text.substr(dispLabel.size(), ssmAt - dispLabel.size());
    const fs::path ssm = text.substr(ssmAt + ssmLabel.size());
    // Both sides are resolved to their real files, so a symbolic link or a ".." in the reported
    // path does not matter.
    EXPECT_EQ(fs::canonical(disp), fs::canonical(zarn::test::libDir() / "libQxDisp.so"));
    EXPECT_EQ(fs::canonical(ssm), fs::canonical(zarn::test::libDir() / "libQxSsm.so"));

    EXPECT_EQ(exitProgram(a, main), 0);
}

TEST_F(QxTestProgram, EndsAtOnceWithoutSystemsAndAfterTheOptionsList) {
    useSystems(test::dataFile("no_systems.xml"));
    startService();
    // With no systems the program also ends with code 0, so the -8 in the message is what tells
    // this case from a normal end.
    EXPECT_EQ(runToEnd({}, "none"), 0);
    ASSERT_EQ(lastPrompts_.size(), 1u);
    EXPECT_EQ(lastPrompts_[0].caption, "Error");
    EXPECT_NE(lastPrompts_[0].text.find(" (-8)"), std::string::npos) << lastPrompts_[0].text;

    // Here the exit code is 2. The service still has no systems, yet the options list is the only
    // prompt, so the program ends before it gets as far as reporting them.
    EXPECT_EQ(runToEnd({"/debug", "/OPTIONS?", "/disp"}, "options"), 2);
    ASSERT_EQ(lastPrompts_.size(), 1u);
    EXPECT_EQ(lastPrompts_[0].caption, "Options list");
    EXPECT_EQ(lastPrompts_[0].text, "/sneak /disp /event /xmode /debug /expert /stream \n/ind "
                                    "/strict /align /Single2 /1Res /ts_fclk");
}

TEST_F(QxTestProgram, SeveralSystemsOpenSelectSystemBeforeTheMainWindow) {
    useSystems(test::dataFile("three_systems.xml"));
    startService();
    start({});
    Automation a(socket_);
    // With more than one system the program asks first, so the dialog is waited for and not the
    // main window.
    const int dialog = a.waitFor("Select System");
    ASSERT_GE(dialog, 0);
    for (const QJsonValue w : a.windows()) {
        // The main window may already exist at this point, but it must be hidden. A list without a
        // window of this class passes as well.
        if (w.toObject().value("class").toString() == "QxTest+") {
            EXPECT_FALSE(w.toObject().value("visible").toBool()) << "not shown before the choice";
        }
    }
    const QJsonObject list = a.op({{"op", "control"}, {"window", dialog}, {"control", 1001}});
    ASSERT_EQ(list.value("items").toArray().size(), 3) << QJsonDocument(list).toJson().data();
    const std::string first = list.value("items").toArray()[0].toString().toStdString();
    EXPECT_EQ(first.rfind("QxDemo 8-bit ", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 2), " M") << "the memory in MiB: " << first;
    // The selection counts from 0, so 2 picks the third and last item. A program that ignored the
    // choice and took the first system would be caught by the title check.
    a.op({{"op", "set"}, {"window", dialog}, {"control", 1001}, {"select", 2}});
    a.op({{"op", "click"}, {"window", dialog}, {"control", 1}});
    const int main = a.waitFor(" --- QxTest64");
    ASSERT_GE(main, 0);
    const std::string title = a.titleOf(main);
    const std::string chosen = list.value("items").toArray()[2].toString().toStdString();
    // An item ends in the memory size, as in "QxDemo 8-bit 128 M". Searching backwards from size -
    // 3 starts at the last digit, passes over the space before the M, and finds the space before
    // 128, which leaves "QxDemo 8-bit" to compare with the title.
    EXPECT_EQ(title.substr(0, title.find(" --- ")),
              chosen.substr(0, chosen.rfind(' ', chosen.size() - 3)))
        << title << " / " << chosen;
    // The chosen system is the program's; the others were freed.
    int locked = 0;
    for (int16_t i = 1; i <= 3; ++i) {
        const QXSYSTEMSTATE s = stateOf(i);
        if (s.State == 1) {
            ++locked;
            EXPECT_EQ(s.OwnerProcessId, static_cast<uint32_t>(program_->pid()));
            // The locked system's board name must open the title, which ties the service's record
            // to the system the window shows.
            EXPECT_EQ(title.rfind(s.BoardName, 0), 0u) << s.BoardName;
        }
    }
    // The loop checks only systems it finds locked, so it would pass with none. This count
    // requires exactly one and shows that the two others were not kept.
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(exitProgram(a, main), 0);
    EXPECT_TRUE(promptsIn(prompts_).empty())
        << "an exit without a capture reports nothing: " << promptsIn(prompts_)[0].text;
}

TEST_F(QxTestProgram, SelectSystemWithEverySystemLockedElsewhereEnds) {
    useSystems(test::dataFile("three_systems.xml"));
    startService();
    // Three client processes each take one system, so that the program finds three systems present
    // but none to lock.
    std::vector<std::unique_ptr<zarn::test::ChildProcess>> holders;
    for (int i = 0; i < 3; ++i) {
        holders.push_back(std::make_unique<zarn::test::ChildProcess>(
            test::testsDir() / "qxssm_capture_client", std::vector<std::string>{"hold"}));
        // The first line is the client's report of its initialization and the second its result.
        // Reading both makes sure the system is held before the next client, or the program under
        // test, starts.
        ASSERT_TRUE(holders.back()->readLine(std::chrono::seconds(20))); // init
        const auto got = holders.back()->readLine(std::chrono::seconds(20));
        ASSERT_TRUE(got && got->rfind("get 1 ", 0) == 0) << (got ? *got : "nothing");
    }
    EXPECT_EQ(runToEnd({}, "locked"), 0);
    ASSERT_EQ(lastPrompts_.size(), 1u);
    EXPECT_EQ(lastPrompts_[0].caption, "Error");
    // Systems that exist but are all taken end in -5, unlike the -8 when there are none. No
    // selection dialog can be pending, since the copy runs without automation and still ends.
    EXPECT_NE(lastPrompts_[0].text.find(" (-5)"), std::string::npos) << lastPrompts_[0].text;
    for (auto& h : holders) {
        // The holders keep their systems until the checks are done. Each one then has its input
        // closed before it is waited for.
        h->closeInput();
        h->wait();
    }
}

} // namespace
} // namespace zarn::qxtest

namespace zarn::qxtest {
namespace {

TEST_F(QxTestProgram, SavesTheCaptureAndReportsTheRefusedTimeStamps) {
    useSystems(test::dataFile("one_system.xml"));
    startService();
    const fs::path dir = zarn::test::testRoot() / "saved";
    fs::create_directories(dir);
    const fs::path answers = zarn::test::testRoot() / "save-answers.log";
    {
        // The inner block closes the stream, and so writes the answer to disk, before the program
        // starts and needs it.
        std::ofstream out(answers);
        out << "{\"kind\":\"save\",\"answer\":\"" << (dir / "run.SIG").string() << "\"}\n";
    }
    ::setenv("ZARN_UI_PROMPT_ANSWERS", answers.c_str(), 1);
    // The answers variable is set only around this start. The child has its own copy of the
    // environment by then, and programs started later do not inherit the prepared answer.
    start({});
    ::unsetenv("ZARN_UI_PROMPT_ANSWERS");
    Automation a(socket_);
    ASSERT_TRUE(a.connected());
    const int main = a.waitFor("QxDemo 16-bit");
    ASSERT_GE(main, 0);
    a.op({{"op", "key"}, {"window", main}, {"keys", "F1"}});
    // The save needs a finished capture, so the acquisition gets time to end before the command is
    // sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    a.op({{"op", "command"}, {"window", main}, {"id", 148}});
    a.op({{"op", "command"}, {"window", main}, {"id", 197}});
    a.op({{"op", "idle"}});
    std::vector<std::pair<std::string, std::string>> prompts; // kind, caption
    std::ifstream in(prompts_);
    // Each log line is one JSON object. The kind is kept along with the caption, so that a save
    // dialog can be told from a message box.
    for (std::string line; std::getline(in, line);) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        prompts.emplace_back(o.value("kind").toString().toStdString(),
                             o.value("caption").toString().toStdString());
    }
    using Shown = std::pair<std::string, std::string>;
    // The system captures several channels: the title says the index is appended.
    const std::string title = "Save Channels (The channel index will be appended to the file name)";
    // Comparing the whole list fixes the order and the number of prompts: one save dialog for both
    // files, then the refusal of the time stamps.
    EXPECT_EQ(prompts, (std::vector<Shown>{{"save", title}, {"message", "Error GetTimeStamps"}}));
    // The answer was "run.SIG". The program puts a two-digit channel index before the extension
    // and writes the extension in lower case, so channel 1 goes to "run01.sig".
    for (const char* name : {"run01.sig", "run02.sig"}) {
        ASSERT_TRUE(fs::exists(dir / name)) << name;
        EXPECT_GT(fs::file_size(dir / name), 512u);
    }
    EXPECT_EQ(exitProgram(a, main), 0);
}

} // namespace
} // namespace zarn::qxtest
