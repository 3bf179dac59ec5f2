// ZarnFileConverter's console mode as a child process: command lines against exit codes, the
// two output streams and the files left behind.
#include "util/fileconvert/sig_file.h"
#include "util/fileconvert/tests/test_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zarn::fileconvert::test {
namespace {

namespace fs = std::filesystem;

// exitCode is -1 when a signal ended the child, and 127 when the child could not be set up or
// started.
struct ChildRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs the converter in `folder` with no display, standard output and error apart.
ChildRun runConverter(const fs::path& folder, const std::vector<std::string>& args) {
    // The streams go to files and not to pipes, so the child can write any amount while the parent
    // just waits for it to end.
    const std::string outPath = (folder / ".stdout").string(),
                      errPath = (folder / ".stderr").string();
    const std::string program = (zarn::test::binDir() / "ZarnFileConverter").string();
    // The array borrows the characters of program and args, which both outlive the fork and the
    // execv. It is built before the fork, so the child has nothing left to allocate.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // freopen changes the streams in the child alone, and execv passes the redirected
        // descriptors on to the converter. _exit is used because exit would flush stdio buffers
        // copied from the test and run its exit handlers a second time.
        if (chdir(folder.c_str()) != 0 || !freopen(outPath.c_str(), "w", stdout) ||
            !freopen(errPath.c_str(), "w", stderr))
            _exit(127);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execv(program.c_str(), argv.data());
        // Reached only when execv failed, since on success it does not return.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    // The captures are gone before the caller looks at the folder.
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
}

class FileConverterProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        dir = zarn::test::testRoot() / "work";
        fs::create_directories(dir / "in");
        // No sample rate is given here, and the first conversion expects 100 MHz. The start
        // address -2 is expected back as trigger address 2.
        writeFile(path("Data.TXT"), "---\nSample res = 2048\nSample offset = 0\nInput range = "
                                    "4000\nDc offset = 0\nStart address = -2\nSample size = 2\n"
                                    "---\n10\n20\n30\n");
        for (int i = 1; i <= 3; ++i)
            writeFile(path("in/d" + std::to_string(i) + ".txt"), std::to_string(i) + "\n");
        // Two records of two samples: 1 and 2 in the first, 3 and 4 in the second.
        SigSpec multi;
        multi.records = 2;
        multi.depth = 2;
        writeSig(path("m.SIG"), multi, {1, 2, 3, 4});
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(FileConverterProgramTest, CommandLines) {
    const std::string usage = "Usage: ZarnFileConverter /nogui /if:InputFile /of:OutputFile "
                              "[/ss:sample size]\n";
    const std::string done = "File conversion successfully completed\n1 file was created.\n";
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        std::string outStarts; // standard output begins with this
        std::string errHas;    // standard error holds this ("" = nothing at all)
        std::string file;      // a file the run leaves ("" = none checked)
        // false turns the check round: the file must not exist after the run.
        bool fileWanted = true;
    };
    // The rows share one folder and run in order, so files pile up: r.sig must still be absent
    // after four refused runs, and Out.SIG, g.sig and volts_Record2.txt are read after the loop.
    // Options work with / or -, in either case, and data.txt finds Data.TXT. An unknown parameter
    // makes the exit code 1 even where the conversion goes through, as the /ft:v row shows with
    // rec_Record1.txt.
    const std::vector<Row> rows = {
        {{"/nogui", "/?"}, 0, usage, "", ""},
        {{"-nogui", "-HELP"}, 0, usage, "", ""},
        {{"/nogui"}, 1, "", "Error: need to specify both input and output file.\n", ""},
        {{"/nogui", "/if:Data.TXT"}, 1, "", "need to specify both", ""},
        {{"/nogui", "stray", "/?"},
         1,
         usage,
         "Error: stray is not recognized as a parameter.\n",
         ""},
        {{"/nogui", "/IF:Data.TXT", "-of:Out.SIG"},
         0,
         done + "Sample rate: 100,000,000 Hz\nTrigger Address: 2\n",
         "",
         "Out.SIG"},
        {{"/nogui", "/if:data.txt", "/of:lower.sig"}, 0, done, "", "lower.sig"},
        {{"/nogui", "/if:Data.TXT", "/of:r.sig", "/ir:0"},
         1,
         "",
         "Conversion aborted.\nInvalid Input Range\n",
         "r.sig",
         false},
        {{"/nogui", "/if:Data.TXT", "/of:r.sig", "/re:0"},
         1,
         "",
         "Conversion aborted.\nInvalid Sample Resolution\n",
         "r.sig",
         false},
        {{"/nogui", "/if:Data.TXT", "/of:r.sig", "/ss:3"},
         1,
         "",
         "Conversion aborted.\nInvalid Sample Size\n",
         "r.sig",
         false},
        {{"/nogui", "/if:Data.TXT", "/of:r.sig", "/sr:0"},
         1,
         "",
         "Conversion aborted.\nInvalid Sample Rate\n",
         "r.sig",
         false},
        {{"/nogui", "/if:Data.TXT", "/of:g.sig", "/sr:5000000000"},
         0,
         done + "Sample rate: 5,000,000,000 Hz\n",
         "",
         "g.sig"},
        {{"/nogui", "/if:missing.txt", "/of:x.sig"},
         1,
         "",
         "missing.txt could not be opened:  No such file or directory",
         "x.sig",
         false},
        {{"/nogui", "/if:m.SIG", "/of:rec.txt", "/ft:v"},
         1,
         "2 records were detected.\nContinue the conversion and creating 1 ASCII file per "
         "record.\n",
         "Error: ft:v is not recognized as a parameter.\n",
         "rec_Record1.txt"},
        {{"/nogui", "/if: m.sig ", "/of:volts.txt", "/ft:VOLTS"},
         0,
         "2 records",
         "",
         "volts_Record2.txt"},
        {{"/nogui", "/if:in/d*.txt", "/of:out*"},
         0,
         "File conversion successfully completed\n3 files were created\nSample rate: "
         "100,000,000 Hz\n",
         "",
         "out/d/Folder.00001/d-3.sig"},
        {{"/nogui", "/if:none.sig", "/of:n.txt"}, 1, "", "none.sig could not be opened", ""},
    };
    for (const Row& r : rows) {
        std::string line;
        for (const std::string& a : r.args)
            line += a + " ";
        // Puts the command line into the message of a failure in this pass, as the rows have no
        // names.
        SCOPED_TRACE(line);
        ChildRun run = runConverter(dir, r.args);
        EXPECT_EQ(run.exitCode, r.exitCode);
        // substr stops at the end of a shorter output, which then fails the comparison instead of
        // throwing. An empty outStarts would match any output, hence the separate check for
        // silence.
        EXPECT_EQ(run.out.substr(0, r.outStarts.size()), r.outStarts) << run.out;
        if (r.outStarts.empty()) {
            EXPECT_EQ(run.out, "");
        }
        if (r.errHas.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(r.errHas), std::string::npos) << run.err;
        }
        if (!r.file.empty()) {
            EXPECT_EQ(fs::exists(dir / r.file), r.fileWanted);
        }
    }
    // The header's values, with the command line's over them.
    CSigFile out(path("Out.SIG"));
    // The getters below rely on a header that was read, so a failure ends the test here.
    ASSERT_TRUE(out.ReadHeader());
    EXPECT_EQ(out.GetSampleResolution(), 2048);
    EXPECT_EQ(out.GetInputRange(), 4000);
    EXPECT_EQ(out.headerLong(sig::kTriggerAddress), 2);
    CSigFile fast(path("g.sig"));
    ASSERT_TRUE(fast.ReadHeader());
    // 5,000,000,000 is too large for 32 bits, so this row also shows that the rate is not cut on
    // its way from the command line.
    EXPECT_EQ(fast.headerWord(sig::kRateIndex), 44);
    // Thirteen lines come before the samples, so index 13 is the record's first value; a decimal
    // point marks it as volts. at() throws on a file that is too short, which fails the test.
    EXPECT_EQ(readLines(path("volts_Record2.txt")).at(13).find('.') != std::string::npos, true);
}

} // namespace
} // namespace zarn::fileconvert::test
