/*
 * Checks the text side of path handling: turning Windows paths into POSIX ones and back, splitting
 * and joining, folding dots into a full path, and matching wildcards. Drive letters are mapped
 * through ZARN_DRIVE_ variables set for the length of a test, and the mapped folders need not
 * exist. Most tests run a table of inputs, and where two functions undo each other the result is
 * fed back to compare it with the input.
 */
#include "platform/paths/paths.h"
#include "platform/paths/tests/paths_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace zarn::paths {
namespace {

using test::ScopedEnv;

TEST(WindowsForm, ConvertsToPosix) {
    // The slash at the end is deliberate: joining it to "\Cal\a.ini" must give one separator, not
    // two.
    ScopedEnv d("ZARN_DRIVE_D", "/srv/drive-d/");
    ScopedEnv q("ZARN_DRIVE_Q", std::nullopt);
    // Runs of separators shrink to one and the letter's case is ignored, so "c:/data\\x" gives
    // "/data/x". One backslash in the leading pair is enough to make a share name, as the mixed
    // "\/server/share" shows.
    struct Case {
        const char* windows;
        Error error;
        const char* posix;
    } cases[] = {
        {"C:\\Data\\Run 1.sig", Error::Success, "/Data/Run 1.sig"},
        {"c:/data\\\\x", Error::Success, "/data/x"},
        {"C:", Error::Success, "/"},
        {"C:\\", Error::Success, "/"},
        {".\\Signal Files", Error::Success, "./Signal Files"},
        {"..\\up\\", Error::Success, "../up/"},
        {"d:\\Cal\\a.ini", Error::Success, "/srv/drive-d/Cal/a.ini"},
        {"D:", Error::Success, "/srv/drive-d/"},
        {"Q:\\x", Error::PathNotFound, ""},
        {"\\\\server\\share\\x", Error::BadNetName, ""},
        {"\\/server/share", Error::BadNetName, ""},
        {"/usr/lib/x", Error::Success, "/usr/lib/x"},
        {"plain", Error::Success, "plain"},
        {"", Error::Success, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(toPosix(c.windows, out), c.error) << c.windows;
        // Compared after errors too, so a failed conversion must leave out empty.
        EXPECT_EQ(out, c.posix) << c.windows;
    }
}

TEST(WindowsForm, DriveCIsTheFolderItsVariableNamesWhenSet) {
    ScopedEnv c("ZARN_DRIVE_C", "/srv/drive-c");
    std::string out;
    EXPECT_EQ(toPosix("C:\\Zarn\\QXCommon\\Structs.c", out), Error::Success);
    EXPECT_EQ(out, "/srv/drive-c/Zarn/QXCommon/Structs.c");
    // The mapped folder is cut off on the way back, which gives C:\Zarn and not
    // C:\srv\drive-c\Zarn.
    EXPECT_EQ(toWindows("/srv/drive-c/Zarn"), "C:\\Zarn");
    // For drive C an empty value counts as unset, and the letter stands for the root again.
    ScopedEnv empty("ZARN_DRIVE_C", "");
    EXPECT_EQ(toPosix("C:\\Zarn", out), Error::Success);
    EXPECT_EQ(out, "/Zarn");
}

TEST(WindowsForm, ConvertsToWindowsAndBack) {
    ScopedEnv d("ZARN_DRIVE_D", "/srv/d");
    ScopedEnv e("ZARN_DRIVE_E", "/srv/d/deeper");
    // "/srv/dx/a" begins with the text "/srv/d" but does not lie in that folder, so it stays on C.
    // "/srv/d" itself has nothing left after the drive and gets a lone separator.
    struct Case {
        const char* posix;
        const char* windows;
    } cases[] = {
        {"/Data/x.sig", "C:\\Data\\x.sig"},
        {"/", "C:\\"},
        {"/srv/d/a", "D:\\a"},
        {"/srv/d", "D:\\"},
        {"/srv/d/deeper/b", "E:\\b"}, // the longest mapped folder wins
        {"/srv/dx/a", "C:\\srv\\dx\\a"},
        {"rel/a b", "rel\\a b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toWindows(c.posix), c.windows) << c.posix;
        std::string back;
        ASSERT_EQ(toPosix(c.windows, back), Error::Success) << c.windows;
        EXPECT_EQ(std::filesystem::path(back).lexically_normal(),
                  std::filesystem::path(c.posix).lexically_normal())
            << c.windows;
    }
    EXPECT_TRUE(isWindowsForm("c:x"));
    EXPECT_TRUE(isWindowsForm("a\\b"));
    // A colon marks a drive when it is the second character, right after a letter; elsewhere it is
    // part of a name.
    EXPECT_FALSE(isWindowsForm("/a/b:c"));
}

TEST(PathParts, SplitsAndJoins) {
    // The extension starts at the last dot of the name, so "archive.tar.gz" splits into
    // "archive.tar" and ".gz". Dots in a folder name do not count, and ".." is a name without an
    // extension.
    struct Case {
        const char* path;
        PathParts parts;
    } cases[] = {
        {"C:\\data\\in\\run.sig", {"C:", "\\data\\in\\", "run", ".sig"}},
        {"/data/in/data*.txt", {"", "/data/in/", "data*", ".txt"}},
        {"archive.tar.gz", {"", "", "archive.tar", ".gz"}},
        {"D:name", {"D:", "", "name", ""}},
        {"dir.d/noext", {"", "dir.d/", "noext", ""}},
        {"C:\\", {"C:", "\\", "", ""}},
        {"..", {"", "", "..", ""}},
    };
    for (const Case& c : cases) {
        const PathParts parts = splitPath(c.path);
        EXPECT_EQ(parts.drive, c.parts.drive) << c.path;
        EXPECT_EQ(parts.folder, c.parts.folder) << c.path;
        EXPECT_EQ(parts.base, c.parts.base) << c.path;
        EXPECT_EQ(parts.extension, c.parts.extension) << c.path;
        EXPECT_EQ(joinPath(parts), c.path) << c.path;
    }
    // Joining adds what the parts lack: a separator after "/out" and a dot before "sig". The next
    // case shows that a dot already there is not doubled, and that the separator follows the
    // folder's own style.
    EXPECT_EQ(joinPath({"", "/out", "data-1", "sig"}), "/out/data-1.sig");
    EXPECT_EQ(joinPath({"C:", "\\out", "a", ".txt"}), "C:\\out\\a.txt");
}

TEST(PathParts, FullPathFoldsDotsAgainstTheCurrentFolder) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // Relative rows depend on where the test runs, so their expected paths are built from the
    // current folder.
    const std::filesystem::path here(cwd);
    // In "C:\a\.\b\..\c" the single dot drops out and ".." cancels b, leaving "/a/c". At the root
    // ".." has nothing to cancel and stays there.
    struct Case {
        const char* path;
        std::string full;
    } cases[] = {
        {"C:\\a\\.\\b\\..\\c", "/a/c"},
        {"/x//y/", "/x/y"},
        {"/..", "/"},
        {".\\Signal Files", (here / "Signal Files").string()},
        {"..\\z", (here.parent_path() / "z").string()},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(fullPath(c.path, out), Error::Success) << c.path;
        EXPECT_EQ(out, c.full) << c.path;
    }
    std::string out;
    EXPECT_EQ(fullPath("\\\\host\\share", out), Error::BadNetName);
}

TEST(Wildcards, MatchIgnoringCase) {
    // A star may stand for nothing, so "QxOptions*.dll" fits "QxOptions.dll". "data.*" fits the
    // bare "data" by the rule for names without a dot, while "*.txt" still needs the dot that
    // "txt" lacks.
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything", true},
        {"*.*", "noext", true},
        {"*.*", "a.b.c", true},
        {"*.*", ".", true},
        {"QxOptions*.dll", "QXOPTIONSRM.DLL", true},
        {"QxOptions*.dll", "QxOptions.dll", true},
        {"QxOptions*.dll", "QxOptionsRm.dll.bak", false},
        {"Qx*Wdf*.sys", "QxMirrowWdf64.sys", true},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"data.*", "data", true},
        {"*.txt", "txt", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"", "", true},
        {"", "a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;

    EXPECT_TRUE(matchPatternList("config.lnk", "qx_test.lnk;CONFIG.LNK"));
    EXPECT_FALSE(matchPatternList("config.lnk", ""));
    // Empty items between semicolons are skipped; they do not act as patterns.
    EXPECT_FALSE(matchPatternList("config.lnk", ";;"));
}

} // namespace
} // namespace zarn::paths
