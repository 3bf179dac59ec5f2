/*
 * Checks that drive-letter paths find entries on a case-sensitive disk when the spelling differs
 * from the name on disk. The fixture builds a small tree and maps drive T to its root through an
 * environment variable, so the tests can hand in T: paths and compare the answers with real files.
 * Plain resolving is tested first, then opening and deleting, which must pick the same entries and
 * tell a missing file from a missing folder.
 */
#include "platform/paths/paths.h"
#include "platform/paths/tests/paths_fixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace zarn::paths {
namespace {

class ResolveTest : public test::TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        file("Data/Signal Files/Run.SIG", "run");
        // The three spellings must exist side by side, so the test tree has to lie on a
        // case-sensitive file system; elsewhere they would overwrite one another.
        file("Data/abc", "lower");
        file("Data/ABC", "upper");
        file("Data/Abc", "mixed");
        file("data/other", "second folder"); // a folder whose name differs only in case
        drive_.emplace("ZARN_DRIVE_T", root_.string());
    }
    std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Optional because its value, the path of root_, is put in during SetUp; it then lives as long
    // as the fixture.
    std::optional<test::ScopedEnv> drive_;
};

TEST_F(ResolveTest, FindsTheExactNameFirstElseTheFirstCaseMatch) {
    struct Case {
        const char* path;
        Error error;
        bool exists;
        const char* onDisk; // below the root
    } cases[] = {
        {"T:\\Data\\abc", Error::Success, true, "Data/abc"},
        {"T:\\Data\\ABC", Error::Success, true, "Data/ABC"},
        {"T:\\Data\\aBc", Error::Success, true, "Data/ABC"}, // first of ABC, Abc, abc in byte order
        {"T:\\DATA\\signal files\\run.sig", Error::Success, true, "Data/Signal Files/Run.SIG"},
        {"T:\\data\\other", Error::Success, true, "data/other"},      // exact folder "data"
        {"T:\\dAtA\\Other", Error::Success, false, "Data/Other"},     // "Data" sorts first
        {"T:\\Data\\new.ini", Error::Success, false, "Data/new.ini"}, // may be created
        {"T:\\Missing\\new.ini", Error::PathNotFound, false, ""},
        {"T:\\Data\\abc\\below", Error::PathNotFound, false, ""}, // a file is no folder
    };
    for (const Case& c : cases) {
        Resolved out;
        EXPECT_EQ(resolve(c.path, out), c.error) << c.path;
        // After an error the contents of out are left unchecked, and the empty onDisk is just a
        // filler.
        if (c.error != Error::Success)
            continue;
        EXPECT_EQ(out.exists, c.exists) << c.path;
        EXPECT_EQ(out.path, root_ / c.onDisk) << c.path;
    }
    Resolved out;
    EXPECT_EQ(resolve("\\\\host\\share\\a", out), Error::BadNetName);
    // Relies on ZARN_DRIVE_Z being unset where the tests run.
    EXPECT_EQ(resolve("Z:\\a", out), Error::PathNotFound);
}

TEST_F(ResolveTest, OpeningANameInAnotherCaseOpensTheFile) {
    UniqueFd fd;
    // CreateNew has to notice Run.SIG despite the other spelling, or a second file would appear
    // beside it.
    EXPECT_EQ(openFile("T:\\DATA\\signal files\\RUN.sig", Disposition::CreateNew, true, fd),
              Error::FileExists);
    ASSERT_EQ(openFile("T:\\DATA\\signal files\\RUN.sig", Disposition::OpenAlways, true, fd),
              Error::Success);
    // "RUN" is as long as the old content "run", so the file reads back as exactly these three
    // bytes.
    ASSERT_EQ(::write(fd.get(), "RUN", 3), 3);
    fd = UniqueFd();
    EXPECT_EQ(read(root_ / "Data/Signal Files/Run.SIG"), "RUN");
    EXPECT_FALSE(std::filesystem::exists(root_ / "Data/Signal Files/RUN.sig"));

    EXPECT_EQ(openFile("T:\\Data\\none", Disposition::OpenExisting, false, fd),
              Error::FileNotFound);
    // CreateAlways makes the file but not the folders above it.
    EXPECT_EQ(openFile("T:\\Nope\\none", Disposition::CreateAlways, true, fd), Error::PathNotFound);
    EXPECT_EQ(openFile("T:\\Data", Disposition::OpenExisting, false, fd), Error::AccessDenied);
    ASSERT_EQ(openFile("T:\\Data\\fresh", Disposition::CreateNew, true, fd), Error::Success);
    EXPECT_TRUE(std::filesystem::exists(root_ / "Data/fresh"));
}

TEST_F(ResolveTest, DeletesByAnyCase) {
    EXPECT_EQ(deleteFile("T:\\DATA\\Signal Files\\RUN.SIG"), Error::Success);
    EXPECT_FALSE(std::filesystem::exists(root_ / "Data/Signal Files/Run.SIG"));
    // The folder is still there and just the file is gone, hence FileNotFound; a missing folder
    // gives PathNotFound instead.
    EXPECT_EQ(deleteFile("T:\\Data\\Signal Files\\Run.SIG"), Error::FileNotFound);
    EXPECT_EQ(deleteFile("T:\\Gone\\x"), Error::PathNotFound);
    EXPECT_EQ(deleteFile("T:\\Data\\Signal Files"), Error::AccessDenied);
}

} // namespace
} // namespace zarn::paths
