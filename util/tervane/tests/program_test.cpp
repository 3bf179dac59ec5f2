// Tervane started as a user starts it (offscreen, a process of its own) on a file named on its
// command line, read and driven through its automation channel.
#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"
#include "util/tervane/wfp_reader.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Writes four bytes, least significant first, the order in which the reader's word() puts them
// together. The string has to reach offset + 4 already, as nothing here makes it longer.
void put32(std::string& at, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[offset + i] = char(v >> (8 * i));
}

// `records` records of one measurement with two parameters: the record number as int32 and
// a tenth of it as float64.
fs::path writeRecords(const fs::path& path, uint32_t records) {
    // The zero fill gives the bytes not set below a fixed value and puts a NUL behind the buffer
    // name.
    std::string bytes(zarn::tervane::kHeaderSize, '\0');
    put32(bytes, 0, 332);
    std::strcpy(&bytes[12], "Ch 03");
    put32(bytes, 316, records);
    put32(bytes, 320, 2);
    put32(bytes, 324, 1);
    // Record numbers start at 1, so the number stored in a record equals the number the viewer
    // asks for it by.
    for (uint32_t r = 1; r <= records; ++r) {
        std::string count(zarn::tervane::kEntrySize, '\0'), level(zarn::tervane::kEntrySize, '\0');
        put32(count, 0, 8);
        put32(count, 8, r);
        std::strcpy(&count[16], "NumCycles");
        put32(level, 0, 4);
        // Record 1 stores 0.1 and is shown as 0.100, record 1499 stores 149.9. The value of a row
        // therefore tells which record it came from.
        const double tenth = r / 10.0;
        std::memcpy(&level[8], &tenth, 8);
        std::strcpy(&level[16], "Amplitude");
        std::strcpy(&level[48], "mV");
        // NumCycles goes before Amplitude in each record, and the table rows expected below depend
        // on that order.
        bytes += count + level;
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a program is started on it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Binary mode keeps the CR LF pairs that the report checks look for. A file that can't be opened
// gives an empty string.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs one viewer process for a test. The constructor returns once the main window has answered,
// the methods send one request at a time, and close() ends the process and gives its exit code.
class TervaneProgram {
public:
    explicit TervaneProgram(std::vector<std::string> args)
        : socket_((zarn::test::testRoot() / "tervane.sock").string()),
          prompts_(zarn::test::testRoot() / "prompts.log") {
        // The three variables have to be set before the process is created, because a child gets
        // its environment at its start.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("ZARN_UI_PROMPT_LOG", prompts_.c_str(), 1);
        setenv("ZARN_UI_AUTOMATION", socket_.c_str(), 1);
        // Created in the constructor's body and not in the initializer list, which would start the
        // program before the environment is set.
        program_ = std::make_unique<zarn::test::ChildProcess>(zarn::test::binDir() / "Tervane",
                                                              std::move(args));
        const std::string window = ask(R"({"op":"wait","title":"WFP file Viewer","ms":15000})");
        EXPECT_NE(window.find("\"ok\":true"), std::string::npos) << window;
        // A window that exists may not have painted yet, and a path from the command line is
        // loaded at the first paint. The idle request is sent so that the tests read the loaded
        // state.
        ask(R"({"op":"idle"})");
    }
    std::string ask(const std::string& request) {
        return zarn::test::askAutomation(socket_, request);
    }
    // Returns the raw answer text. The tests search it for values with their quotes, so that "5"
    // is not found inside "1500".
    std::string control(int id) {
        return ask(R"({"op":"control","window":"WFP file Viewer","control":)" + std::to_string(id) +
                   "}");
    }
    // Sends one operation on a control, then waits for idle so that a following read sees its
    // effect. `rest` is placed just before the closing brace and so has to begin with a comma when
    // it isn't empty.
    std::string act(const std::string& op, int id, const std::string& rest = "") {
        const std::string answer =
            ask(R"({"op":")" + op + R"(","window":"WFP file Viewer","control":)" +
                std::to_string(id) + rest + "}");
        ask(R"({"op":"idle"})");
        return answer;
    }
    // Steps a spin by `delta` as its arrows do (the spin rests in the middle of its range).
    void step(int id, int delta) {
        // A delta of 400 sets the spin to 16784 and one of -5 to 16379; the sign gives the
        // direction of the step.
        act("set", id, R"(,"text":")" + std::to_string(16384 + delta) + "\"");
    }
    std::string prompts() const { return contents(prompts_); }
    // The exit code is collected before the socket's name is removed, so the name stays in place
    // for as long as the process runs.
    int close() {
        ask(R"({"op":"close","window":"WFP file Viewer"})");
        const int code = program_->wait();
        unlink(socket_.c_str());
        return code;
    }

private:
    std::string socket_;
    fs::path prompts_;
    std::unique_ptr<zarn::test::ChildProcess> program_;
};

TEST(TervaneProgram, AQuotedCommandLinePathLoadsAtTheFirstPaintAndSavesItsReport) {
    zarn::test::freshCaseState();
    const fs::path wfp = writeRecords(zarn::test::testRoot() / "long run.wfp", 1500);
    // The path contains a blank and is passed as two arguments with the quotes as plain
    // characters. The program has to join them with a blank and drop the quotes to get the file's
    // name back.
    TervaneProgram tervane({"\"" + zarn::test::testRoot().string() + "/long", "run.wfp\""});

    EXPECT_NE(tervane.control(1001).find(wfp.string()), std::string::npos);
    EXPECT_NE(tervane.control(1015).find("\"1500\""), std::string::npos) << tervane.control(1015);
    EXPECT_NE(tervane.control(1013).find("\"1\""), std::string::npos);
    // At the start the range ends at record 1000 although the file holds 1500, so the table has to
    // stop there too.
    EXPECT_NE(tervane.control(1014).find("\"1000\""), std::string::npos);
    const std::string table = tervane.control(1003);
    // A row holds its row number, the record number and one text for each parameter. NumCycles has
    // no unit, which leaves the blank after its value.
    EXPECT_NE(table.find(R"("1\t1\t1 \t0.100 mV")"), std::string::npos) << table.substr(0, 400);
    EXPECT_NE(table.find(R"("1000\t1000\t1000 \t100.000 mV")"), std::string::npos);
    EXPECT_EQ(table.find("1001\t1001"), std::string::npos);

    // The last-record spin rises to the record count and no further.
    tervane.step(1012, 400);
    EXPECT_NE(tervane.control(1014).find("\"1400\""), std::string::npos) << tervane.control(1014);
    tervane.step(1012, 200);
    // 1400 + 200 would be 1600, so the value stops at the record count of 1500. One more step
    // leaves it there.
    EXPECT_NE(tervane.control(1014).find("\"1500\""), std::string::npos) << tervane.control(1014);
    tervane.step(1012, 1);
    EXPECT_NE(tervane.control(1014).find("\"1500\""), std::string::npos);
    // A step down of the start below 1 stops at 1.
    tervane.act("set", 1013, R"(,"text":"3")");
    // 3 - 5 gives -2, which is brought up to 1. The later step of 4 starts from that 1 and gives
    // 5, which shows that nothing of the cut-off part was kept.
    tervane.step(1011, -5);
    EXPECT_NE(tervane.control(1013).find("\"1\""), std::string::npos) << tervane.control(1013);
    tervane.step(1011, 4);
    EXPECT_NE(tervane.control(1013).find("\"5\""), std::string::npos) << tervane.control(1013);

    // The last record is still 1500 from the spin steps, so the refresh asks for 1499..1500.
    tervane.act("set", 1013, R"(,"text":"1499")");
    tervane.act("click", 1002);
    const std::string refreshed = tervane.control(1003);
    // Row numbers begin again at 1 while record numbers keep their place in the file. The brackets
    // in the searched text make sure that these two rows are the whole list.
    EXPECT_NE(refreshed.find(R"(["1\t1499\t1499 \t149.900 mV","2\t1500\t1500 \t150.000 mV"])"),
              std::string::npos)
        << refreshed;

    tervane.act("click", 1005);
    const fs::path txt = zarn::test::testRoot() / "long run.txt";
    EXPECT_NE(tervane.prompts().find("Saved in " + txt.string()), std::string::npos)
        << tervane.prompts();
    // Record 1500 ends the shown range, and its line is complete with CR LF on both sides.
    EXPECT_NE(contents(txt).find("\r\n1500\t1500 \t150.000 mV\r\n"), std::string::npos);

    // The variable picks the folder for the window's picture; without it the picture goes to the
    // test folder.
    const char* shots = std::getenv("ZARN_TERVANE_SHOTS");
    const fs::path shot =
        fs::path(shots != nullptr ? shots : zarn::test::testRoot().c_str()) / "tervane.png";
    const std::string grabbed =
        tervane.ask(R"({"op":"grab","window":"WFP file Viewer","path":")" + shot.string() + "\"}");
    EXPECT_NE(grabbed.find("\"ok\":true"), std::string::npos) << grabbed;
    EXPECT_EQ(tervane.close(), 0);
}

TEST(TervaneProgram, AWrongRangeEmptiesTheListAndSaysSo) {
    zarn::test::freshCaseState();
    writeRecords(zarn::test::testRoot() / "five.wfp", 5);
    TervaneProgram tervane({(zarn::test::testRoot() / "five.wfp").string()});
    // With fewer than 1000 records the range ends at the record count, here 5.
    EXPECT_NE(tervane.control(1014).find("\"5\""), std::string::npos);
    // Records are counted from 1, so 0 lies just below the lowest start allowed.
    tervane.act("set", 1013, R"(,"text":"0")");
    tervane.act("click", 1002);
    // Two messages are expected: the reader's own text about the range, then a second one about
    // the load that failed because of it.
    EXPECT_NE(tervane.prompts().find("Incorrect records range !"), std::string::npos);
    EXPECT_NE(tervane.prompts().find("Failed to load WFP from file !"), std::string::npos);
    EXPECT_EQ(tervane.control(1003).find("NumCycles"), std::string::npos) << tervane.control(1003);
    EXPECT_EQ(tervane.close(), 0);
}

TEST(TervaneProgram, WithoutAPathTheFileChooserOpensAtOnce) {
    zarn::test::freshCaseState();
    // A command line text of one character counts as no path, so "x" starts the program as if no
    // file had been named.
    TervaneProgram tervane({"x"});
    EXPECT_NE(tervane.control(1000).find("Select WFP file to view parameters:"), std::string::npos);
    EXPECT_NE(tervane.prompts().find("\"open\""), std::string::npos) << tervane.prompts();
    EXPECT_EQ(tervane.close(), 0);
}

} // namespace
