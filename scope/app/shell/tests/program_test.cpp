// Velotrace in processes of its own over the service: a document per system in continuous
// capture, Save and Load Setup, closing, the start-up refusals and a second copy.
#include "platform/version/version.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/shell/tests/program_fixture.h"
#include "scope/app/util/version_texts.h"

#include <chrono>
#include <thread>

using namespace vtshell::test;

// One process is followed from start to exit and judged by what it leaves: the window list, the
// setup file it writes, the user's registry values and the systems it gave back. The registry and
// the systems are looked at after wait() has returned, because the close writes and frees them.
TEST_F(ProgramTest, EverySystemCapturesAndSaveSetupWritesTheWholeConfiguration) {
    ASSERT_TRUE(startService());
    fs::create_directories(root_ / "setups");
    const std::string setup = (root_ / "setups" / "bench.ini").string();
    // Queued before the program runs, so that the Save prompt finds its answer when the command
    // opens it.
    answer("save", setup);
    // The child takes its environment as it is here, so the socket, prompt log and answer file set
    // in SetUp must be in place by now.
    zarn::test::ChildProcess velotrace(program(), {});
    ASSERT_TRUE(waitForWindow()) << readFile(root_ / "prompts.log");
    // The caption begins with the program's short version text.
    const auto record = zarn::version::readVersionRecord(program());
    ASSERT_TRUE(record.has_value());
    const auto version = record->query("\\StringFileInfo\\040904b0\\FileVersion");
    // An empty value would give the string conversion below nothing to read; it takes the bytes up
    // to the first zero.
    ASSERT_TRUE(version && !version->empty());
    const std::string title =
        FormatFileVersionText(std::string(reinterpret_cast<const char*>(version->data())), true);
    const std::string windows = ask(R"({"op":"windows"})");
    // The pattern leaves the title's closing quote off, so the caption may go on after the version
    // text.
    EXPECT_NE(windows.find("\"title\":\"" + title), std::string::npos) << title << "\n" << windows;
    ASSERT_TRUE(command(32966)); // Save Setup
    // The picture of the window is a by-product in the case's folder; its reply is not checked and
    // nothing below depends on it.
    ask(R"({"op":"grab",)" + mainWindow() + R"(,"path":")" + (root_ / "velotrace.png").string() +
        "\"}");
    // The command counts as done once the program is idle, and the file is polled separately until
    // its signature line is there. After 30 s the last text read comes back as it is, empty if
    // there was no file, which the next line catches.
    const std::string saved = waitForSetup(setup);
    ASSERT_FALSE(saved.empty()) << readFile(root_ / "prompts.log");
    // The line break inside the pattern makes SystemCount the first key of its section, not just a
    // key somewhere in the file.
    EXPECT_NE(saved.find("[Application]\nSystemCount=3"), std::string::npos) << saved;
    for (const char* section :
         {"[Application\\Common]", "[Application\\System 00]", "[Application\\System 01]",
          "[Application\\System 02]", "[Zarn Applied]\nSignature=Velotrace"})
        EXPECT_NE(saved.find(section), std::string::npos) << section << "\n" << saved;
    // Each system captures continuously.
    size_t captures = 0;
    // The search goes on one character behind the last hit; starting at the hit itself would find
    // the same one forever. Three systems with CaptureMode=1 give three hits.
    for (size_t at = saved.find("CaptureMode=1"); at != std::string::npos;
         at = saved.find("CaptureMode=1", at + 1))
        ++captures;
    EXPECT_EQ(captures, 3u) << saved;
    // The folder of the chosen file is remembered with a slash at its end: for setups/bench.ini it
    // is setups/.
    EXPECT_NE(saved.find("UserConfigPath=" + (root_ / "setups").string() + "/"), std::string::npos);
    EXPECT_NE(saved.find("BufferSize="), std::string::npos);

    // Sent with ask(), as command() would go on to ask a program that is closing whether it is
    // idle.
    ask(R"({"op":"close",)" + mainWindow() + "}");
    EXPECT_EQ(velotrace.wait(), 0);
    // userValue() gives no value for a missing key, which is unequal to "false" as well, so this
    // also proves that the exit wrote the entry.
    EXPECT_EQ(userValue("Software\\Zarn\\Velotrace\\Application", "AutoRestore"), "false");
    EXPECT_EQ(
        userValue("Software\\Zarn\\Velotrace\\Last configuration\\Application", "SystemCount"),
        "3");
    // Every system was freed: this process gets all three.
    std::string error;
    // Fatal on failure, because the calls through VTAcq() below need the loaded table.
    ASSERT_TRUE(VTLoadAcquisitionApi(&error)) << error;
    ASSERT_EQ(VTAcq().Initialize(), 3);
    // All three are taken before the first is given back. Freed inside the first loop, a single
    // free system could satisfy all three calls and hide two that are still held.
    std::vector<uint32_t> handles(3);
    for (uint32_t& h : handles)
        EXPECT_GE(VTAcq().GetSystem(&h, 0, 0, 0, 0), 0);
    for (uint32_t h : handles)
        VTAcq().FreeSystem(h);
}

// What the program took from the file cannot be read from outside, so the case loads one setup,
// saves another and compares the second with the first. Keys in the first file must come back as
// given, limited, or as the reset value if they were left out.
TEST_F(ProgramTest, LoadSetupTakesTheFilesOptionsAndTellsOfSystemsItDoesNotHold) {
    ASSERT_TRUE(startService());
    const fs::path setup = root_ / "old.ini";
    // A setup of another bench: larger buffers than a system may take, and one system that
    // is not here.
    std::ofstream(setup) << "[Application]\nSystemCount=1\n"
                            "[Application\\Common]\nBufferSize=99999999999\nPlayBackDelay=750\n"
                            "SmartTab=0\nDefaultSavePath=/data/out\n"
                            "[Application\\System 00]\nCardName=Elsewhere\nCaptureMode=1\n"
                            "[Zarn Applied]\nSignature=Velotrace\n";
    // Answers are picked by the kind of prompt, so the load takes this one and the save the one
    // below.
    answer("open", setup.string());
    const std::string again = (root_ / "again.ini").string();
    answer("save", again);
    zarn::test::ChildProcess velotrace(program(), {});
    ASSERT_TRUE(waitForWindow());
    ASSERT_TRUE(command(32967)) << readFile(root_ / "prompts.log"); // Load Setup
    // The file's one system group is named Elsewhere, so all three systems here are without
    // settings and each must be told of. The whole log is searched for each name, so the order of
    // the messages does not matter.
    for (const char* name : {"Bench-1", "Bench-2", "Direct"})
        ASSERT_TRUE(
            waitForPrompt(std::string("does not contain settings for the ") + name + " system"))
            << name << "\n"
            << readFile(root_ / "prompts.log");
    // The last message can be shown while the restore is still running; saving before it has ended
    // could write a half-restored state.
    ASSERT_TRUE(settle());
    ASSERT_TRUE(command(32966)) << readFile(root_ / "prompts.log"); // what the application holds
    const std::string saved = waitForSetup(again);
    // The file asks for 99999999999, which does not even fit in 32 bits; it is cut to 268435456,
    // that is 256 << 20.
    EXPECT_NE(saved.find("BufferSize=268435456"), std::string::npos) << saved; // the maximum
    EXPECT_NE(saved.find("PlayBackDelay=750"), std::string::npos);
    EXPECT_NE(saved.find("SmartTab=0"), std::string::npos);
    EXPECT_NE(saved.find("DefaultSavePath=/data/out"), std::string::npos);
    EXPECT_NE(saved.find("DefaultLoadPath=./Signal Files"), std::string::npos); // reset value
    // The loaded CaptureMode=1 belonged to Elsewhere, which is not here, so a hit in this file
    // comes from a system that runs on its defaults.
    EXPECT_NE(saved.find("CaptureMode=1"), std::string::npos); // defaults capture again
    ask(R"({"op":"close",)" + mainWindow() + "}");
    EXPECT_EQ(velotrace.wait(), 0);
}

// The option is changed through the dialog's own controls and then read back from a saved setup,
// which shows that OK carried it from the dialog into the application.
TEST_F(ProgramTest, PreferencesRunOnTheFramesCommandAndTheirOptionsAreKept) {
    ASSERT_TRUE(startService());
    const std::string setup = (root_ / "after.ini").string();
    answer("save", setup);
    zarn::test::ChildProcess velotrace(program(), {});
    ASSERT_TRUE(waitForWindow());
    // The reply is dropped, since the wait for the dialog on the next line shows whether the
    // command worked.
    ask(R"({"op":"command",)" + mainWindow() + R"(,"id":32975})");
    const std::string shown = ask(R"({"op":"wait","title":"Preferences","ms":30000})");
    ASSERT_NE(shown.find("\"ok\":true"), std::string::npos) << shown;
    // "Smart tab" off, then OK.
    EXPECT_NE(ask(R"({"op":"set","window":"Preferences","control":1047,"check":false})")
                  .find("\"ok\":true"),
              std::string::npos);
    // Pressing OK is what hands over the changed box; control 1 is the usual IDOK.
    EXPECT_NE(ask(R"({"op":"click","window":"Preferences","control":1})").find("\"ok\":true"),
              std::string::npos);
    // The save must not start while the dialog is still up. The quotes around the name look for
    // the whole title.
    waitUntil(
        [&] { return ask(R"({"op":"windows"})").find("\"Preferences\"") == std::string::npos; });
    ASSERT_TRUE(command(32966));
    const std::string saved = waitForSetup(setup);
    EXPECT_NE(saved.find("SmartTab=0"), std::string::npos) << saved;
    ask(R"({"op":"close",)" + mainWindow() + "}");
    EXPECT_EQ(velotrace.wait(), 0);
}

// The dialog is opened, read and cancelled, and the program must still close with status 0
// afterwards.
TEST_F(ProgramTest, WaveformParametersOpenTheNewDialogOverEverySystem) {
    ASSERT_TRUE(startService());
    zarn::test::ChildProcess velotrace(program(), {});
    ASSERT_TRUE(waitForWindow());
    ask(R"({"op":"command",)" + mainWindow() + R"(,"id":33019})");
    const std::string shown = ask(R"({"op":"wait","title":"New","ms":30000})");
    ASSERT_NE(shown.find("\"ok\":true"), std::string::npos) << shown;
    // The measurement page's tree lists the systems with their shown traces.
    const std::string tree = ask(R"({"op":"control","window":"New","control":1125})");
    // The quotes make each name match as a whole: "Bench-1" would not be found in "Bench-10".
    for (const char* name : {"Bench-1", "Bench-2", "Direct"})
        EXPECT_NE(tree.find(std::string("\"") + name + "\""), std::string::npos) << name << tree;
    // Control 2 is the usual IDCANCEL, so no parameter is chosen.
    EXPECT_NE(ask(R"({"op":"click","window":"New","control":2})").find("\"ok\":true"),
              std::string::npos);
    // The pattern includes the field name, because a word as short as New could turn up elsewhere
    // in the reply.
    waitUntil(
        [&] { return ask(R"({"op":"windows"})").find("\"title\":\"New\"") == std::string::npos; });
    ASSERT_TRUE(settle());
    ask(R"({"op":"close",)" + mainWindow() + "}");
    EXPECT_EQ(velotrace.wait(), 0);
}

// The file's signature is Velotrace2, which begins with the right name, so a comparison of the
// beginning alone would let it in.
TEST_F(ProgramTest, ASetupWithoutTheSignatureIsRefused) {
    ASSERT_TRUE(startService());
    const fs::path setup = root_ / "foreign.ini";
    std::ofstream(setup) << "[Application\\Common]\nPlayBackDelay=750\n"
                            "[Zarn Applied]\nSignature=Velotrace2\n";
    answer("open", setup.string());
    // Answers the message about the format; without it that prompt would have no scripted answer.
    answer("message", "Cancel");
    const std::string after = (root_ / "after.ini").string();
    answer("save", after);
    zarn::test::ChildProcess velotrace(program(), {});
    ASSERT_TRUE(waitForWindow());
    ASSERT_TRUE(command(32967));
    // No waiting is needed here, as command() came back after the program had settled and the
    // message is in the log by then.
    EXPECT_TRUE(prompted("does not have a valid format")) << readFile(root_ / "prompts.log");
    ASSERT_TRUE(command(32966));
    // 100 is neither the file's 750 nor the 200 that a reset gives in the other cases, so the
    // refusal neither took the options nor reset them.
    EXPECT_NE(waitForSetup(after).find("PlayBackDelay=100"), std::string::npos); // nothing taken
    ask(R"({"op":"close",)" + mainWindow() + "}");
    EXPECT_EQ(velotrace.wait(), 0);
}

TEST_F(ProgramTest, StartUpRefusals) {
    // No service: the resource-manager message and status 1.
    setenv("ZARN_RM_PORT", std::to_string(zarn::test::freeLoopbackPort()).c_str(), 1);
    unsetenv("ZARN_UI_AUTOMATION");
    // Waits for the program to end by itself; no window is expected, so nothing is driven through
    // the socket.
    auto result = zarn::test::runProgram(program(), {});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(prompted("could not connect to the Resource Manager service"));

    // Every system is held by another process.
    ASSERT_TRUE(startService());
    std::string error;
    ASSERT_TRUE(VTLoadAcquisitionApi(&error)) << error;
    ASSERT_EQ(VTAcq().Initialize(), 3);
    // This process holds all three systems during the second run. They are freed after that run
    // has ended, as one freed earlier could let the program start.
    std::vector<uint32_t> held(3);
    for (uint32_t& h : held)
        ASSERT_GE(VTAcq().GetSystem(&h, 0, 0, 0, 0), 0);
    result = zarn::test::runProgram(program(), {});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    // The log is searched as a whole, but this text differs from the first run's message, which
    // therefore cannot satisfy the check.
    EXPECT_TRUE(prompted("All Quadralynx systems are currently in use"))
        << readFile(root_ / "prompts.log");
    for (uint32_t h : held)
        VTAcq().FreeSystem(h);
}

// Copies that hand over end with status 1 and no message, while a copy that may run beside the
// first gets a window and a socket of its own. The first copy stays up throughout and is closed
// last.
TEST_F(ProgramTest, ASecondCopyHandsOverToTheFirst) {
    ASSERT_TRUE(startService());
    // The first copy holds one system, so that a copy beside it finds others.
    zarn::test::ChildProcess first(program(), {"/cardindex:1"});
    ASSERT_TRUE(waitForWindow());
    // The running first copy keeps its own environment and goes on answering on socket_.
    unsetenv("ZARN_UI_AUTOMATION"); // later copies must not take the socket

    auto second = zarn::test::runProgram(program(), {});
    EXPECT_EQ(second.exitCode, 1) << second.output;
    // Naming a system takes away what "/multiinstance" alone allows further down: this copy ends
    // with status 1 too.
    auto indexed = zarn::test::runProgram(program(), {"/multiinstance", "/cardindex:2"});
    EXPECT_EQ(indexed.exitCode, 1) << indexed.output;
    EXPECT_FALSE(prompted("already an instance")); // the first copy answered both times
    const std::string windows = ask(R"({"op":"windows"})");
    EXPECT_NE(windows.find("\"visible\":true"), std::string::npos) << windows;

    // "multiinstance" alone runs beside the first copy, on the systems left.
    const std::string beside = (root_ / "beside.sock").string();
    setenv("ZARN_UI_AUTOMATION", beside.c_str(), 1);
    zarn::test::ChildProcess third(program(), {"/multiinstance"});
    // waitForWindow() cannot be used for this copy: it asks on socket_ and would overwrite main_,
    // which is still needed to close the first copy.
    const std::string found =
        zarn::test::askAutomation(beside, R"({"op":"wait","title":"Velotrace","ms":30000})");
    const size_t id = found.find("\"id\":");
    ASSERT_NE(id, std::string::npos) << found << readFile(root_ / "prompts.log");
    // The 5 skips the characters of "id": and stoll stops at the first character that is not a
    // digit, so "id":42, gives 42.
    zarn::test::askAutomation(beside, R"({"op":"close","window":)" +
                                          std::to_string(std::stoll(found.substr(id + 5))) + "}");
    EXPECT_EQ(third.wait(), 0);
    ask(R"({"op":"close",)" + mainWindow() + "}");
    EXPECT_EQ(first.wait(), 0);
}

// Two loads of the same bad file are stopped in two ways, and a setup saved after each shows what
// the application holds then.
TEST_F(ProgramTest, StoppingARestoreAnswersForTheWholeLoad) {
    ASSERT_TRUE(startService());
    // A setup whose card rate no system here offers: the restore asks what to do.
    const fs::path bad = root_ / "bad.ini";
    std::ofstream(bad) << "[Application]\nSystemCount=1\n"
                          "[Application\\Common]\nPlayBackDelay=750\n"
                          "[Application\\System 00]\nCardName=Bench-1\nCaptureMode=0\n"
                          "[Application\\System 00\\Card]\nSampleRate=57\n"
                          "[Zarn Applied]\nSignature=Velotrace\n";
    const fs::path good = root_ / "good.ini";
    std::ofstream(good) << "[Application\\Common]\nPlayBackDelay=640\n"
                           "[Zarn Applied]\nSignature=Velotrace\n";
    // The answers are used up in order: bad.ini for the first load, bad.ini again for the second,
    // then good.ini when that load asks for another file. The saves take first.ini and second.ini
    // likewise.
    answer("open", bad.string());
    answer("open", bad.string());
    answer("open", good.string());
    const std::string first = (root_ / "first.ini").string();
    const std::string second = (root_ / "second.ini").string();
    answer("save", first);
    answer("save", second);
    zarn::test::ChildProcess velotrace(program(), {});
    ASSERT_TRUE(waitForWindow());
    // Loads the next scripted file, picks `choice` in the error dialog and presses OK. A failed
    // ASSERT leaves just this function, so the callers wrap it to end the case too.
    const auto stopWith = [&](int choice) {
        // Not sent through command(), whose settling would stand in the way: the load cannot
        // finish before the dialog below is answered.
        ask(R"({"op":"command",)" + mainWindow() + R"(,"id":32967})");
        const std::string shown =
            ask(R"({"op":"wait","title":"Restore Configuration Errors","ms":30000})");
        ASSERT_NE(shown.find("\"ok\":true"), std::string::npos) << shown;
        const std::string set =
            ask(R"({"op":"set","window":"Restore Configuration Errors","control":)" +
                std::to_string(choice) + R"(,"check":true})");
        EXPECT_NE(set.find("\"ok\":true"), std::string::npos) << set;
        const std::string clicked =
            ask(R"({"op":"click","window":"Restore Configuration Errors","control":1})");
        EXPECT_NE(clicked.find("\"ok\":true"), std::string::npos) << clicked;
        // The answer takes effect once the dialog's loop has ended.
        waitUntil([&] {
            // The shortened title covers both the error dialog and the progress dialog, so the
            // wait ends when both are gone.
            return ask(R"({"op":"windows"})").find("Restore Configuration") == std::string::npos;
        });
        ask(R"({"op":"idle"})");
    };
    // "Stop this restore and restore all defaults": the options are reset and the systems,
    // all held for the restore, take their defaults and capture again. (A system's capture
    // control may still drop continuous mode when the abort of its hold ends after the
    // resume, so this asks for capture again, not for every system.)
    ASSERT_NO_FATAL_FAILURE(stopWith(1439));
    ASSERT_TRUE(command(32966));
    std::string saved = waitForSetup(first);
    // 200 is the reset value; 750 here would mean that options of the stopped file had stayed.
    EXPECT_NE(saved.find("PlayBackDelay=200"), std::string::npos) << saved;
    EXPECT_NE(saved.find("CaptureMode=1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("CardName=Bench-1"), std::string::npos) << saved;

    // "Stop this restore and select another configuration": the next file is asked for.
    ASSERT_NO_FATAL_FAILURE(stopWith(1440));
    ASSERT_TRUE(command(32966));
    saved = waitForSetup(second);
    EXPECT_NE(saved.find("PlayBackDelay=640"), std::string::npos) << saved;
    ask(R"({"op":"close",)" + mainWindow() + "}");
    EXPECT_EQ(velotrace.wait(), 0);
}
