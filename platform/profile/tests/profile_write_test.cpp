/*
 * Checks the writing half of the profile functions by comparing whole files byte for byte after
 * each edit. The tests cover edits that must leave other lines alone, refused input, replacement
 * by rename and several threads writing at once. The fixture's helpers work on f.ini in the test's
 * folder, which a test may fill first, leave missing or make a link.
 */
#include "platform/profile/profile.h"
#include "platform/profile/tests/profile_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace zarn::profile {
namespace {

namespace fs = std::filesystem;

// The text has "\r\n" line ends, one key in two spellings, a blank line closing [A] and no line
// end after the last line, so each edit shows whether it keeps these.
const char* const kCrlf = "; settings\r\n"
                          "[A]\r\n"
                          "x = 1\r\n"
                          "y=2\r\n"
                          "Y=again\r\n"
                          "\r\n"
                          "[B]\r\n"
                          "z=3"; // no line end at the end

class ProfileWriteTest : public test::ProfileTest {
protected:
    int write(const char* section, const char* key, const char* value) {
        return WritePrivateProfileStringA(section, key, value, (root_ / "f.ini").c_str());
    }
    int writeSection(const char* section, const char* lines) {
        return WritePrivateProfileSectionA(section, lines, (root_ / "f.ini").c_str());
    }
};

TEST_F(ProfileWriteTest, EditsKeepEveryOtherLineAndTheLineEnds) {
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        const char* value;
        const char* result;
    } cases[] = {
        {"replaced in place", "a", "X", "10",
         "; settings\r\n[A]\r\nX=10\r\ny=2\r\nY=again\r\n\r\n[B]\r\nz=3"},
        {"new key ends its section", "A", "new", "v",
         "; settings\r\n[A]\r\nx = 1\r\ny=2\r\nY=again\r\nnew=v\r\n\r\n[B]\r\nz=3"},
        {"new key in the last section", "B", "w", "1",
         "; settings\r\n[A]\r\nx = 1\r\ny=2\r\nY=again\r\n\r\n[B]\r\nz=3\r\nw=1\r\n"},
        {"new section ends the file", "C", "k", "v",
         "; settings\r\n[A]\r\nx = 1\r\ny=2\r\nY=again\r\n\r\n[B]\r\nz=3\r\n[C]\r\nk=v\r\n"},
        {"null value deletes every line of the key", "A", "y", nullptr,
         "; settings\r\n[A]\r\nx = 1\r\n\r\n[B]\r\nz=3"},
        {"null key deletes the section", "a", nullptr, nullptr, "; settings\r\n[B]\r\nz=3"},
        {"deleting what is missing changes nothing", "A", "none", nullptr, kCrlf},
    };
    // The file is written anew for each case, so the cases do not build on each other. The results
    // show that a new key goes before the section's closing blank line, that an append first
    // completes the unended last line, and that deleting `y` also removes `Y=again`.
    for (const Case& c : cases) {
        put("f.ini", kCrlf);
        EXPECT_NE(write(c.section, c.key, c.value), 0) << c.name;
        EXPECT_EQ(get("f.ini"), c.result) << c.name;
    }
}

// With no file to take line ends from, new lines end in a plain "\n".
TEST_F(ProfileWriteTest, CreatesFileAndSectionWithPlainLineEnds) {
    ASSERT_NE(write("Zarn Applied", "Signature", "Velotrace"), 0);
    ASSERT_NE(write("Zarn Applied", "Count", "2"), 0);
    EXPECT_EQ(get("f.ini"), "[Zarn Applied]\nSignature=Velotrace\nCount=2\n");
    char value[32];
    GetPrivateProfileStringA("zarn applied", "signature", "", value, sizeof value,
                             (root_ / "f.ini").c_str());
    EXPECT_STREQ(value, "Velotrace");

    EXPECT_NE(write("Gone", "key", nullptr), 0); // nothing to delete in a missing file
    // The file is removed so that the next deletion meets a missing file; it must succeed and
    // still not create one.
    fs::remove(root_ / "f.ini");
    EXPECT_NE(write("Gone", nullptr, nullptr), 0);
    EXPECT_FALSE(fs::exists(root_ / "f.ini"));
    // Missing folders are not created for a path, so this write fails.
    EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", (root_ / "no/such/f.ini").c_str()), 0);
}

TEST_F(ProfileWriteTest, RefusesTextsThatWouldChangeTheFilesShape) {
    put("f.ini", "[A]\nx=1\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"A", "x", "1\n[Injected]\nk=v"},
        {"A", "x\r\ny", "1"},
        {"A", "x=y", "1"},
        {"A", "[B]", "1"},
        {"A", ";c", "1"},
        {"A]x", "k", "1"},
        {nullptr, "k", "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(write(c.section, c.key, c.value), 0) << (c.key != nullptr ? c.key : "null");
    // The literal's own NUL serves as the second one that ends the list. The first entry is fine,
    // yet nothing of it may reach the file.
    EXPECT_EQ(writeSection("A", "ok=1\0bad\nline=2\0"), 0);
    EXPECT_EQ(get("f.ini"), "[A]\nx=1\n");
}

TEST_F(ProfileWriteTest, WritesWholeSections) {
    put("f.ini", kCrlf);
    // The header keeps its spelling "[A]" although the call says "a", the blanks in "q = 2" stay,
    // and the blank line before [B] survives.
    ASSERT_NE(writeSection("a", "p=1\0q = 2\0"), 0);
    EXPECT_EQ(get("f.ini"), "; settings\r\n[A]\r\np=1\r\nq = 2\r\n\r\n[B]\r\nz=3");
    // An unknown section goes to the end, after the missing line end behind "z=3" has been added.
    ASSERT_NE(writeSection("New", "k=v\0"), 0);
    EXPECT_EQ(get("f.ini"),
              "; settings\r\n[A]\r\np=1\r\nq = 2\r\n\r\n[B]\r\nz=3\r\n[New]\r\nk=v\r\n");
    ASSERT_NE(writeSection("B", nullptr), 0);
    EXPECT_EQ(get("f.ini"), "; settings\r\n[A]\r\np=1\r\nq = 2\r\n\r\n[New]\r\nk=v\r\n");
}

TEST_F(ProfileWriteTest, ReplacesTheFileByRenameKeepingItsModeAndLinks) {
    const std::string path = put("real.ini", "[A]\nx=1\n");
    // The mode is set explicitly so that the check below does not depend on the process's umask.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // The helpers write to f.ini, so the edit passes through the link and has to replace real.ini,
    // not the link itself.
    fs::create_symlink(root_ / "real.ini", root_ / "f.ini");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    ASSERT_NE(write("A", "x", "2"), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino); // a new file took the old one's place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_TRUE(fs::is_symlink(root_ / "f.ini"));
    EXPECT_EQ(get("real.ini"), "[A]\nx=2\n");
    // real.ini and the link f.ini make two entries; a third would be a leftover temporary file.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_))
        ++files;
    EXPECT_EQ(files, 2u); // no temporary file left behind
}

TEST_F(ProfileWriteTest, BareNamesAreWrittenInTheWindowsFolder) {
    ::setenv("ZARN_WINDIR", (root_ / "windows").c_str(), 1);
    ASSERT_NE(WritePrivateProfileStringA("S", "k", "v", "calib.ini"), 0);
    EXPECT_EQ(get("windows/calib.ini"), "[S]\nk=v\n");
    // The second write must find calib.ini whatever the case, or the folder would end up with two
    // files.
    ASSERT_NE(WritePrivateProfileStringA("S", "k", "w", "CALIB.INI"), 0); // the same file
    EXPECT_EQ(get("windows/calib.ini"), "[S]\nk=w\n");
    EXPECT_FALSE(fs::exists(root_ / "windows/CALIB.INI"));
    ::unsetenv("ZARN_WINDIR");
}

// Every write reads, edits and replaces the whole file, so without a lock around all three steps a
// thread would overwrite keys the others had just added.
TEST_F(ProfileWriteTest, ConcurrentWritersKeepEachOthersKeys) {
    constexpr int kThreads = 4;
    constexpr int kKeys = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while the thread runs.
        writers.emplace_back([this, t] {
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
                EXPECT_NE(write("S", key.c_str(), "v"), 0);
            }
        });
    }
    for (std::thread& w : writers)
        w.join();
    // Large enough not to cut the list: 100 names of at most 5 characters and a NUL need no more
    // than 600 bytes.
    char keys[4096];
    const uint32_t n =
        GetPrivateProfileStringA("S", nullptr, "", keys, sizeof keys, (root_ / "f.ini").c_str());
    int count = 0;
    // Steps from name to name over the NULs; `n` leaves out the list's final NUL, so the loop ends
    // after the last name.
    for (uint32_t i = 0; i < n; i += static_cast<uint32_t>(std::strlen(keys + i)) + 1)
        ++count;
    EXPECT_EQ(count, kThreads * kKeys);
}

} // namespace
} // namespace zarn::profile
