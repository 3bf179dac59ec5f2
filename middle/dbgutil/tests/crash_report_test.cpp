// The report of real crashing programs. Each program is copied into a folder of its own first:
// the report lands beside the executable and tests run in parallel.

#include "platform/testsupport/test_environment.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

#if defined(ZARN_SANITIZE_address) || defined(__SANITIZE_ADDRESS__) ||                             \
    defined(ZARN_SANITIZE_thread) || defined(__SANITIZE_THREAD__)
// GTEST_SKIP returns from the enclosing function, so this has to stand directly in the test body,
// ahead of the code that starts the child.
#define SKIP_UNDER_SANITIZER()                                                                     \
    GTEST_SKIP() << "the sanitizer owns the fatal signals in this build; the reporter stays out "  \
                    "of its way"
#else
#define SKIP_UNDER_SANITIZER() (void)0
#endif

// Resolved through the running executable's link, so the helper programs are found whatever the
// current directory is.
fs::path testBinaryDir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// A private copy of a helper program.
fs::path privateCopy(const std::string& program, const std::string& folderName) {
    // Each caller needs a folder name of its own: two tests sharing one would write to the same
    // CrashReport.txt.
    const fs::path folder = zarn::test::testRoot() / folderName;
    fs::create_directories(folder);
    const fs::path copy = folder / program;
    fs::copy_file(testBinaryDir() / program, copy, fs::copy_options::overwrite_existing);
    return copy;
}

// A file that cannot be opened gives an empty string, not an error, so tests check the number of
// lines before they index them.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits at "\r\n" only; a lone "\n" stays inside its line. A final "\r\n" adds no empty line:
// "a\r\nb\r\n" gives "a" and "b", which the exact line counts below depend on.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The lines of one call-stack section: from its heading to the next heading.
std::vector<std::string> sectionAfter(const std::vector<std::string>& lines, size_t heading) {
    std::vector<std::string> frames;
    // rfind with position 0 is a prefix test. Frame lines begin with eight spaces and so cannot be
    // taken for a heading, which has one space before the arrow. A heading index at or past the
    // last line gives an empty list.
    for (size_t i = heading + 1; i < lines.size() && lines[i].rfind(" -> ", 0) != 0; ++i)
        frames.push_back(lines[i]);
    return frames;
}

bool anyContains(const std::vector<std::string>& lines, const std::string& needle) {
    for (const std::string& line : lines) {
        if (line.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

// When the child faults, main is blocked in a join and a second worker waits on a condition
// variable, so the report needs one section for the faulting thread and two for the others.
TEST(CrashReport, WorkerFaultReportsEveryThread) {
    SKIP_UNDER_SANITIZER();
    const fs::path child = privateCopy("dbgutil_crash_child", "worker");
    const auto result = zarn::test::runProgram(child, {"worker-null"});
    // Exit code 1 means that the process was ended by an ordinary exit; a death by signal shows up
    // as a negative number, as in the unload test at the end.
    EXPECT_EQ(result.exitCode, 1) << result.output;

    const fs::path reportPath = child.parent_path() / "CrashReport.txt";
    EXPECT_NE(result.output.find("Unexpected problem detected in the program "
                                 "\"dbgutil_crash_child\".\n\nSee the report file \"" +
                                 reportPath.string() + "\" for more info."),
              std::string::npos)
        << result.output;

    const std::string report = readFile(reportPath);
    const auto lines = linesOf(report);
    ASSERT_GT(lines.size(), 10U) << report;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match,
                                 std::regex("Unhandled exception 0xC0000005 \\(ACCESS_VIOLATION\\) "
                                            "caught at address 0x[0-9A-F]{8,16} in the thread "
                                            "([0-9]+)\\.")))
        << lines[0];
    // Copied out because `match` is used again by the loop further down.
    const std::string crashingThread = match[1];
    EXPECT_EQ(lines[1], " -> Registers:");
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("        RAX = 0x[0-9A-F]{16}, RBX = .*")))
        << lines[2];
    EXPECT_TRUE(
        std::regex_match(lines[6], std::regex("        EFlags = 0x[0-9A-F]{8}, CS = "
                                              "0x[0-9A-F]{4}, SS = .*, GS = 0x[0-9A-F]{4}")))
        << lines[6];
    // The child sets errno to 0x2A right before the faulting write, so the value has to survive
    // the library calls made while the report is produced.
    EXPECT_EQ(lines[7], " -> Last error: 0x0000002A");
    EXPECT_EQ(lines[8], " -> Call stack (thread " + crashingThread + "):");

    const auto crashing = sectionAfter(lines, 8);
    ASSERT_FALSE(crashing.empty());
    // The pattern accepts any directory before the file name and any number of blanks after the
    // colon, since the function column is padded.
    EXPECT_TRUE(
        std::regex_search(crashing[0], std::regex("^        \\S*crash_child\\.cpp\\([0-9]+\\) "
                                                  ": +crashchild::dereferenceNull\\(")))
        << crashing[0];
    EXPECT_TRUE(anyContains(crashing, "crashchild::crashingWorker()")) << report;

    std::set<std::string> otherThreads;
    for (size_t i = 9; i < lines.size(); ++i) {
        if (std::regex_match(lines[i], match, std::regex(" -> Call stack \\(thread ([0-9]+)\\):")))
            otherThreads.insert(match[1]);
    }
    EXPECT_EQ(otherThreads.size(), 2U) << report;
    EXPECT_EQ(otherThreads.count(crashingThread), 0U);
    EXPECT_TRUE(anyContains(lines, "crashchild::waitingWorker()")) << report;

    const auto configuration = std::find(lines.begin(), lines.end(), " -> Computer configuration:");
    ASSERT_NE(configuration, lines.end()) << report;
    // The heading and exactly three lines after it: this makes the indexing below valid and also
    // shows that the configuration is the last section.
    ASSERT_EQ(lines.end() - configuration, 4) << report;
    EXPECT_EQ(configuration[1].rfind("        OS type: Linux", 0), 0U);
    EXPECT_TRUE(std::regex_match(configuration[2],
                                 std::regex("        OS version: major [0-9]+, minor [0-9]+, "
                                            "build [0-9]+")));
    EXPECT_EQ(configuration[3],
              "        Number of processors: " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
}

TEST(CrashReport, FrameLinesAlignTheirFunctionColumn) {
    SKIP_UNDER_SANITIZER();
    const fs::path child = privateCopy("dbgutil_crash_child", "align");
    zarn::test::runProgram(child, {"worker-null"});
    const auto lines = linesOf(readFile(child.parent_path() / "CrashReport.txt"));
    const auto frames = sectionAfter(lines, 8);
    // At least three frames, so that comparing columns says something and frames[0] exists.
    ASSERT_GT(frames.size(), 2U);
    // Gives the column where the function text starts, past the " : " and its padding. In "
    // a.cpp(3) : f()" the separator is at 16, so the search starts at 19 and finds the "f" there.
    auto textColumn = [](const std::string& frame) {
        return frame.find_first_not_of(' ', frame.find(" : ") + 3);
    };
    for (const std::string& frame : frames) {
        EXPECT_EQ(frame.rfind("        ", 0), 0U) << frame;
        EXPECT_EQ(textColumn(frame), textColumn(frames[0])) << frame;
    }
}

TEST(CrashReport, SignalsNameTheirExceptions) {
    SKIP_UNDER_SANITIZER();
    // The headers stop before the address and thread number, which differ from run to run. The
    // overflow case is the demanding one: the handler must run although the faulting thread has no
    // stack left.
    const struct {
        const char* mode;
        const char* header;
    } cases[] = {
        {"divide", "Unhandled exception 0xC0000094 (INT_DIVIDE_BY_ZERO)"},
        {"overflow", "Unhandled exception 0xC00000FD (STACK_OVERFLOW)"},
        {"illegal", "Unhandled exception 0xC000001D (ILLEGAL_INSTRUCTION)"},
        {"breakpoint", "Unhandled exception 0x80000003 (BREAKPOINT)"},
        {"abort", "Unhandled exception 0x40000015 (UNKNOWN TYPE)"},
    };
    for (const auto& c : cases) {
        // A folder for each mode, for example "signal-divide", keeps one case from reading the
        // report of another.
        const fs::path child = privateCopy("dbgutil_crash_child", std::string("signal-") + c.mode);
        const auto result = zarn::test::runProgram(child, {c.mode});
        EXPECT_EQ(result.exitCode, 1) << c.mode << ": " << result.output;
        const std::string report = readFile(child.parent_path() / "CrashReport.txt");
        EXPECT_EQ(report.rfind(c.header, 0), 0U) << c.mode << ": " << report.substr(0, 200);
        // The configuration closes the report, so finding its heading shows that the writing got
        // past the call stacks.
        EXPECT_NE(report.find(" -> Computer configuration:"), std::string::npos) << c.mode;
    }
}

TEST(CrashReport, StaleReportIsTruncated) {
    SKIP_UNDER_SANITIZER();
    const fs::path child = privateCopy("dbgutil_crash_child", "stale");
    const fs::path reportPath = child.parent_path() / "CrashReport.txt";
    // The temporary stream is closed at the end of this statement, so the old content is on disk
    // before the child starts. It is made far longer than a fresh report, so an overwrite without
    // truncation would leave a tail of "S".
    std::ofstream(reportPath) << std::string(200000, 'S');
    zarn::test::runProgram(child, {"divide"});
    const std::string report = readFile(reportPath);
    EXPECT_EQ(report.rfind("Unhandled exception", 0), 0U);
    // Looks for eleven "S" in a row, because single ones occur in normal report text such as "OS
    // type".
    EXPECT_EQ(report.find('S' + std::string(10, 'S')), std::string::npos);
    EXPECT_LT(report.size(), 200000U);
}

// Runs under the address sanitizer too: the deadlock mode takes no signal.
TEST(CrashReport, DeadlockModeReportsTheCallerAndSkipsItself) {
    const fs::path child = privateCopy("dbgutil_crash_child", "deadlock");
    const auto result = zarn::test::runProgram(child, {"deadlock"});
    // Had WriteCrashReport returned, the child would have exited with 7 plus the label's length of
    // 14, that is 21; a code of 1 shows that the call ended the process.
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("Deadlock detected in the program \"dbgutil_crash_child\"."),
              std::string::npos)
        << result.output;

    const std::string report = readFile(child.parent_path() / "CrashReport.txt");
    const auto lines = linesOf(report);
    ASSERT_GE(lines.size(), 3U) << report;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Deadlock detected in the thread [0-9]+\\. "
                                                      "Call stack:")))
        << lines[0];
    // No fault took place, so there is no register block, and the frames follow the first line
    // directly without a heading of their own.
    EXPECT_EQ(report.find("Registers"), std::string::npos);
    EXPECT_EQ(report.find("WriteCrashReport"), std::string::npos) << report;
    // The first frame is the caller, with the argument values the debug information locates.
    EXPECT_NE(lines[1].find("crashchild::reportDeadlockHere(int=7,char const*=\"deadlock-label\")"),
              std::string::npos)
        << lines[1];
    size_t headings = 0;
    for (const std::string& line : lines)
        headings += line.rfind(" -> ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(headings, 1U) << "only the configuration heading, no other thread: " << report;
}

TEST(CrashReport, LibraryLoadedByAProgramInstallsTheReporter) {
    SKIP_UNDER_SANITIZER();
    const fs::path child = privateCopy("dbgutil_dlopen_child", "dlopen");
    // Only the child program is copied, so it is given the library's full path.
    const std::string module = (testBinaryDir() / "libdbgutil_test_module.so").string();
    const auto result = zarn::test::runProgram(child, {"crash", module});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("Unexpected problem detected in the program "
                                 "\"dbgutil_dlopen_child\"."),
              std::string::npos)
        << result.output;
    const auto lines = linesOf(readFile(child.parent_path() / "CrashReport.txt"));
    ASSERT_GT(lines.size(), 9U);
    EXPECT_EQ(lines[0].rfind("Unhandled exception 0xC0000005 (ACCESS_VIOLATION)", 0), 0U);
    const auto frames = sectionAfter(lines, 8);
    ASSERT_FALSE(frames.empty());
    EXPECT_NE(frames[0].find("dlopen_child.cpp("), std::string::npos) << frames[0];
    EXPECT_NE(frames[0].find("dlopenchild::faultAfterLoading()"), std::string::npos) << frames[0];
}

TEST(CrashReport, ProgramThatOnlyLoadsTheDispatcherGetsTheReport) {
    SKIP_UNDER_SANITIZER();
    const fs::path child = privateCopy("dbgutil_dlopen_child", "dispatcher");
    // The child names only this library to dlopen, so the reporter has to come into the process
    // through it.
    const std::string module = (zarn::test::libDir() / "libQxDisp.so").string();
    const auto result = zarn::test::runProgram(child, {"crash", module});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    const auto lines = linesOf(readFile(child.parent_path() / "CrashReport.txt"));
    ASSERT_GT(lines.size(), 9U);
    EXPECT_EQ(lines[0].rfind("Unhandled exception 0xC0000005 (ACCESS_VIOLATION)", 0), 0U);
    const auto frames = sectionAfter(lines, 8);
    ASSERT_FALSE(frames.empty());
    EXPECT_NE(frames[0].find("dlopenchild::faultAfterLoading()"), std::string::npos) << frames[0];
}

TEST(CrashReport, UnloadedLibraryGivesBackThePreviousHandler) {
    SKIP_UNDER_SANITIZER();
    const fs::path child = privateCopy("dbgutil_dlopen_child", "unload");
    const std::string module = (testBinaryDir() / "libdbgutil_test_module.so").string();
    const auto result = zarn::test::runProgram(child, {"unload-crash", module});
    // With the library gone the fault must take its default action again: the process dies of the
    // signal itself and no report file appears.
    EXPECT_EQ(result.exitCode, -SIGSEGV) << result.output;
    EXPECT_FALSE(fs::exists(child.parent_path() / "CrashReport.txt"));
}

} // namespace
