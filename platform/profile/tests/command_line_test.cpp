/*
 * Checks splitCommandLine against a table of quoting cases and buildCommandLine by splitting its
 * output again. The round trip pins the two to each other, so a change to the quoting rules has to
 * be made in both.
 */
#include "platform/profile/command_line.h"

#include <gtest/gtest.h>

namespace zarn::profile {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsAsTheRuntimeDoes) {
    struct Case {
        const char* line;
        Args args;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" /i \"C:\\a b\\pkg.msi\" /qn",
         {"C:\\Program Files\\x.exe", "/i", "C:\\a b\\pkg.msi", "/qn"}},
        {"C:\\dir\\p.exe a\\b\\\\c", {"C:\\dir\\p.exe", "a\\b\\\\c"}}, // lone backslashes stay
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},                             // 3 backslashes and a quote
        {"p \"a\\\\\" b", {"p", "a\\", "b"}},                          // 2 backslashes and a quote
        {"p \"a\"\"b\"", {"p", "a\"b"}},
        {"p \"\" x", {"p", "", "x"}},
        {"p   a\t b  ", {"p", "a", "b"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"p \"open", {"p", "open"}},
    };
    // The line is printed on failure, since the table entries have no names.
    for (const Case& c : cases)
        EXPECT_EQ(splitCommandLine(c.line), c.args) << c.line;
    // An empty line still gives one argument, and that argument is not empty.
    const Args self = splitCommandLine("");
    ASSERT_EQ(self.size(), 1u);
    EXPECT_FALSE(self[0].empty());
}

TEST(CommandLine, BuiltLinesSplitBackToTheArguments) {
    // Arguments that need care when quoted: empty, with blanks, tabs or line breaks, with inner
    // quotes, and with backslashes at the end, where a closing quote would follow.
    const Args cases[] = {
        {"prog", "plain"},
        {"C:\\Program Files\\tool.exe", "a b", ""},
        {"p", "ends\\", "quote\"inside", "\\\\\"", "tab\there", "dir with\\trailing\\"},
        {"p", "line\nbreak", "a\\b"},
    };
    for (const Args& args : cases)
        EXPECT_EQ(splitCommandLine(buildCommandLine(args)), args) << buildCommandLine(args);
    // Pins the exact text: the argument with a blank gets quotes, the others stay bare.
    EXPECT_EQ(buildCommandLine({"MsiExec.exe", "/i", "C:\\a b\\x.msi", "/qn"}),
              "MsiExec.exe /i \"C:\\a b\\x.msi\" /qn");
}

} // namespace
} // namespace zarn::profile
