/*
 * Checks folder creation, volume queries, known folders, private folders and temporary names
 * against real folders. Each test gets its own tree from TreeTest, and the fixture maps drive T:
 * to that tree, so Windows paths in the tests land inside it. Letter Q: is unset where a test
 * needs an unmapped drive. Expected paths are built from root_, and variables changed on the way
 * go back through ScopedEnv.
 */
#include "platform/paths/paths.h"
#include "platform/paths/tests/paths_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::paths {
namespace {

namespace fs = std::filesystem;

class FoldersTest : public test::TreeTest {
protected:
    void SetUp() override {
        // The base must run first, because it sets the root_ that the drive is mapped to.
        TreeTest::SetUp();
        drive_.emplace("ZARN_DRIVE_T", root_.string());
    }
    // Uses lstat, so for a link it would give the link's own mode and not its target's.
    static mode_t modeOf(const fs::path& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
    // Optional because root_ is not known when the fixture is constructed. The mapping ends when
    // the fixture is destroyed, after TearDown.
    std::optional<test::ScopedEnv> drive_;
};

TEST_F(FoldersTest, CreatesOneFolderWithTheWindowsAnswers) {
    folder("Output");
    test::ScopedEnv q("ZARN_DRIVE_Q", std::nullopt);
    // The order matters: the first case creates Run1, and the second finds it taken in another
    // case and with a trailing backslash.
    struct Case {
        const char* path;
        Error error;
    } cases[] = {
        {"T:\\Output\\Run1", Error::Success},
        {"T:\\output\\run1\\", Error::AlreadyExists}, // taken in another case
        {"T:\\OUTPUT", Error::AlreadyExists},
        {"T:\\Missing\\Run1", Error::PathNotFound},
        {"Q:\\Run1", Error::PathNotFound},
        {"\\\\server\\share\\Run1", Error::BadNetName},
        {"C:", Error::AccessDenied}, // a drive root
        {"T:\\", Error::AccessDenied},
    };
    for (const Case& c : cases)
        EXPECT_EQ(createFolder(c.path), c.error) << c.path;
    EXPECT_TRUE(fs::is_directory(root_ / "Output/Run1"));
    // The lower-case spellings must have matched the existing folder instead of making a second
    // one beside it.
    EXPECT_FALSE(fs::exists(root_ / "output"));
}

TEST_F(FoldersTest, FreeBytesAndDriveTypes) {
    uint64_t free = 0;
    ASSERT_EQ(freeBytes("T:\\", free), Error::Success);
    EXPECT_GT(free, 0u);
    EXPECT_EQ(freeBytes("T:\\Missing\\", free), Error::PathNotFound);

    // Removes any mapping from the surrounding environment, so the answers for Q: do not depend on
    // the machine.
    test::ScopedEnv q("ZARN_DRIVE_Q", std::nullopt);
    EXPECT_EQ(driveType("Q:\\"), DriveType::NoRootDir);
    const DriveType c = driveType("C:\\");
    EXPECT_TRUE(c == DriveType::Fixed || c == DriveType::RamDisk || c == DriveType::Remote);
    EXPECT_NE(static_cast<uint32_t>(driveType("T:")) % 4, 0u);

    const std::vector<std::string> drives = logicalDrives();
    EXPECT_EQ(std::count(drives.begin(), drives.end(), "C:\\"), 1);
    EXPECT_EQ(std::count(drives.begin(), drives.end(), "T:\\"), 1);
    EXPECT_EQ(std::count(drives.begin(), drives.end(), "Q:\\"), 0);
}

TEST_F(FoldersTest, KnownFoldersFollowTheEnvironment) {
    {
        test::ScopedEnv win("ZARN_WINDIR", (root_ / "win").string());
        EXPECT_EQ(windowsFolder(), root_ / "win");
    }
    {
        // ZARN_WINDIR outranks XDG_DATA_HOME, so it has to be unset for the second variable to
        // show.
        test::ScopedEnv win("ZARN_WINDIR", std::nullopt);
        test::ScopedEnv data("XDG_DATA_HOME", (root_ / "data").string());
        EXPECT_EQ(windowsFolder(), root_ / "data" / "zarn");
    }
    test::ScopedEnv tmp("TMPDIR", folder("tmp").string());
    fs::path temp;
    ASSERT_EQ(tempFolder(temp), Error::Success);
    // The expected folder depends on who runs the tests, so both outcomes are covered.
    if (::geteuid() == 0) {
        EXPECT_EQ(temp, root_ / "tmp" / "zarn-root"); // a root program's own folder
        EXPECT_EQ(modeOf(temp), 0700u);
    } else {
        EXPECT_EQ(temp, root_ / "tmp");
    }
    EXPECT_FALSE(isWow64Process());
    EXPECT_FALSE(wow64SystemFolder().has_value());
}

TEST_F(FoldersTest, PrivateFolderIsOursAloneAndNeverALink) {
    fs::path out;
    ASSERT_EQ(privateFolder(root_, "logs", out), Error::Success);
    EXPECT_EQ(out, root_ / "logs");
    EXPECT_EQ(modeOf(out), 0700u);

    // Loosens the mode by hand, so the next call meets an existing folder that is too open and has
    // to change it back.
    ASSERT_EQ(::chmod(out.c_str(), 0755), 0);
    ASSERT_EQ(privateFolder(root_, "logs", out), Error::Success);
    EXPECT_EQ(modeOf(out), 0700u); // narrowed again

    const fs::path elsewhere = folder("elsewhere");
    // Sets a mode other than 0700, so that a chmod passing through the link would show in the
    // check below.
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    fs::create_directory_symlink(elsewhere, root_ / "linked");
    EXPECT_EQ(privateFolder(root_, "linked", out), Error::AccessDenied);
    EXPECT_EQ(modeOf(elsewhere), 0755u); // the link's target is left alone

    file("plain");
    EXPECT_EQ(privateFolder(root_, "plain", out), Error::AccessDenied);
    // Refused for its slash before the parent is even opened.
    EXPECT_EQ(privateFolder(root_, "../up", out), Error::AccessDenied);
}

TEST_F(FoldersTest, TemporaryNames) {
    std::string name;
    ASSERT_EQ(tempFileName("T:\\", "VTWin", 0, name), Error::Success);
    const fs::path made(name);
    EXPECT_EQ(made.parent_path(), root_);
    EXPECT_TRUE(fs::is_regular_file(made));
    const std::string leaf = made.filename().string();
    ASSERT_EQ(leaf.size(), 11u) << leaf; // "VTW" + 4 hex digits + ".tmp"
    EXPECT_EQ(leaf.substr(0, 3), "VTW");
    EXPECT_EQ(leaf.substr(7), ".tmp");

    std::string second;
    ASSERT_EQ(tempFileName("T:\\", "VTWin", 0, second), Error::Success);
    // The first file still exists, so its number is taken and the second call has to settle on
    // another.
    EXPECT_NE(second, name);

    // Only the low 16 bits count: 0x1234A becomes 234A. The two-character prefix is used whole,
    // without padding.
    ASSERT_EQ(tempFileName("T:\\", "ab", 0x1234A, name), Error::Success);
    EXPECT_EQ(name, (root_ / "ab234A.tmp").string());
    EXPECT_FALSE(fs::exists(name)); // a given number creates nothing
    EXPECT_EQ(tempFileName("T:\\Missing", "ab", 0, name), Error::PathNotFound);
}

} // namespace
} // namespace zarn::paths
